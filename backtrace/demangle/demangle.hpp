// Turning mangled symbol names into readable text, for backtraces.
//
//     demangle::demangle("_ZN3foo3bar17h0123456789abcdefE")   // foo::bar::h0123456789abcdef
//     {:#}                                                   // foo::bar (no hash)
//     demangle::demangle("_ZN1A1fEi")                        // A::f(int)
//     {:#}                                                   // A::f
//
// Three encodings are understood: the length-prefixed one ("_ZN...E" made
// of plain elements), the tagged one ("_R..."), and C++ (Itanium) names
// ("_Z..."), in that order of trial. Anything else prints as it is.
// A Demangle is a view of the text it was made from and prints itself
// lazily: nothing is allocated, printing is bounded in output (1,000,000
// bytes, then "{size limit reached}"), nesting and work, so a hostile
// symbol cannot exhaust memory, the stack or time. The alternate form
// leaves out hash elements and disambiguators, and for C++ names the
// parameter lists of functions.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"

namespace zeph::stacktrace::demangle {

enum class Style : core::u8 { None, Legacy, V0, Cpp };

// Upper bound of the printed form of one symbol, in bytes.
inline constexpr core::usize MAX_SIZE = 1000000;

class Demangle {
public:
    // The text that was demangled (after the removal of a link-time suffix).
    core::Str as_str() const { return text_; }
    Style style() const { return style_; }
    // Trailing text printed after the name (".cold", ".llvm.…" kept).
    core::Str suffix() const { return suffix_; }

    ZEPH_EXPORT core::fmt::Result fmt(core::fmt::Formatter& f) const;

private:
    friend ZEPH_EXPORT Demangle demangle(core::Str text);

    Style style_ = Style::None;
    core::Str text_;
    // Length-prefixed: the elements and their count; tagged: the text after
    // the prefix; C++: the whole name without its clone suffixes.
    core::Str inner_;
    core::usize elements_ = 0;
    core::Str suffix_;
};

struct TryDemangleError {};
struct SizeLimitExhausted {};

// Never fails: an unrecognized text has the style None and prints as it is.
ZEPH_EXPORT Demangle demangle(core::Str text);
// The same, but an error when the text is not recognized.
ZEPH_EXPORT core::Result<Demangle, TryDemangleError> try_demangle(core::Str text);

ZEPH_EXPORT core::fmt::Result debug_try_demangle_error(core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_size_limit_exhausted(core::fmt::Formatter& f);

}  // namespace zeph::stacktrace::demangle

template <> struct core::fmt::Display<zeph::stacktrace::demangle::Demangle> {
    static core::fmt::Result fmt(const zeph::stacktrace::demangle::Demangle& d, core::fmt::Formatter& f) {
        return d.fmt(f);
    }
};
template <> struct core::fmt::Debug<zeph::stacktrace::demangle::Demangle> {
    static core::fmt::Result fmt(const zeph::stacktrace::demangle::Demangle& d, core::fmt::Formatter& f) {
        return d.fmt(f);
    }
};
template <> struct core::fmt::Debug<zeph::stacktrace::demangle::TryDemangleError> {
    static core::fmt::Result fmt(const zeph::stacktrace::demangle::TryDemangleError&, core::fmt::Formatter& f) {
        return zeph::stacktrace::demangle::debug_try_demangle_error(f);
    }
};
template <> struct core::fmt::Debug<zeph::stacktrace::demangle::SizeLimitExhausted> {
    static core::fmt::Result fmt(const zeph::stacktrace::demangle::SizeLimitExhausted&, core::fmt::Formatter& f) {
        return zeph::stacktrace::demangle::debug_size_limit_exhausted(f);
    }
};
