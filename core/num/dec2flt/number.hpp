// Number: what the scanner read, mantissa x 10^exponent, and Clinger's exact
// fast path for the numbers whose mantissa and power of ten are both exact
// in the float type.
#pragma once

#include "core/base.hpp"
#include "core/num/dec2flt/float.hpp"
#include "core/option/option.hpp"

namespace core::num::dec2flt::number {

namespace internal {
inline constexpr u64 INT_POW10[16] = {
    1,         10,         100,         1000,         10000,         100000,         1000000,         10000000,
    100000000, 1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000};
}  // namespace internal

struct Number {
    i64 exponent;
    u64 mantissa;
    bool negative;
    // More than 19 significant digits were present: the mantissa holds the
    // first 19 and the value lies between mantissa and mantissa + 1 (scaled).
    bool many_digits;

    friend constexpr bool operator==(const Number& a, const Number& b) {
        return a.exponent == b.exponent && a.mantissa == b.mantissa && a.negative == b.negative &&
               a.many_digits == b.many_digits;
    }

    template <class F> constexpr bool is_fast_path() const {
        using R = float_::RawFloat<F>;
        return R::MIN_EXPONENT_FAST_PATH <= exponent && exponent <= R::MAX_EXPONENT_DISGUISED_FAST_PATH &&
               mantissa <= R::MAX_MANTISSA_FAST_PATH && !many_digits;
    }

    // The value when one correctly rounded multiplication or division of
    // exact operands gives it, else None. The sign is applied.
    template <class F> constexpr Option<F> try_fast_path() const {
        using R = float_::RawFloat<F>;
        if (!is_fast_path<F>()) return None;
        F value;
        if (exponent <= R::MAX_EXPONENT_FAST_PATH) {
            // Exact: the mantissa fits the significand.
            value = R::from_u64(mantissa);
            if (exponent < 0) {
                value = value / R::pow10_fast_path(static_cast<usize>(-exponent));
            } else {
                value = value * R::pow10_fast_path(static_cast<usize>(exponent));
            }
        } else {
            // A "disguised" fast path: 123e25 is 12300000e20, exact as long
            // as the scaled mantissa still fits the significand.
            u64 shift = static_cast<u64>(exponent - R::MAX_EXPONENT_FAST_PATH);
            u64 scaled;
            if (__builtin_mul_overflow(mantissa, internal::INT_POW10[shift & 15], &scaled)) return None;
            if (scaled > R::MAX_MANTISSA_FAST_PATH) return None;
            value = R::from_u64(scaled) * R::pow10_fast_path(static_cast<usize>(R::MAX_EXPONENT_FAST_PATH));
        }
        if (negative) value = -value;
        return value;
    }
};

}  // namespace core::num::dec2flt::number
