// Captured stack traces as values.
//
//     zeph::backtrace::Backtrace bt = zeph::backtrace::Backtrace::capture();
//     zeph::io::println<"{}">(bt);         // short: from the caller on
//     zeph::io::println<"{:#}">(bt);       // full: every frame and address
//
// capture() captures when VESK_LIB_BACKTRACE (or, when that is unset or not
// UTF-8, VESK_BACKTRACE) is set to anything but "0", decided once per
// process; force_capture() always captures. Symbols are resolved lazily,
// once, on the first frames(), Display or Debug, under the backtrace lock;
// a Backtrace may be shared between threads.
#pragma once

#include "alloc/boxed.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/sync/once.hpp"
#include "zeph/sys_common/backtrace_frame.hpp"

namespace zeph::backtrace {

enum class BacktraceStatus : core::u8 { Unsupported = 0, Disabled = 1, Captured = 2 };

// One resolved symbol of a frame (several when functions were inlined).
struct BacktraceSymbol {
    core::Option<::alloc::vec::Vec<core::u8>> name;      // raw, still mangled
    core::Option<::alloc::vec::Vec<core::u8>> filename;  // bytes on this platform
    core::Option<core::u32> lineno;
    core::Option<core::u32> colno;
};

struct BacktraceFrame {
    stacktrace::backtrace::Frame frame;
    ::alloc::vec::Vec<BacktraceSymbol> symbols;
};

class Backtrace {
public:
    struct Capture;
    struct LazilyResolvedCapture;

    ZEPH_EXPORT static Backtrace capture();
    ZEPH_EXPORT static Backtrace force_capture();
    static Backtrace disabled() { return Backtrace(BacktraceStatus::Disabled); }

    BacktraceStatus status() const { return status_; }
    // Every captured frame, resolved; empty for the other states.
    ZEPH_EXPORT core::Slice<const BacktraceFrame> frames() const;

    const LazilyResolvedCapture* capture_ref() const { return capture_.unwrap_unchecked().get(); }

    // The capture record: the index of the first frame of the caller of
    // capture(), whether symbols were filled in, and the frames; behind a
    // one-time guard for the resolution.
    struct Capture {
        core::usize actual_start;
        bool resolved;
        ::alloc::vec::Vec<BacktraceFrame> frames;
    };
    struct LazilyResolvedCapture {
        sync::Once once;
        Capture capture;
    };

private:
    explicit Backtrace(BacktraceStatus status) : status_(status) {}
    static Backtrace create(core::usize cfa);

    BacktraceStatus status_;
    core::Option<::alloc::boxed::Box<LazilyResolvedCapture>> capture_;
};

ZEPH_EXPORT core::fmt::Result display_backtrace(const Backtrace& b, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_backtrace(const Backtrace& b, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_backtrace_status(BacktraceStatus s, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_backtrace_symbol(const BacktraceSymbol& s, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_backtrace_frame(const BacktraceFrame& s, core::fmt::Formatter& f);

}  // namespace zeph::backtrace

template <> struct core::fmt::Display<zeph::backtrace::Backtrace> {
    static core::fmt::Result fmt(const zeph::backtrace::Backtrace& b, core::fmt::Formatter& f) {
        return zeph::backtrace::display_backtrace(b, f);
    }
};
template <> struct core::fmt::Debug<zeph::backtrace::Backtrace> {
    static core::fmt::Result fmt(const zeph::backtrace::Backtrace& b, core::fmt::Formatter& f) {
        return zeph::backtrace::debug_backtrace(b, f);
    }
};
template <> struct core::fmt::Debug<zeph::backtrace::BacktraceStatus> {
    static core::fmt::Result fmt(zeph::backtrace::BacktraceStatus s, core::fmt::Formatter& f) {
        return zeph::backtrace::debug_backtrace_status(s, f);
    }
};
template <> struct core::fmt::Debug<zeph::backtrace::BacktraceSymbol> {
    static core::fmt::Result fmt(const zeph::backtrace::BacktraceSymbol& s, core::fmt::Formatter& f) {
        return zeph::backtrace::debug_backtrace_symbol(s, f);
    }
};
template <> struct core::fmt::Debug<zeph::backtrace::BacktraceFrame> {
    static core::fmt::Result fmt(const zeph::backtrace::BacktraceFrame& s, core::fmt::Formatter& f) {
        return zeph::backtrace::debug_backtrace_frame(s, f);
    }
};
template <> struct core::fmt::Display<zeph::backtrace::BacktraceSymbol> {
    static core::fmt::Result fmt(const zeph::backtrace::BacktraceSymbol& s, core::fmt::Formatter& f) {
        return zeph::backtrace::debug_backtrace_symbol(s, f);
    }
};
