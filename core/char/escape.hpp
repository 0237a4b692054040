// Escaping single characters: the iterators behind the Debug form of
// characters and strings.
//
//     for (core::char_ c : core::character::escape_debug(U'\n')) ...   // '\\', 'n'
//     core::fmt::write<"{}">(sink, core::character::escape_unicode(U'é'));  // \u{e9}
//
// Three escapes, each an iterator over the characters of the escaped form
// with an exact `len()`, `nth`, `last`, range-for, and Display (writes the
// characters not yet taken):
//   escape_unicode   \u{...}: the code point in lower-case hexadecimal
//                    without leading zeros
//   escape_default   \t \r \n, a backslash before \ ' ", U+0020..U+007E as
//                    they are, everything else (U+0000 too) as \u{...}
//   escape_debug     \0 \t \r \n \\ \' \", grapheme extenders as \u{...},
//                    printable characters as they are, the rest as \u{...}
// `escape_debug_ext` chooses whether grapheme extenders and each kind of
// quote are escaped: character Debug escapes ' but not ", string Debug the
// other way round.
//
// The namespace is core::character: `char` is a keyword and `core::char_`
// is the character type.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/unicode/printable.hpp"
#include "core/unicode/unicode_data.hpp"

namespace core::fmt {
class Formatter;
}

namespace core::character {

// An iterator's remaining length: at least `lower`, at most `upper` (absent:
// unbounded). The escapes know theirs exactly.
struct SizeHint {
    usize lower;
    Option<usize> upper;
};

namespace internal {

// Range-for over an iterator with `Option<char_> next()`.
template <class It> class Cursor {
public:
    explicit constexpr Cursor(It& it) : it_(&it), item_(it.next()) {}
    constexpr char_ operator*() const { return item_.unwrap_unchecked(); }
    constexpr Cursor& operator++() {
        item_ = it_->next();
        return *this;
    }
    struct Sentinel {};
    friend constexpr bool operator!=(const Cursor& c, Sentinel) { return c.item_.is_some(); }

private:
    It* it_;
    Option<char_> item_;
};

constexpr char_ hex_digit(u32 d) { return static_cast<char_>(d < 10 ? '0' + d : 'a' + d - 10); }

}  // namespace internal

// ------------------------------------------------------------------ \u{...}

// The states in emission order run from Backslash down to Done.
enum class EscapeUnicodeState : u8 { Done, RightBrace, Value, LeftBrace, Type, Backslash };

class EscapeUnicode {
public:
    explicit constexpr EscapeUnicode(char_ c)
        : c_(c), state_(EscapeUnicodeState::Backslash), hex_digit_idx_(highest_bit(static_cast<u32>(c) | 1) / 4) {}

    constexpr Option<char_> next() {
        switch (state_) {
            case EscapeUnicodeState::Backslash: state_ = EscapeUnicodeState::Type; return U'\\';
            case EscapeUnicodeState::Type: state_ = EscapeUnicodeState::LeftBrace; return U'u';
            case EscapeUnicodeState::LeftBrace: state_ = EscapeUnicodeState::Value; return U'{';
            case EscapeUnicodeState::Value: {
                char_ digit = internal::hex_digit((static_cast<u32>(c_) >> (4 * hex_digit_idx_)) & 0xF);
                if (hex_digit_idx_ == 0)
                    state_ = EscapeUnicodeState::RightBrace;
                else
                    --hex_digit_idx_;
                return digit;
            }
            case EscapeUnicodeState::RightBrace: state_ = EscapeUnicodeState::Done; return U'}';
            case EscapeUnicodeState::Done: break;
        }
        return None;
    }

    // The digits still to come beyond one, plus one character for each state
    // still ahead (the states are numbered so that this is their value).
    constexpr usize len() const { return hex_digit_idx_ + static_cast<u8>(state_); }
    constexpr SizeHint size_hint() const { return SizeHint{len(), len()}; }
    constexpr Option<char_> nth(usize n) {
        for (; n > 0; --n)
            if (next().is_none()) return None;
        return next();
    }
    // The last character: the closing brace, unless all are taken.
    constexpr Option<char_> last() const {
        if (state_ == EscapeUnicodeState::Done) return None;
        return U'}';
    }

    constexpr char_ c() const { return c_; }
    constexpr EscapeUnicodeState state() const { return state_; }
    constexpr usize hex_digit_idx() const { return hex_digit_idx_; }

    constexpr internal::Cursor<EscapeUnicode> begin() { return internal::Cursor<EscapeUnicode>(*this); }
    constexpr internal::Cursor<EscapeUnicode>::Sentinel end() const { return {}; }

private:
    static constexpr usize highest_bit(u32 x) { return 31 - static_cast<usize>(__builtin_clz(x)); }

