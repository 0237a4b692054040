// Float formatting: Display, Debug, LowerExp and UpperExp of f32 (`float`)
// and f64 (`double`).
//
//   Display    without precision: the shortest digits that read back to the
//              same value, in fixed notation (0.1 is "0.1", 1e21 is 22
//              digits); with precision p: exactly p fractional digits,
//              rounded half to even on the exact binary value.
//   Debug      as Display, but always with a fractional digit ("1.0"), and in
//              scientific notation for magnitudes below 1e-4 (zero aside) or
//              from 1e16 on; with precision, as Display.
//   LowerExp   scientific notation, "1.2345e3", "1e-7"; with precision p,
//   UpperExp   p + 1 significant digits; UpperExp writes E.
//
// NaN prints as "NaN" and never gets a sign; infinities print as "inf" with
// their sign; -0.0 prints as "-0". The `+` flag adds "+" to non-negative
// values. Width, fill, alignment (default right) and the `0` flag apply as
// for integers. Traps: in exact mode a tie with no digit kept rounds up, so
// 0.5 with precision 0 prints "1" (C's printf gives "0"); precision counts
// fractional digits in Display and Debug, but significant digits after the
// first in the scientific forms. Nothing allocates.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"

namespace core::fmt::float_ {

ZEPH_EXPORT Result fmt_display(f64 value, Formatter& f);
ZEPH_EXPORT Result fmt_display(f32 value, Formatter& f);
ZEPH_EXPORT Result fmt_debug(f64 value, Formatter& f);
ZEPH_EXPORT Result fmt_debug(f32 value, Formatter& f);
ZEPH_EXPORT Result fmt_lower_exp(f64 value, Formatter& f);
ZEPH_EXPORT Result fmt_lower_exp(f32 value, Formatter& f);
ZEPH_EXPORT Result fmt_upper_exp(f64 value, Formatter& f);
ZEPH_EXPORT Result fmt_upper_exp(f32 value, Formatter& f);

}  // namespace core::fmt::float_

namespace core::fmt {

#define ZEPH_FMT_FLOAT_IMPL(T)                                                       \
    template <> struct Display<T> {                                                  \
        static Result fmt(T v, Formatter& f) { return float_::fmt_display(v, f); }   \
    };                                                                               \
    template <> struct Debug<T> {                                                    \
        static Result fmt(T v, Formatter& f) { return float_::fmt_debug(v, f); }     \
    };                                                                               \
    template <> struct LowerExp<T> {                                                 \
        static Result fmt(T v, Formatter& f) { return float_::fmt_lower_exp(v, f); } \
    };                                                                               \
    template <> struct UpperExp<T> {                                                 \
        static Result fmt(T v, Formatter& f) { return float_::fmt_upper_exp(v, f); } \
    };
ZEPH_FMT_FLOAT_IMPL(f32)
ZEPH_FMT_FLOAT_IMPL(f64)
#undef ZEPH_FMT_FLOAT_IMPL

}  // namespace core::fmt
