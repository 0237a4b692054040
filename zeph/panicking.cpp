// The panic handler. For now it reports "panicked at ..." on standard error
// and aborts; unwinding replaces this with the full panic machinery.
#include "core/fmt/builtins.hpp"
#include "core/panicking.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace {

core::Str decimal(core::u32 value, char (&buf)[10]) {
    core::usize start = sizeof buf;
    do {
        buf[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return core::Str(buf + start, sizeof buf - start);
}

}  // namespace

extern "C" void vesk_begin_unwind(const core::panic::PanicInfo& info) {
    zeph::sys::unix::stdio::RawStderr err;
    char line[10], col[10];
    (void)err.write_str("panicked at ");
    if (const core::fmt::Arguments* message = info.message()) {
        (void)err.write_str("'");
        (void)core::fmt::write(err, *message);
        (void)err.write_str("', ");
    }
    (void)err.write_str(info.location().file());
    (void)err.write_str(":");
    (void)err.write_str(decimal(info.location().line(), line));
    (void)err.write_str(":");
    (void)err.write_str(decimal(info.location().column(), col));
    (void)err.write_str("\n");
    zeph::sys::unix::abort_internal();
}
