// The small fallible conversions beside integer parsing, and their errors:
// integers to characters and back, text to a character or a bool, a digit
// character to its value, and the error of a slice that does not fit an
// array.
//
//     auto c = core::character::convert::char_try_from_u32(0x1F600);  // Ok(U'😀')
//     auto b = core::character::u8_try_from_char(U'é');              // Ok(0xE9)
//     auto t = core::str::parse<bool>("true");                      // Ok(true)
//     auto d = core::character::to_digit(U'f', 16);                 // Some(15)
//
// The errors carry no data. Display writes each one's fixed text through
// Formatter::pad; `description()` returns the same text (ParseBoolError's
// is shorter, "failed to parse bool"; TryFromCharError has none). Debug
// forms: `CharTryFromError(())`, `ParseCharError { kind: EmptyString }`,
// `TryFromCharError(())`, `ParseBoolError`, `TryFromSliceError(())`.
//
// `to_digit` panics for a radix above 36 with
// "to_digit: radix is too high (maximum 36)".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "core/str/traits.hpp"

namespace core::character::convert {

// A 32-bit value that is not a Unicode scalar value (a surrogate, or above
// U+10FFFF) was converted to a character.
class CharTryFromError {
public:
    constexpr CharTryFromError() = default;
    static constexpr Str description() { return "converted integer out of range for `char`"; }
    friend constexpr bool operator==(CharTryFromError, CharTryFromError) { return true; }
};

enum class CharErrorKind : u8 { EmptyString, TooManyChars };

// A text that is not exactly one character was parsed as one.
class ParseCharError {
public:
    explicit constexpr ParseCharError(CharErrorKind kind) : kind_(kind) {}

    constexpr CharErrorKind kind() const { return kind_; }
    constexpr Str description() const {
        return kind_ == CharErrorKind::EmptyString ? Str("cannot parse char from empty string")
                                                   : Str("too many characters in string");
    }

    friend constexpr bool operator==(ParseCharError a, ParseCharError b) { return a.kind_ == b.kind_; }

private:
    CharErrorKind kind_;
};

// `value` as a character when it is below 0x110000 and outside the
// surrogates D800..DFFF.
constexpr Result<char_, CharTryFromError> char_try_from_u32(u32 value) {
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) return Err(CharTryFromError());
    return Ok(static_cast<char_>(value));
}

// The one character of `text` (valid UTF-8): EmptyString for "", TooManyChars
// when more follow.
ZEPH_EXPORT Result<char_, ParseCharError> char_from_str(Str text);

}  // namespace core::character::convert

namespace core::character {

using convert::CharErrorKind;
using convert::CharTryFromError;
using convert::ParseCharError;

// A character above U+00FF was converted to a byte.
class TryFromCharError {
public:
    constexpr TryFromCharError() = default;
    friend constexpr bool operator==(TryFromCharError, TryFromCharError) { return true; }
};

// The Display text of TryFromCharError (the error has no description).
inline constexpr Str TRY_FROM_CHAR_ERROR_TEXT = "unicode code point out of range";

// `c` as a byte when it is at most U+00FF (the byte of Latin-1).
constexpr Result<u8, TryFromCharError> u8_try_from_char(char_ c) {
    if (static_cast<u32>(c) > 0xFF) return Err(TryFromCharError());
    return Ok(static_cast<u8>(c));
}

// Raises the to_digit panic at `caller`.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void to_digit_panic(panic::LocationRef caller);

// The value of `c` as a digit of `radix`: '0'..'9' and then letters of either
// case, when below the radix; None otherwise. Panics for radix above 36.
constexpr Option<u32> to_digit(char_ c, u32 radix, std::source_location caller = std::source_location::current()) {
    if (ZEPH_UNLIKELY(radix > 36)) to_digit_panic(caller);
    u32 digit = static_cast<u32>(c) - '0';
    if (radix > 10 && digit >= 10) {
        // Setting bit 5 folds 'A'..'Z' onto 'a'..'z'; everything that is not
        // a letter lands outside 0..radix-11 (wrapping below 'a').
        digit = (static_cast<u32>(c) | 0x20) - 'a';
        if (digit >= radix - 10) return None;
        return digit + 10;
    }
    if (digit >= radix) return None;
    return digit;
}

}  // namespace core::character

