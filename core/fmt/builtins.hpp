// Renderers of the language's own types: bool, text, characters, pointers,
// and core::fmt::Error. Integers live in core/fmt/num.hpp.
//
// `char` (a byte) formats as the character of that code; `const char*` and
// character arrays format as NUL-terminated text.
//
// Debug of text is quoted and escaped: "a\"b\n" for strings, '\'' for
// characters (core/fmt/debug_str.cpp; the escapes are those of
// core/char/escape.hpp). The Debug builders and the Debug forms of the
// library's core types (Option, Result, Slice, Location, ...) come with this
// header too (core/fmt/builders.hpp, core/fmt/debug_impls.hpp).
#pragma once

#include "core/fmt/builders.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"

namespace core::fmt {

ZEPH_EXPORT Result display_bool(bool value, Formatter& f);
ZEPH_EXPORT Result display_str(Str text, Formatter& f);
ZEPH_EXPORT Result display_char(char_ c, Formatter& f);

template <> struct Display<bool> {
    static Result fmt(bool value, Formatter& f) { return display_bool(value, f); }
};
template <> struct Debug<bool> {
    static Result fmt(bool value, Formatter& f) { return display_bool(value, f); }
};

template <> struct Display<Str> {
    static Result fmt(Str text, Formatter& f) { return display_str(text, f); }
};
template <> struct Display<const char*> {
    static Result fmt(const char* text, Formatter& f) { return display_str(Str::from_c_str(text), f); }
};
template <> struct Display<char*> : Display<const char*> {};
template <usize N> struct Display<char[N]> {
    static Result fmt(const char (&text)[N], Formatter& f) { return display_str(Str::from_c_str(text), f); }
};

template <> struct Display<char_> {
    static Result fmt(char_ c, Formatter& f) { return display_char(c, f); }
};
template <> struct Display<char> {
    static Result fmt(char c, Formatter& f) { return display_char(static_cast<u8>(c), f); }
};

// Quoted, with the debug escape; width, fill and precision are ignored.
// Text that needs no escaping costs three sink calls: the quotes and the text.
ZEPH_EXPORT Result debug_str(Str text, Formatter& f);
// In single quotes, with the debug escape (' escaped, " not); one sink call.
ZEPH_EXPORT Result debug_char(char_ c, Formatter& f);

template <> struct Debug<Str> {
    static Result fmt(Str text, Formatter& f) { return debug_str(text, f); }
};
template <> struct Debug<const char*> {
    static Result fmt(const char* text, Formatter& f) { return debug_str(Str::from_c_str(text), f); }
};
template <> struct Debug<char*> : Debug<const char*> {};
template <usize N> struct Debug<char[N]> {
    static Result fmt(const char (&text)[N], Formatter& f) { return debug_str(Str::from_c_str(text), f); }
};

template <> struct Debug<char_> {
    static Result fmt(char_ c, Formatter& f) { return debug_char(c, f); }
};
template <> struct Debug<char> {
    static Result fmt(char c, Formatter& f) { return debug_char(static_cast<u8>(c), f); }
};

template <class T> struct Pointer<T*> {
    static Result fmt(T* p, Formatter& f) { return pointer_fmt_inner(reinterpret_cast<usize>(p), f); }
};

// A nested request renders with fresh settings: the outer width and fill do
// not apply to it.
template <> struct Display<Arguments> {
    static Result fmt(const Arguments& args, Formatter& f) { return core::fmt::write(f.buf(), args); }
};
template <> struct Debug<Arguments> : Display<Arguments> {};

template <> struct Display<Error> {
    static Result fmt(Error, Formatter& f) { return f.pad(Error::description()); }
};
template <> struct Debug<Error> {
    static Result fmt(Error, Formatter& f) { return f.write_str("Error"); }
};

ZEPH_EXPORT Result debug_alignment(Alignment align, Formatter& f);

template <> struct Debug<Alignment> {
    static Result fmt(Alignment align, Formatter& f) { return debug_alignment(align, f); }
};

}  // namespace core::fmt
