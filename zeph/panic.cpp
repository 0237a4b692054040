/*
 * Chooses how much backtrace the default panic hook shows and keeps the choice in one process-wide
 * byte. The getter answers from that byte and consults the environment only while it is undecided,
 * storing the result through the setter. Aborting on panic is separate state, held in the panic
 * counts.
 */
#include "zeph/panic.hpp"

#include "core/fmt/formatter.hpp"
#include "core/option/option.hpp"
#include "core/slice/bytes.hpp"
#include "core/slice/slice.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/sys/unix/env.hpp"

namespace zeph::panic {
namespace {

// 0: not decided yet; otherwise the style + 1. Racing first readers both
// read the environment and store the same value.
core::u8 BACKTRACE_STYLE = 0;

BacktraceStyle style_from_env() {
    const core::Option<ffi::OsString> value = sys::unix_::os::getenv("VESK_BACKTRACE");
    if (!value.is_some()) return BacktraceStyle::Off;
    const core::Slice<const core::u8> bytes = value.unwrap_unchecked().as_os_str().as_bytes();
    // Whole values are compared, byte for byte: "FULL" or "00" matches neither test and gives
    // Short.
    if (bytes == core::slice::bytes::of("full")) return BacktraceStyle::Full;
    if (bytes == core::slice::bytes::of("0")) return BacktraceStyle::Off;
    return BacktraceStyle::Short;
}

}  // namespace

void always_abort() { panicking::panic_count::set_always_abort(); }

core::fmt::Result debug_backtrace_style(BacktraceStyle style, core::fmt::Formatter& f) {
    switch (style) {
        case BacktraceStyle::Short: return f.write_str("Short");
        case BacktraceStyle::Full: return f.write_str("Full");
        case BacktraceStyle::Off: return f.write_str("Off");
    }
    return core::fmt::Ok;
}

void set_backtrace_style(BacktraceStyle style) {
    // The + 1 keeps Short (0) distinct from undecided: Short stores 1, Full 2, Off 3. Relaxed
    // suffices because the byte publishes no other data.
    __atomic_store_n(&BACKTRACE_STYLE, static_cast<core::u8>(static_cast<core::u8>(style) + 1), __ATOMIC_RELAXED);
}

BacktraceStyle get_backtrace_style() {
    const core::u8 cached = __atomic_load_n(&BACKTRACE_STYLE, __ATOMIC_RELAXED);
    if (cached >= 1 && cached <= 3) return static_cast<BacktraceStyle>(cached - 1);
    const BacktraceStyle style = style_from_env();
    set_backtrace_style(style);
    return style;
}

}  // namespace zeph::panic
