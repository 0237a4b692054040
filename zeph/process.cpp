/*
 * Both exit routes end in one function that runs the runtime cleanup before the C library's exit;
 * abort skips that cleanup.
 */
#include "zeph/process.hpp"

#include <stdlib.h>
#include <unistd.h>

#include "zeph/rt/rt.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace zeph::process {

void ExitCode::exit_process() const { exit(static_cast<core::i32>(code_)); }

void exit(core::i32 code) {
    // Must come first, since ::exit never returns.
    rt::cleanup();
    ::exit(code);
}

void abort() { sys::unix::abort_internal(); }

core::u32 id() { return static_cast<core::u32>(::getpid()); }

namespace internal {

void report_error(const core::fmt::Arguments& args) {
    // Unbuffered, so the message needs no later flush; a failed write is ignored and Termination
    // still reports FAILURE.
    sys::unix::stdio::RawStderr err;
    (void)core::fmt::write<"Error: {}\n">(err, args);
}

}  // namespace internal
}  // namespace zeph::process
