// Captured backtraces: the capture switch and capturing. Resolution and the
// Display and Debug forms are in backtrace/capture.cpp, with the printers.
#include "zeph/backtrace.hpp"

#include "alloc/alloc.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/lang/placement_new.hpp"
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

using stacktrace::backtrace::RawFrame;
using stacktrace::backtrace::RawFrames;

// The block of a capture: the record, then the raw frames. Small blocks
// matter: musl's allocator is fast for a few hundred bytes and slow, at
// times mapping and unmapping, for some kilobytes.
constexpr usize HEADER = sizeof(Backtrace::LazilyResolvedCapture);
static_assert(HEADER % alignof(RawFrame) == 0 && alignof(Backtrace::LazilyResolvedCapture) >= alignof(RawFrame));

core::alloc::Layout block_layout(usize frames) {
    return core::alloc::Layout::from_size_align_unchecked(HEADER + frames * sizeof(RawFrame),
                                                          alignof(Backtrace::LazilyResolvedCapture));
}

// Walking while this thread walks or resolves already (a panic in the
// middle) would reenter the unwinder: nothing is recorded.
ZEPH_ALWAYS_INLINE void walk(RawFrames& raw) {
    sys_common::backtrace::LockGuard guard = sys_common::backtrace::lock();
    if (guard) stacktrace::backtrace::trace_unsynchronized_into(raw);
}

}  // namespace

// The frame of the public operation that was called is found by its
// canonical frame address rather than by its function's address: the same
// frame, without a lookup of the enclosing function for every frame (which
// costs as much as a step of the walk). Both operations walk themselves,
// so that the capture machinery adds as few frames to the walk as it can.
ZEPH_NOINLINE Backtrace Backtrace::capture() {
    if (!enabled()) return disabled();
    RawFrames raw;
    walk(raw);
    return create(raw, reinterpret_cast<usize>(__builtin_dwarf_cfa()));
}

ZEPH_NOINLINE Backtrace Backtrace::force_capture() {
    RawFrames raw;
    walk(raw);
    return create(raw, reinterpret_cast<usize>(__builtin_dwarf_cfa()));
}

Backtrace Backtrace::create(const RawFrames& raw, usize cfa) {
    const usize n = raw.len();
    if (n == 0) return Backtrace(BacktraceStatus::Unsupported);
    const core::alloc::Layout layout = block_layout(n);
    void* block = ::alloc::alloc::Global::allocate(layout);
    if (ZEPH_UNLIKELY(block == nullptr)) ::alloc::alloc::handle_alloc_error(layout);
    RawFrame* frames = reinterpret_cast<RawFrame*>(static_cast<core::u8*>(block) + HEADER);
    raw.copy_to(frames);
    // The unwinder's CFA of a frame is its stack pointer, the canonical
    // frame address of the frame it called: the frame matching the
    // operation's is its caller's.
    usize actual_start = 0;
    while (actual_start < n && frames[actual_start].sp != cfa) ++actual_start;
    if (actual_start == n) actual_start = 0;
    Backtrace b(BacktraceStatus::Captured);
    b.capture_ = new (block) LazilyResolvedCapture{};
    b.capture_->capture.actual_start = actual_start;
    b.capture_->capture.raw = core::Slice<const RawFrame>(frames, n);
    return b;
}

void Backtrace::drop_capture(LazilyResolvedCapture* lazy) {
    const usize n = lazy->capture.raw.len();
    lazy->~LazilyResolvedCapture();
    ::alloc::alloc::Global::deallocate(lazy, block_layout(n));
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
