// Walking the calling thread's stack with the unwinder.
//
//     zeph::stacktrace::backtrace::trace_unsynchronized([&](const Frame& f) {
//         use(f.ip());
//         return true;                        // false stops the walk
//     });
//
// A Frame is either the unwinder's live context (valid only during the
// callback) or a clone kept after the walk (`Frame::cloned`). The first
// frames are those of the walking code itself. The unwinder is not
// reentrant: callers hold the backtrace lock (zeph/sys_common/backtrace.hpp).
// It lives here, below the backtrace module, because the public Backtrace
// holds frames; the printers and the symbolizer are in backtrace/.
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "zeph/personality/unwind.hpp"

namespace zeph::stacktrace::backtrace {

class Frame {
public:
    // A clone of another frame, live or not. Finding the symbol address
    // costs as much as a step of the walk, so a clone of a live frame
    // finds it when first asked unless it is given.
    static Frame cloned(const Frame& other) { return Frame(other.ip(), other.sp(), other.symbol_address_if_known()); }

    static Frame live(_Unwind_Context* context) { return Frame(context); }
    // A clone made from the two words a walk recorded (RawFrames).
    static Frame recorded(core::usize ip, core::usize sp) { return Frame(ip, sp, 0); }

    ZEPH_EXPORT core::usize ip() const;
    ZEPH_EXPORT core::usize sp() const;
    ZEPH_EXPORT core::usize symbol_address() const;

private:
    core::usize symbol_address_if_known() const { return context_ != nullptr ? 0 : symbol_address_; }

    explicit Frame(_Unwind_Context* context) : context_(context), ip_(0), sp_(0), symbol_address_(0) {}
    Frame(core::usize ip, core::usize sp, core::usize symbol)
        : context_(nullptr), ip_(ip), sp_(sp), symbol_address_(symbol) {}

    _Unwind_Context* context_;
    core::usize ip_;
    core::usize sp_;
    core::usize symbol_address_;
};

using TraceFn = bool (*)(void* context, const Frame& frame);
ZEPH_EXPORT void trace_unsynchronized_raw(TraceFn callback, void* context);

template <class F> void trace_unsynchronized(F&& callback) {
    trace_unsynchronized_raw(
        [](void* context, const Frame& frame) -> bool { return (*static_cast<decltype(&callback)>(context))(frame); },
        &callback);
}

// What a walk records of a frame: its instruction pointer and the
// unwinder's CFA (Frame::sp).
struct RawFrame {
    core::usize ip;
    core::usize sp;
};

// The raw frames of one walk, in order. The first INLINE frames stay in this
// value (put it on the stack: a walk then allocates only for deeper
// stacks), the rest go to a heap vector.
class RawFrames {
public:
    static constexpr core::usize INLINE = 128;

    RawFrames() : len_(0) {}
    RawFrames(const RawFrames&) = delete;
    RawFrames& operator=(const RawFrames&) = delete;

    core::usize len() const { return len_; }

    // The slot of the next frame, to be filled in by the caller.
    ZEPH_ALWAYS_INLINE RawFrame& next() {
        if (ZEPH_UNLIKELY(len_ >= INLINE)) return spill();
        return first_[len_++];
    }

    // Copies the frames, in order, to `out` (room for len()).
    void copy_to(RawFrame* out) const {
        const core::usize inline_len = len_ < INLINE ? len_ : INLINE;
        __builtin_memcpy(out, first_, inline_len * sizeof(RawFrame));
        if (rest_.len() != 0) __builtin_memcpy(out + INLINE, rest_.as_ptr(), rest_.len() * sizeof(RawFrame));
    }

private:
    ZEPH_EXPORT ZEPH_COLD RawFrame& spill();

    core::usize len_;
    RawFrame first_[INLINE];  // the first min(len, INLINE), unset beyond
    ::alloc::vec::Vec<RawFrame> rest_;
};

// The walk's callback for trace_unsynchronized_into: the frame's two words
// into the RawFrames at `out`.
ZEPH_EXPORT _Unwind_Reason_Code record_raw_frame(_Unwind_Context* context, void* out);

// Walks the current stack into `out`, doing nothing per frame but record
// its two words (the callback form's work per frame is a measurable part of
// a step). Inline, so that the walk starts at the caller's frame without a
// frame of its own to step through.
ZEPH_ALWAYS_INLINE void trace_unsynchronized_into(RawFrames& out) { (void)_Unwind_Backtrace(&record_raw_frame, &out); }

ZEPH_EXPORT core::fmt::Result debug_frame(const Frame& frame, core::fmt::Formatter& f);

// An address whose Debug form is a pointer's: "0x" and lowercase
// hexadecimal without leading zeros.
struct Address {
    core::usize value;
};
ZEPH_EXPORT core::fmt::Result debug_address(Address a, core::fmt::Formatter& f);

}  // namespace zeph::stacktrace::backtrace

namespace zeph::stacktrace::print {
// The two styles of printed backtraces.
enum class PrintFmt : core::u8 { Short = 0, Full = 1 };
}  // namespace zeph::stacktrace::print

template <> struct core::fmt::Debug<zeph::stacktrace::backtrace::Address> {
    static core::fmt::Result fmt(zeph::stacktrace::backtrace::Address a, core::fmt::Formatter& f) {
        return zeph::stacktrace::backtrace::debug_address(a, f);
    }
};

template <> struct core::fmt::Debug<zeph::stacktrace::backtrace::Frame> {
    static core::fmt::Result fmt(const zeph::stacktrace::backtrace::Frame& frame, core::fmt::Formatter& f) {
        return zeph::stacktrace::backtrace::debug_frame(frame, f);
    }
};
