// Captured backtraces: the capture switch and capturing. Resolution and the
// Display and Debug forms are in backtrace/capture.cpp, with the printers.
#include "zeph/backtrace.hpp"

#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "zeph/env.hpp"
#include "zeph/sys_common/backtrace.hpp"

namespace zeph::backtrace {
namespace {

using ::alloc::vec::Vec;
using core::usize;

// 0: not yet decided, 1: disabled, 2: enabled. Written once with the same
// value by whichever thread decides first.
core::u8 ENABLED = 0;

// Present and UTF-8: whether it is anything but "0".
core::Option<bool> switch_of(core::Str name) {
    core::Result<::alloc::string::String, env::VarError> value = env::_var(ffi::OsStr(name));
    if (value.is_err()) return core::None;
    return !(value.unwrap_unchecked().as_str() == core::Str("0"));
}

bool enabled() {
    const core::u8 cached = __atomic_load_n(&ENABLED, __ATOMIC_RELAXED);
    if (cached != 0) return cached == 2;
    core::Option<bool> on = switch_of("VESK_LIB_BACKTRACE");
    if (on.is_none()) on = switch_of("VESK_BACKTRACE");
    const bool result = on.unwrap_or(false);
    __atomic_store_n(&ENABLED, result ? 2 : 1, __ATOMIC_RELAXED);
    return result;
}

}  // namespace

// The frame of the public operation that was called is found by its
// canonical frame address rather than by its function's address: the same
// frame, without a lookup of the enclosing function for every frame (which
// costs as much as a step of the walk).
ZEPH_NOINLINE Backtrace Backtrace::capture() {
    if (!enabled()) return disabled();
    return create(reinterpret_cast<usize>(__builtin_dwarf_cfa()));
}

ZEPH_NOINLINE Backtrace Backtrace::force_capture() { return create(reinterpret_cast<usize>(__builtin_dwarf_cfa())); }

ZEPH_NOINLINE Backtrace Backtrace::create(usize cfa) {
    Vec<BacktraceFrame> frames;
    core::Option<usize> actual_start = core::None;
    {
        sys_common::backtrace::LockGuard guard = sys_common::backtrace::lock();
        // Walking while this thread walks or resolves already (a panic in
        // the middle) would reenter the unwinder: nothing is captured.
        if (guard) {
            frames.reserve(64);
            stacktrace::backtrace::trace_unsynchronized([&](const stacktrace::backtrace::Frame& frame) {
                frames.push(BacktraceFrame{stacktrace::backtrace::Frame::cloned(frame), Vec<BacktraceSymbol>()});
                // The unwinder's CFA of a frame is its stack pointer, the
                // canonical frame address of the frame it called: the
                // frame matching the operation's is its caller's.
                if (actual_start.is_none() && frame.sp() == cfa) actual_start = frames.len() - 1;
                return true;
            });
        }
    }
    if (frames.len() == 0) return Backtrace(BacktraceStatus::Unsupported);
    Backtrace b(BacktraceStatus::Captured);
    auto lazy = ::alloc::boxed::Box<LazilyResolvedCapture>::new_();
    lazy->capture = Capture{actual_start.unwrap_or(0), false, core::move(frames)};
    b.capture_ = core::move(lazy);
    return b;
}

core::fmt::Result debug_backtrace_status(BacktraceStatus s, core::fmt::Formatter& f) {
    switch (s) {
        case BacktraceStatus::Unsupported: return f.write_str("Unsupported");
        case BacktraceStatus::Disabled: return f.write_str("Disabled");
        case BacktraceStatus::Captured: return f.write_str("Captured");
    }
    return f.write_str("Captured");
}

}  // namespace zeph::backtrace
