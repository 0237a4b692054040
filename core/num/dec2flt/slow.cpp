#include "core/num/dec2flt/slow.hpp"

#include "core/num/dec2flt/decimal.hpp"
#include "core/num/dec2flt/float.hpp"

namespace core::num::dec2flt::slow {

using common::BiasedFp;
using decimal::Decimal;

namespace {

constexpr usize MAX_SHIFT = 60;
// POWERS[n]: a shift by which a decimal with n integer digits can be divided
// (or one with n leading fractional zeros multiplied) and stay on the same
// side of 1; 2^POWERS[n] <= 10^n.
constexpr usize NUM_POWERS = 19;
constexpr u8 POWERS[NUM_POWERS] = {0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};

constexpr usize get_shift(usize n) { return n < NUM_POWERS ? POWERS[n] : MAX_SHIFT; }

}  // namespace

template <class F> BiasedFp parse_long_mantissa(common::AsciiStr s) {
    using R = float_::RawFloat<F>;
    const BiasedFp fp_zero = BiasedFp::zero_pow2(0);
    const BiasedFp fp_inf = BiasedFp::zero_pow2(R::INFINITE_POWER);

    Decimal d = decimal::parse_decimal(s);
    // 0.1 x 10^310 overflows every float type; 10^-324 is below half the
    // smallest subnormal of each.
    if (d.num_digits == 0 || d.decimal_point < -324) return fp_zero;
    if (d.decimal_point >= 310) return fp_inf;

    // Scale by powers of two into [1/2, 1), counting them in exp2.
    i32 exp2 = 0;
    while (d.decimal_point > 0) {
        usize shift = get_shift(static_cast<usize>(d.decimal_point));
        d.right_shift(shift);
        if (d.decimal_point < -Decimal::DECIMAL_POINT_RANGE) return fp_zero;
        exp2 += static_cast<i32>(shift);
    }
    while (d.decimal_point <= 0) {
        usize shift;
        if (d.decimal_point == 0) {
            u8 digit = d.digits[0];
            if (digit >= 5) break;
            shift = digit < 2 ? 2 : 1;  // [0.1, 0.2) x 4 or [0.2, 0.5) x 2
        } else {
            shift = get_shift(static_cast<usize>(-d.decimal_point));
        }
        d.left_shift(shift);
        if (d.decimal_point > Decimal::DECIMAL_POINT_RANGE) return fp_inf;
        exp2 -= static_cast<i32>(shift);
    }
    // The value is d x 2^exp2 with d in [1/2, 1): the float's significand
    // lies in [1, 2).
    exp2 -= 1;
    // Below the smallest normal exponent: subnormal, shift it into place.
    while (R::MINIMUM_EXPONENT + 1 > exp2) {
        usize n = static_cast<usize>((R::MINIMUM_EXPONENT + 1) - exp2);
        if (n > MAX_SHIFT) n = MAX_SHIFT;
        d.right_shift(n);
        exp2 += static_cast<i32>(n);
    }
    if (exp2 - R::MINIMUM_EXPONENT >= R::INFINITE_POWER) return fp_inf;

    // Bring the implicit bit to the units and round off the rest.
    d.left_shift(static_cast<usize>(R::MANTISSA_EXPLICIT_BITS + 1));
    u64 mantissa = d.round();
    if (mantissa >= (u64{1} << (R::MANTISSA_EXPLICIT_BITS + 1))) {
        // Rounding carried into the next power of two: one bit less.
        d.right_shift(1);
        exp2 += 1;
        mantissa = d.round();
        if (exp2 - R::MINIMUM_EXPONENT >= R::INFINITE_POWER) return fp_inf;
    }
    i32 power2 = exp2 - R::MINIMUM_EXPONENT;
    if (mantissa < (u64{1} << R::MANTISSA_EXPLICIT_BITS)) --power2;  // subnormal
    mantissa &= (u64{1} << R::MANTISSA_EXPLICIT_BITS) - 1;
    return BiasedFp{mantissa, power2};
}

template BiasedFp parse_long_mantissa<f32>(common::AsciiStr s);
template BiasedFp parse_long_mantissa<f64>(common::AsciiStr s);

}  // namespace core::num::dec2flt::slow
