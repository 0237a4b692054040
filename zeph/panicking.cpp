// The panic handler. For now it writes the PanicInfo's Display form and a
// newline to standard error and aborts; the full panic machinery (hook,
// counts, unwinding) replaces it.
#include "core/panicking.hpp"

#include "core/fmt/format_string.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

extern "C" void vesk_begin_unwind(const core::panic::PanicInfo& info) {
    zeph::sys::unix::stdio::RawStderr err;
    (void)core::fmt::write<"{}\n">(err, info);
    zeph::sys::unix::abort_internal();
}
