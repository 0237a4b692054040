// The entries of printed stack traces and the path rule.
#include "backtrace/print.hpp"

#include "core/fmt/format_string.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/str/lossy.hpp"
#include "core/str/utf8.hpp"
#include "core/try.hpp"
#include "zeph/env.hpp"
#include "zeph/sys_common/backtrace.hpp"

namespace zeph::stacktrace {

using core::Str;
using core::usize;

// Only text that passes the UTF-8 check is handed to the demangler, so text_ and demangled_ both
// stay empty for other bytes. The members are views of the symbol's bytes, which must outlive the
// name.
SymbolName::SymbolName(Bytes bytes) : bytes_(bytes) {
    core::Result<Str, core::str::Utf8Error> text = core::str::from_utf8(bytes);
    if (text.is_err()) return;
    text_ = text.unwrap_unchecked();
    demangled_ = demangle::demangle(text.unwrap_unchecked());
}

namespace {

// Bytes as text, each invalid sequence replaced by U+FFFD.
core::fmt::Result write_lossy(core::fmt::Write& out, Bytes bytes) {
    // A chunk is a run of valid text followed by the invalid bytes that ended it. The bytes `ab`,
    // 0xFF, `cd` print as `ab`, U+FFFD, `cd`; the last chunk has no invalid part and so adds no
    // replacement.
    core::str::lossy::Utf8Chunks chunks(bytes);
    while (true) {
        core::Option<core::str::lossy::Utf8Chunk> chunk = chunks.next();
        if (chunk.is_none()) return core::fmt::Ok;
        if (out.write_str(chunk.unwrap_unchecked().valid()).is_err()) return core::fmt::Error{};
        if (!chunk.unwrap_unchecked().invalid().is_empty() && out.write_str("\xEF\xBF\xBD").is_err())
            return core::fmt::Error{};
    }
}

// The next component of a path at *at: the bytes between separators,
// skipping empty and "." components as paths compare.
bool next_component(Bytes path, usize* at, Bytes* component) {
    // Loops instead of recursing when a "." is skipped: "//a/./b" gives "a", then "b", then false.
    // A ".." is an ordinary component here, compared by its bytes and not resolved.
    while (true) {
        usize i = *at;
        while (i < path.len() && path.data()[i] == '/') ++i;
        if (i >= path.len()) {
            *at = i;
            return false;
        }
        usize end = i;
        while (end < path.len() && path.data()[end] != '/') ++end;
        *at = end;
        if (end - i == 1 && path.data()[i] == '.') continue;
        *component = Bytes(path.data() + i, end - i);
        return true;
    }
}

bool same(Bytes a, Bytes b) { return a.len() == b.len() && __builtin_memcmp(a.data(), b.data(), a.len()) == 0; }

// The rest of `path` after the components of `dir`, when path lies under
// it: from the first component past them.
core::Option<Bytes> strip_dir(Bytes path, Bytes dir) {
    usize p = 0, d = 0;
    Bytes pc, dc;
    // Whole components are compared, not a byte prefix, so "/home/user2/x" does not lie under
    // "/home/user", while "/home/user/src/a.cpp" leaves "src/a.cpp". A path equal to the directory
    // leaves an empty rest.
    while (next_component(dir, &d, &dc)) {
        if (!next_component(path, &p, &pc) || !same(pc, dc)) return core::None;
    }
    while (p < path.len() && (path.data()[p] == '/')) ++p;
    return Bytes(path.data() + p, path.len() - p);
}

}  // namespace

core::fmt::Result display_symbol_name(const SymbolName& name, core::fmt::Formatter& f) {
    // The formatter is passed on with its flags, so the "{:#}" used by the short style reaches the
    // demangler.
    if (name.demangled().is_some()) return name.demangled().unwrap_unchecked().fmt(f);
    return write_lossy(f, name.as_bytes());
}

namespace print {

core::fmt::Result print_path(core::fmt::Write& out, Bytes path, PrintFmt format, core::Option<Bytes> cwd) {
    // A relative path is left as it is, since only an absolute one can be compared with the
    // current directory.
    if (format == PrintFmt::Short && path.len() > 0 && path.data()[0] == '/' && cwd.is_some()) {
        core::Option<Bytes> rest = strip_dir(path, cwd.unwrap_unchecked());
        if (rest.is_some()) {
            core::Result<Str, core::str::Utf8Error> text = core::str::from_utf8(rest.unwrap_unchecked());
            // If the rest is not UTF-8, nothing has been written yet, and the whole path goes out
            // through write_lossy below.
            if (text.is_ok()) {
                if (out.write_str("./").is_err()) return core::fmt::Error{};
                return out.write_str(text.unwrap_unchecked());
            }
        }
    }
    return write_lossy(out, path);
}

core::fmt::Result BacktraceFrameFmt::print_raw_with_column(usize ip, const SymbolName* name, core::Option<Bytes> file,
                                                           core::Option<core::u32> line,
                                                           core::Option<core::u32> column) {
    BacktraceFmt& fmt = *fmt_;
    core::fmt::Write& out = fmt.out_;
    const bool full = fmt.format_ == PrintFmt::Full;
    // In the short style a zero address prints nothing and still succeeds. Its number is used up
    // all the same, because the destructor of this object advances entry_.
    if (!full && ip == 0) return core::fmt::Ok;

    ZEPH_TRY(core::fmt::write<"{:4}: ">(out, fmt.entry_));
    if (full) {
        // Room for "0x" and the 16 digits of a 64-bit address. The digits are filled in from the
        // end, lowest first, so 0x1f gives 'f', then '1', then the prefix in front of them.
        char buf[19];
        usize at = sizeof buf;
        usize v = ip;
        // The body runs at least once, so that address 0 prints as "0x0".
        do {
            buf[--at] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        buf[--at] = 'x';
        buf[--at] = '0';
        ZEPH_TRY(core::fmt::write<"{:>18} - ">(out, Str(buf + at, sizeof buf - at)));
    }
    if (name == nullptr) {
        ZEPH_TRY(out.write_str("<unknown>"));
    } else if (full) {
        ZEPH_TRY(core::fmt::write<"{}">(out, *name));
    } else {
        ZEPH_TRY(core::fmt::write<"{:#}">(out, *name));
    }
    ZEPH_TRY(out.write_str("\n"));

    if (file.is_some() && line.is_some()) {
        // Moves the location further right to make up for the address column, which only the full
        // style has.
        if (full) ZEPH_TRY(out.write_str("                  "));
        ZEPH_TRY(out.write_str("             at "));
        ZEPH_TRY(print_path(out, file.unwrap_unchecked(), fmt.format_, fmt.cwd_));
        ZEPH_TRY(core::fmt::write<":{}">(out, line.unwrap_unchecked()));
        if (column.is_some()) ZEPH_TRY(core::fmt::write<":{}">(out, column.unwrap_unchecked()));
        ZEPH_TRY(out.write_str("\n"));
    }
    return core::fmt::Ok;
}

core::fmt::Result BacktraceFrameFmt::symbol(usize ip, const symbolize::Symbol& s) {
    // This local keeps the name alive while print_raw_with_column uses the pointer to it.
    core::Option<SymbolName> name = s.name();
    return print_raw_with_column(ip, name.is_some() ? &name.unwrap_unchecked() : nullptr, s.filename(), s.lineno(),
                                 s.colno());
}

}  // namespace print

namespace symbolize {

core::Option<SymbolName> Symbol::name() const {
    if (name_.is_none()) return core::None;
    return SymbolName(name_.unwrap_unchecked());
}

core::fmt::Result debug_symbol(const Symbol& s, core::fmt::Formatter& f) {
    core::fmt::builders::DebugStruct d = f.debug_struct("Symbol");
    core::Option<SymbolName> name = s.name();
    if (name.is_some()) {
        // The name and file name fields are left out when their bytes are not UTF-8, so the output
        // never shows replacement characters here.
        core::Option<Str> text = name.unwrap_unchecked().as_str();
        if (text.is_some()) d.field("name", text.unwrap_unchecked());
    }
    d.field("addr", backtrace::Address{s.addr()});
    if (s.filename().is_some()) {
        core::Result<Str, core::str::Utf8Error> file = core::str::from_utf8(s.filename().unwrap_unchecked());
        if (file.is_ok()) d.field("filename", file.unwrap_unchecked());
    }
    if (s.lineno().is_some()) d.field("lineno", s.lineno().unwrap_unchecked());
    return d.finish();
}

}  // namespace symbolize
}  // namespace zeph::stacktrace

namespace zeph::sys_common::backtrace {
namespace {

using core::usize;
using stacktrace::Bytes;
using stacktrace::print::BacktraceFmt;

// Whether the raw name contains `needle` (a name that is not UTF-8 matches
// nothing).
bool name_contains(const stacktrace::symbolize::Symbol& s, core::Str needle) {
    core::Option<stacktrace::SymbolName> name = s.name();
    if (name.is_none()) return false;
    core::Option<core::Str> text = name.unwrap_unchecked().as_str();
    if (text.is_none()) return false;
    const core::Str t = text.unwrap_unchecked();
    // Keeps a needle longer than the name out of the loop; the loop condition then keeps each
    // comparison inside the name.
    if (t.len() < needle.len()) return false;
    for (usize i = 0; i + needle.len() <= t.len(); ++i)
        if (__builtin_memcmp(t.data() + i, needle.data(), needle.len()) == 0) return true;
    return false;
}

}  // namespace

core::fmt::Result print(core::fmt::Write& out, PrintFmt format) {
    // The current directory shortens paths; without one, none are.
    io::Result<path::PathBuf> cwd = env::current_dir();
    core::Option<Bytes> dir = core::None;
    // dir is a view into the path held by cwd, so cwd has to live until the last entry is printed.
    if (cwd.is_ok()) dir = cwd.unwrap_unchecked().as_os_str().as_bytes();

    if (out.write_str("stack backtrace:\n").is_err()) return core::fmt::Error{};
    BacktraceFmt fmt(out, format, dir);
    usize idx = 0;
    // The full style prints from the first frame. The short style waits until it has met the end
    // marker, which hides the frames of the printing machinery itself.
    bool start = format == PrintFmt::Full;
    bool failed = false;
    stacktrace::backtrace::trace_unsynchronized([&](const stacktrace::backtrace::Frame& frame) {
        // The limit counts frames walked, including those skipped before the start marker, not
        // entries printed. With idx starting at 0, frames 0 to 100 are looked at.
        if (format == PrintFmt::Short && idx > 100) return false;
        bool hit = false;
        bool stop = false;
        // One frame can resolve to several symbols when calls were inlined, and each one printed
        // gets its own number.
        stacktrace::symbolize::resolve_frame_unsynchronized(frame, [&](const stacktrace::symbolize::Symbol& s) {
            hit = true;
            if (failed) return;
            if (format == PrintFmt::Short) {
                if (name_contains(s, "__vesk_begin_short_backtrace")) {
                    // The begin marker counts only once printing has started; before that it is
                    // passed over like the other hidden frames.
                    if (start) {
                        stop = true;
                        return;
                    }
                } else if (name_contains(s, "__vesk_end_short_backtrace")) {
                    start = true;
                    return;
                }
            }
            // frame() makes a temporary that is destroyed at the end of this condition, which
            // moves the number on. Symbols hidden while start is false never create one, so
            // printed entries are numbered from 0.
            if (start && fmt.frame().symbol(frame.ip(), s).is_err()) failed = true;
        });
        // A frame without symbols still gets an entry with its address and "<unknown>", so that no
        // gap in the trace goes unnoticed.
        if (!hit && start && !failed) {
            if (fmt.frame().print_raw_with_column(frame.ip(), nullptr, core::None, core::None, core::None).is_err())
                failed = true;
        }
        ++idx;
        return !stop && !failed;
    });
    if (failed) return core::fmt::Error{};
    if (format == PrintFmt::Short)
        return out.write_str(
            "note: Some details are omitted, run with `VESK_BACKTRACE=full` for a verbose backtrace.\n");
    return core::fmt::Ok;
}

}  // namespace zeph::sys_common::backtrace
