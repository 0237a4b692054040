// Decimal text to the nearest f32 or f64, rounded to nearest with ties to
// even.
//
//     core::Result<f64, ParseFloatError> r = core::str::parse<f64>("2.5e-3");
//     // the same as core::num::dec2flt::dec2flt<f64>("2.5e-3")
//     if (r.is_ok()) use(r.unwrap_unchecked());
//
// Accepted: an optional "+" or "-", then digits with an optional point and
// fraction (at least one digit in all) and an optional exponent ("e" or "E",
// optional sign, at least one digit); or "nan", "inf", "infinity" in any
// case. Nothing else: no spaces, no hexadecimal, no digit separators.
// Values beyond the type's range are not errors: they round to infinity or
// to zero, keeping the sign. Parsing never allocates.
//
// ParseFloatError's kind is Empty for "" and Invalid for everything else
// that fails. Its Display form goes through Formatter::pad, so width and
// alignment apply; its Debug form is "ParseFloatError { kind: Invalid }".
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "core/str/traits.hpp"

namespace core::num::dec2flt {

enum class FloatErrorKind : u8 { Empty, Invalid };

class ParseFloatError {
public:
    explicit constexpr ParseFloatError(FloatErrorKind kind) : kind_(kind) {}

    constexpr FloatErrorKind kind() const { return kind_; }
    // The fixed text of the error; also its Display form.
    constexpr Str description() const {
        return kind_ == FloatErrorKind::Empty ? Str("cannot parse float from empty string")
                                              : Str("invalid float literal");
    }

    friend constexpr bool operator==(ParseFloatError a, ParseFloatError b) { return a.kind_ == b.kind_; }

private:
    FloatErrorKind kind_;
};

constexpr ParseFloatError pfe_empty() { return ParseFloatError(FloatErrorKind::Empty); }
constexpr ParseFloatError pfe_invalid() { return ParseFloatError(FloatErrorKind::Invalid); }

// The nearest F (f32 or f64) to the decimal text `s`, or why `s` is not one.
template <class F> ZEPH_EXPORT Result<F, ParseFloatError> dec2flt(Str s);

extern template Result<f32, ParseFloatError> dec2flt<f32>(Str s);
extern template Result<f64, ParseFloatError> dec2flt<f64>(Str s);

ZEPH_EXPORT ::core::fmt::Result debug_parse_float_error(ParseFloatError e, ::core::fmt::Formatter& f);

}  // namespace core::num::dec2flt

namespace core::str::traits {

template <> struct FromStr<f32> {
    using Err = ::core::num::dec2flt::ParseFloatError;
    static Result<f32, Err> from_str(Str text) { return ::core::num::dec2flt::dec2flt<f32>(text); }
};

template <> struct FromStr<f64> {
    using Err = ::core::num::dec2flt::ParseFloatError;
    static Result<f64, Err> from_str(Str text) { return ::core::num::dec2flt::dec2flt<f64>(text); }
};

}  // namespace core::str::traits

namespace core::fmt {

template <> struct Display<::core::num::dec2flt::ParseFloatError> {
    static Result fmt(::core::num::dec2flt::ParseFloatError e, Formatter& f) { return f.pad(e.description()); }
};

template <> struct Debug<::core::num::dec2flt::ParseFloatError> {
    static Result fmt(::core::num::dec2flt::ParseFloatError e, Formatter& f) {
        return ::core::num::dec2flt::debug_parse_float_error(e, f);
    }
};

template <> struct Debug<::core::num::dec2flt::FloatErrorKind> {
    static Result fmt(::core::num::dec2flt::FloatErrorKind kind, Formatter& f) {
        return f.write_str(kind == ::core::num::dec2flt::FloatErrorKind::Empty ? Str("Empty") : Str("Invalid"));
    }
};

}  // namespace core::fmt
