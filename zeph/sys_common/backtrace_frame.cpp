// The stack walk over _Unwind_Backtrace.
#include "zeph/sys_common/backtrace_frame.hpp"

#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "zeph/personality/unwind.hpp"

extern "C" {
core::usize _Unwind_GetCFA(_Unwind_Context* context);
void* _Unwind_FindEnclosingFunction(void* ip);
}

namespace zeph::stacktrace::backtrace {

core::usize Frame::ip() const { return context_ != nullptr ? _Unwind_GetIP(context_) : ip_; }
core::usize Frame::sp() const { return context_ != nullptr ? _Unwind_GetCFA(context_) : sp_; }
core::usize Frame::symbol_address() const {
    // Zero stands for not known, as in a frame from Frame::recorded; the lookup then runs on each
    // call, since its result is not stored.
    if (context_ == nullptr && symbol_address_ != 0) return symbol_address_;
    return reinterpret_cast<core::usize>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(ip())));
}

namespace {

struct Walk {
    TraceFn callback;
    void* context;
};

_Unwind_Reason_Code trampoline(_Unwind_Context* context, void* argument) {
    Walk& walk = *static_cast<Walk*>(argument);
    const Frame frame = Frame::live(context);
    // _Unwind_Backtrace goes on only while it gets _URC_NO_REASON, so a false from the callback
    // ends the walk at this frame.
    return walk.callback(walk.context, frame) ? _URC_NO_REASON : _URC_FAILURE;
}

}  // namespace

_Unwind_Reason_Code record_raw_frame(_Unwind_Context* context, void* out) {
    RawFrame& frame = static_cast<RawFrames*>(out)->next();
    frame.ip = _Unwind_GetIP(context);
    frame.sp = _Unwind_GetCFA(context);
    return _URC_NO_REASON;
}

// Reached from next() once len_ is at least INLINE, so rest_[i] holds frame INLINE + i: with len_
// at 128, the new frame becomes rest_[0] and len_ turns 129. The returned reference lasts only
// until the next push, which may move the vector's storage.
RawFrame& RawFrames::spill() {
    rest_.push(RawFrame{0, 0});
    ++len_;
    return rest_[rest_.len() - 1];
}

void trace_unsynchronized_raw(TraceFn callback, void* context) {
    Walk walk{callback, context};
    (void)_Unwind_Backtrace(&trampoline, &walk);
}

core::fmt::Result debug_address(Address a, core::fmt::Formatter& f) { return core::fmt::pointer_fmt_inner(a.value, f); }

core::fmt::Result debug_frame(const Frame& frame, core::fmt::Formatter& f) {
    // Wrapping both words in Address selects the pointer form, hexadecimal with 0x, for their
    // Debug output.
    const Address ip{frame.ip()};
    const Address symbol{frame.symbol_address()};
    return f.debug_struct_field2_finish("Frame", "ip", ip, "symbol_address", symbol);
}

}  // namespace zeph::stacktrace::backtrace
