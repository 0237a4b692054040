// Resolving a captured Backtrace and its Display and Debug forms: the part
// of zeph/backtrace.hpp that needs the symbolizer and the printers.
#include "alloc/vec/vec.hpp"
#include "backtrace/print.hpp"
#include "backtrace/symbolize/symbolize.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/try.hpp"
#include "zeph/backtrace.hpp"
#include "zeph/env.hpp"
#include "zeph/sys_common/backtrace.hpp"

namespace zeph::backtrace {
namespace {

using ::alloc::vec::Vec;
using core::usize;
using stacktrace::Bytes;
using stacktrace::print::PrintFmt;

// Resolved names and paths are stored as owned bytes in the frame, so they can still be printed
// long after the symbolizer's callback has returned.
Vec<core::u8> copy(Bytes bytes) { return Vec<core::u8>::from(bytes); }

// Fills in the symbols of every captured frame, at most once per capture. The flag is set before
// the lock is tried, so a run that gets no guard is not repeated and its frames keep empty symbol
// lists, which print as bare addresses.
void resolve(Backtrace::Capture& c) {
    if (c.resolved) return;
    c.resolved = true;
    sys_common::backtrace::LockGuard guard = sys_common::backtrace::lock();
    // A thread that panics while holding the lock (inside resolution) gets
    // no symbols rather than a deadlock.
    if (!guard) return;
    for (usize i = 0; i < c.frames.len(); ++i) {
        BacktraceFrame& frame = c.frames[i];
        // Each call of the callback appends one symbol, so a frame can end up with none, one or
        // several, and the printing loops below handle all three cases.
        stacktrace::symbolize::resolve_frame_unsynchronized(frame.frame, [&](const stacktrace::symbolize::Symbol& s) {
            BacktraceSymbol sym{core::None, core::None, s.lineno(), s.colno()};
            if (s.name_bytes().is_some()) sym.name = copy(s.name_bytes().unwrap_unchecked());
            if (s.filename().is_some()) sym.filename = copy(s.filename().unwrap_unchecked());
            frame.symbols.push(core::move(sym));
        });
    }
}

// Resolution is put off until someone looks at the frames. The const_cast lets a const Backtrace
// fill in its own capture, and call_once keeps two threads printing the same one from both
// appending symbols. The three callers here deal with the other statuses first.
Backtrace::Capture& resolved(const Backtrace& b) {
    Backtrace::LazilyResolvedCapture& lazy = const_cast<Backtrace::LazilyResolvedCapture&>(*b.capture_ref());
    lazy.once.call_once([&] { resolve(lazy.capture); });
    return lazy.capture;
}

// The result is a view into the vector inside `v`, so that option must outlive it and stay
// unchanged.
core::Option<Bytes> bytes_of(const core::Option<Vec<core::u8>>& v) {
    if (v.is_none()) return core::None;
    return Bytes(v.unwrap_unchecked().as_ptr(), v.unwrap_unchecked().len());
}

}  // namespace

core::Slice<const BacktraceFrame> Backtrace::frames() const {
    if (status_ != BacktraceStatus::Captured) return core::Slice<const BacktraceFrame>();
    const Capture& c = resolved(*this);
    return core::Slice<const BacktraceFrame>(c.frames.as_ptr(), c.frames.len());
}

core::fmt::Result display_backtrace(const Backtrace& b, core::fmt::Formatter& f) {
    if (b.status() == BacktraceStatus::Unsupported) return f.write_str("unsupported backtrace");
    if (b.status() == BacktraceStatus::Disabled) return f.write_str("disabled backtrace");
    const Backtrace::Capture& c = resolved(b);
    const bool full = f.alternate();
    // The short form skips the frames before actual_start; the alternate form starts at frame 0.
    const usize start = full ? 0 : c.actual_start;

    io::Result<path::PathBuf> cwd = env::current_dir();
    // `dir` points into `cwd`, which therefore has to stay alive until the last frame is printed.
    // Without a readable current directory it stays None and printing goes on.
    core::Option<Bytes> dir = core::None;
    if (cwd.is_ok()) dir = cwd.unwrap_unchecked().as_os_str().as_bytes();

    stacktrace::print::BacktraceFmt fmt(f, full ? PrintFmt::Full : PrintFmt::Short, dir);
    for (usize i = start; i < c.frames.len(); ++i) {
        const BacktraceFrame& frame = c.frames[i];
        const usize ip = frame.frame.ip();
        // An unresolved frame still gets its line, with the address and nothing else.
        if (frame.symbols.len() == 0) {
            if (fmt.frame().print_raw_with_column(ip, nullptr, core::None, core::None, core::None).is_err())
                return core::fmt::Error{};
            continue;
        }
        // Every symbol of a frame prints as an entry of its own with the same address.
        for (usize k = 0; k < frame.symbols.len(); ++k) {
            const BacktraceSymbol& s = frame.symbols[k];
            // Kept in a local because the printer is given a pointer to it.
            core::Option<stacktrace::SymbolName> name = core::None;
            if (s.name.is_some()) name = stacktrace::SymbolName(bytes_of(s.name).unwrap_unchecked());
            if (fmt.frame()
                    .print_raw_with_column(ip, name.is_some() ? &name.unwrap_unchecked() : nullptr,
                                           bytes_of(s.filename), s.lineno, s.colno)
                    .is_err())
                return core::fmt::Error{};
        }
    }
    return core::fmt::Ok;
}

// Writes one symbol as { fn: "name", file: "path", line: 12 }. A missing name becomes <unknown>,
// while a missing file or line is left out together with its label.
core::fmt::Result debug_backtrace_symbol(const BacktraceSymbol& s, core::fmt::Formatter& f) {
    ZEPH_TRY(f.write_str("{ "));
    if (s.name.is_some()) {
        const stacktrace::SymbolName name(bytes_of(s.name).unwrap_unchecked());
        ZEPH_TRY(core::fmt::write<"fn: \"{:#}\"">(f, name));
    } else {
        ZEPH_TRY(f.write_str("fn: <unknown>"));
    }
    if (s.filename.is_some()) {
        ZEPH_TRY(f.write_str(", file: \""));
        io::Result<path::PathBuf> cwd = env::current_dir();
        core::Option<Bytes> dir = core::None;
        if (cwd.is_ok()) dir = cwd.unwrap_unchecked().as_os_str().as_bytes();
        ZEPH_TRY(stacktrace::print::print_path(f, bytes_of(s.filename).unwrap_unchecked(), PrintFmt::Short, dir));
        ZEPH_TRY(f.write_str("\""));
    }
    if (s.lineno.is_some()) ZEPH_TRY(core::fmt::write<", line: {}">(f, s.lineno.unwrap_unchecked()));
    return f.write_str(" }");
}

core::fmt::Result debug_backtrace_frame(const BacktraceFrame& frame, core::fmt::Formatter& f) {
    core::fmt::builders::DebugList list = f.debug_list();
    for (usize k = 0; k < frame.symbols.len(); ++k) list.entry(frame.symbols[k]);
    return list.finish();
}

core::fmt::Result debug_backtrace(const Backtrace& b, core::fmt::Formatter& f) {
    if (b.status() == BacktraceStatus::Unsupported) return f.write_str("<unsupported>");
    if (b.status() == BacktraceStatus::Disabled) return f.write_str("<disabled>");
    const Backtrace::Capture& c = resolved(b);
    ZEPH_TRY(f.write_str("Backtrace "));
    core::fmt::builders::DebugList list = f.debug_list();
    for (usize i = c.actual_start; i < c.frames.len(); ++i) {
        const BacktraceFrame& frame = c.frames[i];
        // A frame with address 0 is skipped. One without symbols adds no entry either, so this
        // list can be shorter than the one Display prints.
        if (frame.frame.ip() == 0) continue;
        for (usize k = 0; k < frame.symbols.len(); ++k) list.entry(frame.symbols[k]);
    }
    return list.finish();
}

}  // namespace zeph::backtrace
