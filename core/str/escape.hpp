// Escaping whole strings: the character escapes of core/char/escape.hpp
// applied to every character of a string view.
//
//     core::fmt::write<"{}">(sink, core::str::escape_debug("e\u0301\n"));   // é\n
//     for (core::char_ c : core::str::escape_default("tab\t")) ...
//
// `escape_debug` escapes the first character with every switch of the
// character debug escape on, and later characters without escaping grapheme
// extenders (so a combining mark stays with the character before it) and
// with both quotes escaped. `escape_default` and `escape_unicode` apply the
// character escapes of the same name to every character.
//
// Each adapter iterates over the characters of the escaped text (front to
// back, range-for too) and has a Display form that writes what is left, the
// characters that need no escape in runs of one write each. Its Debug form
// shows the state: EscapeDebug { front: EscapeDefault { state: .. }, rest: "..." }.
#pragma once

#include "core/base.hpp"
#include "core/char/escape.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/str/str.hpp"

namespace core::fmt {
class Formatter;
}

namespace core::str::iter {

enum class StrEscapeKind : u8 { Debug, Default, Unicode };

// What Display and Debug write for an adapter (core/str/escape.cpp).
ZEPH_EXPORT fmt::Result display_str_escape(StrEscapeKind kind, const character::EscapeDefault& front, Str rest,
                                           bool first, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_str_escape(StrEscapeKind kind, const character::EscapeDefault& front, Str rest,
                                         fmt::Formatter& f);
// The escape one character of the string gets.
ZEPH_EXPORT character::EscapeDefault str_escape_char(StrEscapeKind kind, char_ c, bool first);

template <StrEscapeKind K> class StrEscape {
public:
    explicit StrEscape(Str text) : rest_(text), front_(character::EscapeDefaultState::done()), first_(true) {}

    Option<char_> next() {
        for (;;) {
            Option<char_> c = front_.next();
            if (c.is_some() || rest_.is_empty()) return c;
            const u8* p = rest_.bytes();
            char_ ch = decode(p);
            rest_ = rest_.suffix_from_unchecked(static_cast<usize>(p - rest_.bytes()));
            front_ = str_escape_char(K, ch, first_);
            first_ = false;
        }
    }

    // The escape of the character being taken apart, and the text after it.
    const character::EscapeDefault& front() const { return front_; }
    Str rest() const { return rest_; }
    bool at_first() const { return first_; }

    character::internal::Cursor<StrEscape> begin() { return character::internal::Cursor<StrEscape>(*this); }
    typename character::internal::Cursor<StrEscape>::Sentinel end() const { return {}; }

private:
    // The character at p (valid UTF-8), moving p past it.
    static char_ decode(const u8*& p) {
        u32 b0 = *p++;
        if (b0 < 0x80) return b0;
        u32 code = b0 & (b0 < 0xE0 ? 0x1F : b0 < 0xF0 ? 0x0F : 0x07);
        while ((*p & 0xC0) == 0x80) code = (code << 6) | (*p++ & 0x3F);
        return code;
    }

    Str rest_;
    character::EscapeDefault front_;
    bool first_;
};

using EscapeDebug = StrEscape<StrEscapeKind::Debug>;
using EscapeDefault = StrEscape<StrEscapeKind::Default>;
using EscapeUnicode = StrEscape<StrEscapeKind::Unicode>;

}  // namespace core::str::iter

namespace core::str {

inline iter::EscapeDebug escape_debug(Str text) { return iter::EscapeDebug(text); }
inline iter::EscapeDefault escape_default(Str text) { return iter::EscapeDefault(text); }
inline iter::EscapeUnicode escape_unicode(Str text) { return iter::EscapeUnicode(text); }

}  // namespace core::str

namespace core::fmt {

template <str::iter::StrEscapeKind K> struct Display<str::iter::StrEscape<K>> {
    static Result fmt(const str::iter::StrEscape<K>& e, Formatter& f) {
        return str::iter::display_str_escape(K, e.front(), e.rest(), e.at_first(), f);
    }
};
template <str::iter::StrEscapeKind K> struct Debug<str::iter::StrEscape<K>> {
    static Result fmt(const str::iter::StrEscape<K>& e, Formatter& f) {
        return str::iter::debug_str_escape(K, e.front(), e.rest(), f);
    }
};

}  // namespace core::fmt
