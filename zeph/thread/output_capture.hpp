// What a spawned thread inherits of its parent's output capture.
//
// The standard streams (zeph/io/stdio.hpp) can capture what a thread prints
// into a shared buffer instead of writing it to descriptor 1; a thread
// spawned by a capturing thread captures into the same buffer. Spawning
// calls the two operations below, on the parent and on the new thread:
//
//     auto capture = output_capture::Inherited::take_from_current();   // parent
//     capture.install();                                                // new thread, before its closure
//
// This is the whole seam between the thread layer and the streams. In a
// process that never captured, neither touches thread-local storage.
#pragma once

#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "zeph/io/stdio.hpp"

namespace zeph::thread::output_capture {

class Inherited {
public:
    // Another handle to the calling thread's capture sink (left in place).
    static Inherited take_from_current() { return Inherited(io::stdio::output_capture_for_spawn()); }

    // Installs the sink as the calling thread's capture. The new thread has
    // none yet, so nothing is installed when the parent had none.
    void install() {
        if (sink_.is_some()) (void)io::stdio::set_output_capture(core::move(sink_));
    }

private:
    explicit Inherited(core::Option<io::stdio::LocalStream>&& sink) : sink_(core::move(sink)) {}

    core::Option<io::stdio::LocalStream> sink_;
};

}  // namespace zeph::thread::output_capture
