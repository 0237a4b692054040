// The Eisel-Lemire step: w x 10^q rounded to a float from one or two 64 x 64
// bit multiplications by a 128-bit approximation of 5^q.
//
// compute_float gives the correctly rounded BiasedFp, or one with a negative
// exponent when the truncated product cannot decide the rounding (then the
// caller takes the slow path).
#pragma once

#include "core/base.hpp"
#include "core/num/dec2flt/common.hpp"
#include "core/num/dec2flt/float.hpp"
#include "core/num/dec2flt/table.hpp"

namespace core::num::dec2flt::lemire {

using common::BiasedFp;

// floor(q x log2(10)) + 63 for |q| < 1500 or so: the binary exponent of 10^q,
// plus 63.
constexpr i32 power(i32 q) { return ((q * (152170 + 65536)) >> 16) + 63; }

struct Product {
    u64 lo;
    u64 hi;
};

inline Product full_multiplication(u64 a, u64 b) {
    u128 r = static_cast<u128>(a) * b;
    return Product{static_cast<u64>(r), static_cast<u64>(r >> 64)};
}

// The top 128 bits of w x 5^q, where w is normalised (bit 63 set) and q lies
// in the table's range. Only the bits that can decide a result of
// `precision` significant bits are made exact: the second multiplication
// runs only when the bits below them in the high word are all ones, and so
// could still change through a carry from below.
ZEPH_ALWAYS_INLINE Product compute_product_approx(i64 q, u64 w, usize precision) {
    u64 mask = precision < 64 ? ~u64{0} >> precision : ~u64{0};
    const u64* entry = table::POWER_OF_FIVE_128[q - table::SMALLEST_POWER_OF_FIVE];
    Product first = full_multiplication(w, entry[0]);
    if ((first.hi & mask) == mask) {
        Product second = full_multiplication(w, entry[1]);
        first.lo += second.hi;
        if (second.hi > first.lo) ++first.hi;
    }
    return first;
}

// The float nearest to w x 10^q, rounded to nearest with ties to even; `e`
// is negative when the approximation could not decide.
template <class F> ZEPH_ALWAYS_INLINE BiasedFp compute_float(i64 q, u64 w) {
    using R = float_::RawFloat<F>;
    constexpr i32 BITS = R::MANTISSA_EXPLICIT_BITS;
    const BiasedFp fp_zero = BiasedFp::zero_pow2(0);
    const BiasedFp fp_inf = BiasedFp::zero_pow2(R::INFINITE_POWER);
    const BiasedFp fp_error = BiasedFp::zero_pow2(-1);

    if (w == 0 || q < R::SMALLEST_POWER_OF_TEN) return fp_zero;
    if (q > R::LARGEST_POWER_OF_TEN) return fp_inf;

    i32 lz = __builtin_clzll(w);
    w <<= lz;
    Product product = compute_product_approx(q, w, BITS + 3);
    // All ones below the decisive bits even after the correction: the true
    // product may lie on either side of a rounding boundary. Within
    // -27 <= q <= 55 the table entries are exact enough that this never
    // misleads.
    if (product.lo == ~u64{0} && (q < -27 || q > 55)) return fp_error;

    // The product has its top bit at 127 or 126; keep BITS + 2 bits (the
    // significand with its implicit bit, and one rounding bit).
    i32 upperbit = static_cast<i32>(product.hi >> 63);
    i32 shift = upperbit + 64 - BITS - 3;
    u64 mantissa = product.hi >> shift;
    i32 power2 = power(static_cast<i32>(q)) + upperbit - lz - R::MINIMUM_EXPONENT;

    if (power2 <= 0) {
        // Subnormal (or zero): shift to the fixed exponent of subnormals,
        // then round half up. Exact ties cannot occur this far down.
        if (-power2 + 1 >= 64) return fp_zero;
        mantissa >>= -power2 + 1;
        mantissa += mantissa & 1;
        mantissa >>= 1;
        // Rounding may carry into the smallest normal exponent.
        power2 = mantissa >= (u64{1} << BITS) ? 1 : 0;
        return BiasedFp{mantissa, power2};
    }

    // An exact tie (nothing below the rounding bit, and the significand
    // even) must round down to even; everything else rounds half up. Exact
    // ties need 5^|q| to be small, hence the exponent range.
    if (product.lo <= 1 && q >= R::MIN_EXPONENT_ROUND_TO_EVEN && q <= R::MAX_EXPONENT_ROUND_TO_EVEN &&
        (mantissa & 3) == 1 && (mantissa << shift) == product.hi) {
        mantissa &= ~u64{1};
    }
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (u64{2} << BITS)) {
        // Rounding carried out of the significand.
        mantissa = u64{1} << BITS;
        ++power2;
    }
    mantissa &= ~(u64{1} << BITS);
    if (power2 >= R::INFINITE_POWER) return fp_inf;
    return BiasedFp{mantissa, power2};
}

}  // namespace core::num::dec2flt::lemire
