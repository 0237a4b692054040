// Printing stack traces: the numbered entries of both printers (the panic
// hook's and a captured Backtrace's Display), in the short style (names
// without hashes or parameter lists, paths under the current directory
// shortened to "./...") or the full style (every address).
//
//     BacktraceFmt fmt(out, PrintFmt::Short, cwd);
//     { BacktraceFrameFmt entry = fmt.frame(); entry.symbol(ip, name, file, line, column); }
//
// Each entry gets the next number when its BacktraceFrameFmt is finished,
// whether or not it printed anything.
#pragma once

#include "backtrace/demangle/demangle.hpp"
#include "backtrace/symbolize/symbolize.hpp"
#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/fmt/write.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/sys_common/backtrace_frame.hpp"

namespace zeph::stacktrace {

using Bytes = core::Slice<const core::u8>;

// A symbol's name: demangled when its bytes are UTF-8 and recognized,
// otherwise the bytes as text with U+FFFD for each invalid sequence.
// Alternate Display: the demangled short form.
class SymbolName {
public:
    ZEPH_EXPORT explicit SymbolName(Bytes bytes);
    Bytes as_bytes() const { return bytes_; }
    // The bytes as text, when they are UTF-8.
    core::Option<core::Str> as_str() const { return text_; }
    const core::Option<demangle::Demangle>& demangled() const { return demangled_; }

private:
    Bytes bytes_;
    core::Option<core::Str> text_;
    core::Option<demangle::Demangle> demangled_;
};
ZEPH_EXPORT core::fmt::Result display_symbol_name(const SymbolName& name, core::fmt::Formatter& f);

namespace print {

// The path rule: in the short style an absolute path under `cwd` prints as
// "./" and the rest; otherwise the path's lossy text.
ZEPH_EXPORT core::fmt::Result print_path(core::fmt::Write& out, Bytes path, PrintFmt format, core::Option<Bytes> cwd);

class BacktraceFrameFmt;

class BacktraceFmt {
public:
    BacktraceFmt(core::fmt::Write& out, PrintFmt format, core::Option<Bytes> cwd)
        : out_(out), format_(format), cwd_(cwd), entry_(0) {}
    BacktraceFmt(const BacktraceFmt&) = delete;
    BacktraceFmt& operator=(const BacktraceFmt&) = delete;

    inline BacktraceFrameFmt frame();
    PrintFmt format() const { return format_; }
    core::fmt::Write& out() { return out_; }

private:
    friend class BacktraceFrameFmt;
    core::fmt::Write& out_;
    PrintFmt format_;
    core::Option<Bytes> cwd_;
    core::usize entry_;
};

class BacktraceFrameFmt {
public:
    explicit BacktraceFrameFmt(BacktraceFmt& fmt) : fmt_(&fmt) {}
    BacktraceFrameFmt(BacktraceFrameFmt&& other) : fmt_(other.fmt_) { other.fmt_ = nullptr; }
    BacktraceFrameFmt(const BacktraceFrameFmt&) = delete;
    BacktraceFrameFmt& operator=(const BacktraceFrameFmt&) = delete;
    ~BacktraceFrameFmt() {
        if (fmt_ != nullptr) ++fmt_->entry_;
    }

    // One entry: the number, in the full style the address, the name (or
    // "<unknown>"), and the location when both a file and a line are known.
    ZEPH_EXPORT core::fmt::Result print_raw_with_column(core::usize ip, const SymbolName* name,
                                                        core::Option<Bytes> file, core::Option<core::u32> line,
                                                        core::Option<core::u32> column);
    core::fmt::Result symbol(core::usize ip, const symbolize::Symbol& s);

private:
    BacktraceFmt* fmt_;
};

inline BacktraceFrameFmt BacktraceFmt::frame() { return BacktraceFrameFmt(*this); }

}  // namespace print
}  // namespace zeph::stacktrace

template <> struct core::fmt::Display<zeph::stacktrace::SymbolName> {
    static core::fmt::Result fmt(const zeph::stacktrace::SymbolName& name, core::fmt::Formatter& f) {
        return zeph::stacktrace::display_symbol_name(name, f);
    }
};
