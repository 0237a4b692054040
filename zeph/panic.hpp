// zeph::panic: catching panics, raising them again, and choosing how they
// are reported.
//
//     core::Result<int, zeph::panic::Payload> r = zeph::panic::catch_unwind([] { return risky(); });
//     if (r.is_err()) {
//         zeph::panic::Payload p = core::move(r).unwrap_err_unchecked();
//         if (const core::Str* text = p.downcast_ref<core::Str>()) ...           // panic("literal")
//         if (const alloc::string::String* s = p.downcast_ref<alloc::string::String>()) ...  // formatted
//         zeph::panic::resume_unwind(core::move(p));                            // on up, no second report
//     }
//
//     zeph::panic::set_hook([](const zeph::panic::PanicInfo& info) { ... });
//
// The hook runs for every panic, before unwinding starts, on the panicking
// thread. It may run on several threads at once. A panic inside the hook
// is a panic while panicking: the process aborts after the hook's second
// run. set_hook and take_hook from inside a hook (or from any panicking
// thread) panic.
//
// Traps: a C++ `catch (...)` around code that panics must rethrow (`throw;`)
// or the process aborts when the handler ends ("Vesk panics must be
// rethrown"); catch_unwind is the way to stop a panic. Unwinding into a
// `noexcept` function aborts ("failed to initiate panic") before any
// destructor runs.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/panic/location.hpp"
#include "core/panic/panic_info.hpp"
#include "zeph/panicking.hpp"

namespace core::fmt {
class Formatter;
}

namespace zeph::panic {

using core::panic::Location;
using core::panic::PanicInfo;
using panicking::Hook;
using panicking::Payload;

// Runs `f`; Ok(its result) or Err(the payload of the panic that ended it).
template <class F> auto catch_unwind(F&& f) { return panicking::try_(core::forward<F>(f)); }

// Unwinds with `payload` as the panic's payload, without calling the hook.
[[noreturn]] inline void resume_unwind(Payload payload) { panicking::panic_without_hook(core::move(payload)); }

// From now on every panic aborts the process after writing its PanicInfo,
// without running the hook. Cannot be undone.
ZEPH_EXPORT void always_abort();

inline void set_hook(Hook hook, std::source_location caller = std::source_location::current()) {
    panicking::set_hook(core::move(hook), caller);
}
template <class F>
requires(!__is_same(core::remove_cvref_t<F>,
                    Hook)) void set_hook(F&& hook, std::source_location caller = std::source_location::current()) {
    panicking::set_hook(Hook::new_(core::forward<F>(hook)), caller);
}
inline Hook take_hook(std::source_location caller = std::source_location::current()) {
    return panicking::take_hook(caller);
}

// How the default hook shows where a panic came from. Short leaves out the
// frames of the runtime around the program's code, Full shows every frame,
// Off prints, once per process, a note on how to get a backtrace.
enum class BacktraceStyle : core::u8 { Short = 0, Full = 1, Off = 2 };

ZEPH_EXPORT core::fmt::Result debug_backtrace_style(BacktraceStyle style, core::fmt::Formatter& f);

// Stored for the whole process; overrides VESK_BACKTRACE.
ZEPH_EXPORT void set_backtrace_style(BacktraceStyle style);
// The style set, or else the one VESK_BACKTRACE selects, read once: unset
// or "0" → Off, "full" → Full, any other value (also empty) → Short.
ZEPH_EXPORT BacktraceStyle get_backtrace_style();

}  // namespace zeph::panic

template <> struct core::fmt::Debug<zeph::panic::BacktraceStyle> {
    static Result fmt(zeph::panic::BacktraceStyle style, Formatter& f) {
        return zeph::panic::debug_backtrace_style(style, f);
    }
};