    char_ c_;
    EscapeUnicodeState state_;
    usize hex_digit_idx_;  // the next digit to emit, counted from the least significant
};

// ------------------------------------------------------------------ default and debug

class EscapeDefault;

// Done, Char(c) (c itself), Backslash(c) (a backslash, then c), Unicode (a
// \u{...} sequence).
class EscapeDefaultState {
public:
    enum class Kind : u8 { Done, Char, Backslash, Unicode };

    static constexpr EscapeDefaultState done() { return EscapeDefaultState(Kind::Done, 0); }
    static constexpr EscapeDefaultState char_itself(char_ c) { return EscapeDefaultState(Kind::Char, c); }
    static constexpr EscapeDefaultState backslash(char_ c) { return EscapeDefaultState(Kind::Backslash, c); }
    static constexpr EscapeDefaultState unicode(char_ c) { return EscapeDefaultState(Kind::Unicode, c); }

    constexpr Kind kind() const { return kind_; }
    // The character of Char and Backslash.
    constexpr char_ ch() const { return unicode_.c(); }
    // The sequence of Unicode.
    constexpr const EscapeUnicode& unicode_escape() const { return unicode_; }

private:
    friend class EscapeDefault;
    constexpr EscapeDefaultState(Kind kind, char_ c) : kind_(kind), unicode_(c) {}

    Kind kind_;
    EscapeUnicode unicode_;  // Char and Backslash keep their character in it
};

class EscapeDefault {
public:
    explicit constexpr EscapeDefault(EscapeDefaultState state) : state_(state) {}

    constexpr Option<char_> next() {
        switch (state_.kind_) {
            case EscapeDefaultState::Kind::Backslash: state_.kind_ = EscapeDefaultState::Kind::Char; return U'\\';
            case EscapeDefaultState::Kind::Char: state_.kind_ = EscapeDefaultState::Kind::Done; return state_.ch();
            case EscapeDefaultState::Kind::Unicode: return state_.unicode_.next();
            case EscapeDefaultState::Kind::Done: break;
        }
        return None;
    }

    constexpr usize len() const {
        switch (state_.kind_) {
            case EscapeDefaultState::Kind::Done: return 0;
            case EscapeDefaultState::Kind::Char: return 1;
            case EscapeDefaultState::Kind::Backslash: return 2;
            case EscapeDefaultState::Kind::Unicode: return state_.unicode_.len();
        }
        return 0;
    }
    constexpr SizeHint size_hint() const { return SizeHint{len(), len()}; }
    constexpr Option<char_> nth(usize n) {
        for (; n > 0; --n)
            if (next().is_none()) return None;
        return next();
    }
    constexpr Option<char_> last() const {
        switch (state_.kind_) {
            case EscapeDefaultState::Kind::Done: return None;
            case EscapeDefaultState::Kind::Char:
            case EscapeDefaultState::Kind::Backslash: return state_.ch();
            case EscapeDefaultState::Kind::Unicode: return state_.unicode_.last();
        }
        return None;
    }

    constexpr const EscapeDefaultState& state() const { return state_; }

    constexpr internal::Cursor<EscapeDefault> begin() { return internal::Cursor<EscapeDefault>(*this); }
    constexpr internal::Cursor<EscapeDefault>::Sentinel end() const { return {}; }

private:
    EscapeDefaultState state_;
};

// The debug escape: the same states as EscapeDefault, chosen by other rules.
class EscapeDebug {
public:
    explicit constexpr EscapeDebug(EscapeDefaultState state) : inner_(state) {}

    constexpr Option<char_> next() { return inner_.next(); }
    constexpr usize len() const { return inner_.len(); }
    constexpr SizeHint size_hint() const { return inner_.size_hint(); }
    constexpr Option<char_> nth(usize n) { return inner_.nth(n); }
    constexpr Option<char_> last() const { return inner_.last(); }

    constexpr const EscapeDefault& inner() const { return inner_; }

