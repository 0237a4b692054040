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

#include "core/base.hpp"
#include "core/fmt/traits.hpp"

struct _Unwind_Context;

namespace zeph::stacktrace::backtrace {

class Frame {
public:
    // A clone of another frame, live or not. Finding the symbol address
    // costs as much as a step of the walk, so a clone of a live frame
    // finds it when first asked unless it is given.
    static Frame cloned(const Frame& other) { return Frame(other.ip(), other.sp(), other.symbol_address_if_known()); }

    static Frame live(_Unwind_Context* context) { return Frame(context); }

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
