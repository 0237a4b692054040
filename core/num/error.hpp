// The errors of integer parsing and of narrowing integer conversions.
//
//     core::Result<u8, core::num::ParseIntError> r = core::num::from_str_radix<u8>("256", 10);
//     if (r.is_err() && r.unwrap_err_unchecked().kind() == core::num::IntErrorKind::PosOverflow) ...
//
//     auto b = core::num::try_from_int<u8>(300);   // Err(TryFromIntError)
//
// ParseIntError carries only its kind (one byte), never the position. Every
// error's Display form is its fixed text written through Formatter::pad, so
// width, alignment and precision apply; `description()` returns the same text.
// Debug forms: `ParseIntError { kind: PosOverflow }`, `TryFromIntError(())`;
// the kinds' are their names.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"

namespace core::convert {

// The error type of conversions that cannot fail: it has no values, so no
// object of it is ever made, and code holding one is unreachable.
class Infallible {
public:
    Infallible() = delete;
};

}  // namespace core::convert

namespace core::num::error {

// Why a text is not an integer of the requested type.
enum class IntErrorKind : u8 {
    Empty,         // the text is empty
    InvalidDigit,  // a byte is not a digit of the radix, or the text is a lone sign
    PosOverflow,   // the value exceeds the type's maximum
    NegOverflow,   // the value is below the type's minimum
    Zero,          // the value is zero but the type excludes zero
};

namespace internal {

inline constexpr Str INT_ERROR_TEXTS[] = {
    "cannot parse integer from empty string", "invalid digit found in string",
    "number too large to fit in target type", "number too small to fit in target type",
    "number would be zero for non-zero type",
};

inline constexpr Str INT_ERROR_KIND_NAMES[] = {"Empty", "InvalidDigit", "PosOverflow", "NegOverflow", "Zero"};

}  // namespace internal

class ParseIntError {
public:
    explicit constexpr ParseIntError(IntErrorKind kind) : kind_(kind) {}

    constexpr IntErrorKind kind() const { return kind_; }
    // The fixed text of the kind; also the Display form.
    constexpr Str description() const { return internal::INT_ERROR_TEXTS[static_cast<u8>(kind_)]; }

    friend constexpr bool operator==(ParseIntError a, ParseIntError b) { return a.kind_ == b.kind_; }

private:
    IntErrorKind kind_;
};

// A narrowing integer conversion would have lost information.
class TryFromIntError {
public:
    constexpr TryFromIntError() = default;
    // The error of a conversion that cannot fail converts to this one, so
    // that generic code can treat both kinds of conversion alike.
    constexpr TryFromIntError(convert::Infallible) { __builtin_unreachable(); }

    static constexpr Str description() { return "out of range integral type conversion attempted"; }

    friend constexpr bool operator==(TryFromIntError, TryFromIntError) { return true; }
};

}  // namespace core::num::error

namespace core::num {

using error::IntErrorKind;
using error::ParseIntError;
using error::TryFromIntError;

// The integer types that parsing and the checked conversions accept: the
// fixed-width types of core/base.hpp (isize and usize are i64 and u64).
template <class T>
concept Integer = __is_same(T, i8) || __is_same(T, u8) || __is_same(T, i16) || __is_same(T, u16) || __is_same(T, i32) ||
                  __is_same(T, u32) || __is_same(T, i64) || __is_same(T, u64) || __is_same(T, i128) ||
                  __is_same(T, u128);

// `value` as a To when To holds it exactly, else TryFromIntError.
template <Integer To, Integer From> constexpr Result<To, TryFromIntError> try_from_int(From value) {
    const To converted = static_cast<To>(value);
    // Converting back recovers the value and the sign agrees exactly when
    // nothing was lost (the sign test catches -1 -> u8 -> 255 style wraps).
    if (static_cast<From>(converted) != value || ((converted < To(0)) != (value < From(0))))
        return Err(TryFromIntError());
    return Ok(converted);
}

}  // namespace core::num

namespace core::fmt {

template <> struct Debug<::core::num::IntErrorKind> {
    static Result fmt(::core::num::IntErrorKind kind, Formatter& f) {
        return f.write_str(::core::num::error::internal::INT_ERROR_KIND_NAMES[static_cast<u8>(kind)]);
    }
};

template <> struct Display<::core::num::ParseIntError> {
    static Result fmt(::core::num::ParseIntError e, Formatter& f) { return f.pad(e.description()); }
};
template <> struct Debug<::core::num::ParseIntError> {
    static Result fmt(::core::num::ParseIntError e, Formatter& f) {
        return f.debug_struct_field1_finish("ParseIntError", "kind", e.kind());
    }
};

template <> struct Display<::core::num::TryFromIntError> {
    static Result fmt(::core::num::TryFromIntError, Formatter& f) {
        return f.pad(::core::num::TryFromIntError::description());
    }
};
template <> struct Debug<::core::num::TryFromIntError> {
    static Result fmt(::core::num::TryFromIntError, Formatter& f) {
        return f.debug_tuple_field1_finish("TryFromIntError", DebugValue(nullptr, &internal::debug_unit));
    }
};

}  // namespace core::fmt
