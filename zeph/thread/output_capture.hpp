// What a spawned thread inherits of its parent's output capture.
//
// The standard streams (zeph/io/stdio) can capture what a thread prints
// into a shared buffer instead of writing it to descriptor 1; a thread
// spawned by a capturing thread captures into the same buffer. Spawning
// calls the two operations below, on the parent and on the new thread:
//
//     auto capture = output_capture::Inherited::take_from_current();   // parent
//     capture.install();                                                // new thread, before its closure
//
// This is the whole seam between the thread layer and the streams. The
// streams have no capture yet, so there is nothing to inherit and both
// operations do nothing. When capture arrives, Inherited holds the
// parent's optional sink (a shared handle), take_from_current is
// "set_output_capture(none) returns the sink; put it back; keep a clone",
// and install is "set_output_capture(the clone)"; nothing in the spawning
// code changes.
#pragma once

namespace zeph::thread::output_capture {

class Inherited {
public:
    // The calling thread's capture sink, shared with the thread being spawned.
    static Inherited take_from_current() { return Inherited(); }

    // Installs the sink as the calling thread's capture.
    void install() {}
};

}  // namespace zeph::thread::output_capture