namespace core::str::error {

// A text other than exactly "true" or "false" was parsed as a bool.
class ParseBoolError {
public:
    constexpr ParseBoolError() = default;
    static constexpr Str description() { return "failed to parse bool"; }
    friend constexpr bool operator==(ParseBoolError, ParseBoolError) { return true; }
};

// The Display text of ParseBoolError (its description is shorter).
inline constexpr Str PARSE_BOOL_ERROR_TEXT = "provided string was not `true` or `false`";

}  // namespace core::str::error

namespace core::str {

using error::ParseBoolError;

}  // namespace core::str

namespace core::array {

// A slice of the wrong length was converted to an array.
class TryFromSliceError {
public:
    constexpr TryFromSliceError() = default;
    static constexpr Str description() { return "could not convert slice to array"; }
    friend constexpr bool operator==(TryFromSliceError, TryFromSliceError) { return true; }
};

}  // namespace core::array

namespace core::str::traits {

template <> struct FromStr<char_> {
    using Err = ::core::character::ParseCharError;
    static Result<char_, Err> from_str(Str text) { return ::core::character::convert::char_from_str(text); }
};

template <> struct FromStr<bool> {
    using Err = ::core::str::ParseBoolError;
    static constexpr Result<bool, Err> from_str(Str text) {
        if (text == Str("true")) return ::core::Ok(true);
        if (text == Str("false")) return ::core::Ok(false);
        return ::core::Err(Err());
    }
};

}  // namespace core::str::traits

namespace core::fmt {

namespace internal {

// The Debug form of an error that holds only the unit value: Name(()).
inline Result debug_unit_tuple(Str name, Formatter& f) {
    return f.debug_tuple_field1_finish(name, DebugValue(nullptr, &debug_unit));
}

}  // namespace internal

template <> struct Display<::core::character::CharTryFromError> {
    static Result fmt(::core::character::CharTryFromError, Formatter& f) {
        return f.pad(::core::character::CharTryFromError::description());
    }
};
template <> struct Debug<::core::character::CharTryFromError> {
    static Result fmt(::core::character::CharTryFromError, Formatter& f) {
        return internal::debug_unit_tuple("CharTryFromError", f);
    }
};

template <> struct Display<::core::character::ParseCharError> {
    static Result fmt(::core::character::ParseCharError e, Formatter& f) { return f.pad(e.description()); }
};
template <> struct Debug<::core::character::CharErrorKind> {
    static Result fmt(::core::character::CharErrorKind kind, Formatter& f) {
        return f.write_str(kind == ::core::character::CharErrorKind::EmptyString ? Str("EmptyString")
                                                                                 : Str("TooManyChars"));
    }
};
template <> struct Debug<::core::character::ParseCharError> {
    static Result fmt(::core::character::ParseCharError e, Formatter& f) {
        return f.debug_struct_field1_finish("ParseCharError", "kind", e.kind());
    }
};

template <> struct Display<::core::character::TryFromCharError> {
    static Result fmt(::core::character::TryFromCharError, Formatter& f) {
        return f.pad(::core::character::TRY_FROM_CHAR_ERROR_TEXT);
    }
};
template <> struct Debug<::core::character::TryFromCharError> {
    static Result fmt(::core::character::TryFromCharError, Formatter& f) {
        return internal::debug_unit_tuple("TryFromCharError", f);
    }
};

template <> struct Display<::core::str::ParseBoolError> {
    static Result fmt(::core::str::ParseBoolError, Formatter& f) {
        return f.pad(::core::str::error::PARSE_BOOL_ERROR_TEXT);
    }
};
template <> struct Debug<::core::str::ParseBoolError> {
    static Result fmt(::core::str::ParseBoolError, Formatter& f) { return f.write_str("ParseBoolError"); }
};

template <> struct Display<::core::array::TryFromSliceError> {
    static Result fmt(::core::array::TryFromSliceError, Formatter& f) {
        return f.pad(::core::array::TryFromSliceError::description());
    }
};
template <> struct Debug<::core::array::TryFromSliceError> {
    static Result fmt(::core::array::TryFromSliceError, Formatter& f) {
        return internal::debug_unit_tuple("TryFromSliceError", f);
    }
};

}  // namespace core::fmt