    constexpr internal::Cursor<EscapeDebug> begin() { return internal::Cursor<EscapeDebug>(*this); }
    constexpr internal::Cursor<EscapeDebug>::Sentinel end() const { return {}; }

private:
    EscapeDefault inner_;
};

// ------------------------------------------------------------------ the escapes

constexpr EscapeUnicode escape_unicode(char_ c) { return EscapeUnicode(c); }

constexpr EscapeDefault escape_default(char_ c) {
    switch (c) {
        case U'\t': return EscapeDefault(EscapeDefaultState::backslash(U't'));
        case U'\r': return EscapeDefault(EscapeDefaultState::backslash(U'r'));
        case U'\n': return EscapeDefault(EscapeDefaultState::backslash(U'n'));
        case U'\\':
        case U'\'':
        case U'"': return EscapeDefault(EscapeDefaultState::backslash(c));
        default:
            if (c >= 0x20 && c <= 0x7E) return EscapeDefault(EscapeDefaultState::char_itself(c));
            return EscapeDefault(EscapeDefaultState::unicode(c));
    }
}

// Whether c has the Grapheme_Extend property; none is below U+0300.
inline bool is_grapheme_extended(char_ c) {
    return static_cast<u32>(c) >= 0x300 && unicode::unicode_data::grapheme_extend::lookup(c);
}

// The three switches of the debug escape.
struct EscapeDebugExtArgs {
    bool escape_grapheme_extended;
    bool escape_single_quote;
    bool escape_double_quote;
};

inline constexpr EscapeDebugExtArgs ESCAPE_ALL{true, true, true};

// The state the debug escape gives c: the first matching rule of
//   \0 \t \r \n \\; " and ' when their switch is on; a grapheme extender
//   (when that switch is on) as \u{...}; a printable character as itself;
//   anything else as \u{...}.
inline EscapeDefaultState escape_debug_state(char_ c, EscapeDebugExtArgs args) {
    switch (c) {
        case U'\0': return EscapeDefaultState::backslash(U'0');
        case U'\t': return EscapeDefaultState::backslash(U't');
        case U'\r': return EscapeDefaultState::backslash(U'r');
        case U'\n': return EscapeDefaultState::backslash(U'n');
        case U'\\': return EscapeDefaultState::backslash(c);
        case U'"':
            if (args.escape_double_quote) return EscapeDefaultState::backslash(c);
            break;
        case U'\'':
            if (args.escape_single_quote) return EscapeDefaultState::backslash(c);
            break;
        default: break;
    }
    // No ASCII character is a grapheme extender: ASCII needs neither table.
    if (static_cast<u32>(c) < 0x7F) {
        if (c >= 0x20) return EscapeDefaultState::char_itself(c);
        return EscapeDefaultState::unicode(c);
    }
    if (args.escape_grapheme_extended && is_grapheme_extended(c)) return EscapeDefaultState::unicode(c);
    if (unicode::printable::is_printable(c)) return EscapeDefaultState::char_itself(c);
    return EscapeDefaultState::unicode(c);
}

inline EscapeDebug escape_debug_ext(char_ c, EscapeDebugExtArgs args) {
    return EscapeDebug(escape_debug_state(c, args));
}

inline EscapeDebug escape_debug(char_ c) { return escape_debug_ext(c, ESCAPE_ALL); }

// Renderers (core/char/escape.cpp).
ZEPH_EXPORT fmt::Result display_escape_unicode(const EscapeUnicode& e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result display_escape_default(const EscapeDefault& e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_escape_unicode(const EscapeUnicode& e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_escape_default(const EscapeDefault& e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_escape_debug(const EscapeDebug& e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_escape_unicode_state(EscapeUnicodeState state, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_escape_default_state(const EscapeDefaultState& state, fmt::Formatter& f);

}  // namespace core::character

namespace core::fmt {

// Display writes the characters not yet taken, without padding.
template <> struct Display<character::EscapeUnicode> {
    static Result fmt(const character::EscapeUnicode& e, Formatter& f) {
        return character::display_escape_unicode(e, f);
    }
};
template <> struct Display<character::EscapeDefault> {
    static Result fmt(const character::EscapeDefault& e, Formatter& f) {
        return character::display_escape_default(e, f);
    }
};
template <> struct Display<character::EscapeDebug> {
    static Result fmt(const character::EscapeDebug& e, Formatter& f) {
        return character::display_escape_default(e.inner(), f);
    }
};

// Debug shows the state: EscapeUnicode { c: 'é', state: Backslash, hex_digit_idx: 1 },
// EscapeDefault { state: Backslash('n') }, EscapeDebug(EscapeDefault { .. }).
template <> struct Debug<character::EscapeUnicode> {
    static Result fmt(const character::EscapeUnicode& e, Formatter& f) { return character::debug_escape_unicode(e, f); }
};
template <> struct Debug<character::EscapeDefault> {
    static Result fmt(const character::EscapeDefault& e, Formatter& f) { return character::debug_escape_default(e, f); }
};
template <> struct Debug<character::EscapeDebug> {
    static Result fmt(const character::EscapeDebug& e, Formatter& f) { return character::debug_escape_debug(e, f); }
};
template <> struct Debug<character::EscapeUnicodeState> {
    static Result fmt(character::EscapeUnicodeState s, Formatter& f) {
        return character::debug_escape_unicode_state(s, f);
    }
};
template <> struct Debug<character::EscapeDefaultState> {
    static Result fmt(const character::EscapeDefaultState& s, Formatter& f) {
        return character::debug_escape_default_state(s, f);
    }
};

}  // namespace core::fmt
