#include "core/num/flt2dec/strategy/table.hpp"

#include "core/num/flt2dec/strategy/internal.hpp"
#include "core/num/flt2dec/tables.hpp"

namespace core::num::flt2dec::strategy::table {

namespace {

using strategy::internal::POWERS;
using strategy::internal::put_eight;
using strategy::internal::put_pair;

// Margin, in units of 2^-64, around the fractions that matter (0 and, for
// v, one half): the rounded-up mantissa is less than 1 above 2^s * 10^-q,
// so x * t overshoots by less than x < 2^55 units of 2^-(s-e), which is at
// most one unit of 2^-64 for window shifts of 56 or more; truncating to 64
// fraction bits loses less than one more.
constexpr u64 MARGIN = 4;

// x * 2^e * 10^-q split at the point: 64 integral bits, the next 64 bits of
// the fraction, and whether the fraction is exactly zero. None when the
// scaling's error leaves the integral part (or, with `half`, the comparison
// of the fraction with one half) open.
struct Scaled {
    u64 integral;
    u64 fraction;
    bool is_integer;
};

ZEPH_ALWAYS_INLINE Option<Scaled> scale(u64 x, i32 e, i32 q, const Pow10x128& p, bool half) {
    // x * (hi * 2^64 + lo) as three 64-bit limbs.
    u128 low = static_cast<u128>(x) * p.lo;
    u128 high = static_cast<u128>(x) * p.hi;
    u64 l0 = static_cast<u64>(low);
    u128 mid = (low >> 64) + static_cast<u64>(high);
    u64 l1 = static_cast<u64>(mid);
    u64 l2 = static_cast<u64>(high >> 64) + static_cast<u64>(mid >> 64);
    // The point lies 64 + shift bits up, shift in [56, 63].
    u32 shift = static_cast<u32>(p.s - e - 64);
    u64 integral = (l2 << (64 - shift)) | (l1 >> shift);
    u64 fraction = (l1 << (64 - shift)) | (l0 >> shift);
    bool sticky = (l0 & ((u64{1} << shift) - 1)) != 0;
    if (q <= 0 && q >= -55) return Scaled{integral, fraction, fraction == 0 && !sticky};  // exact

    // Inexact scaling. The value is an integer (or half of one) only when
    // 10^q = 5^q * 2^q divides x * 2^e, that is for 0 < q <= 27 with 5^q
    // dividing x (x < 2^55 < 5^24; q > 0 needs e >= 7 > q); for q < -55 the
    // value has more than one fractional bit. Otherwise its fraction is
    // neither 0 nor 1/2, and only the margins can leave it open.
    if (ZEPH_UNLIKELY(fraction < MARGIN || fraction > ~u64{0} - MARGIN)) {
        if (q > 0 && q <= 27 && x % POWERS.five[q] == 0) return Scaled{(x / POWERS.five[q]) << (e - q), 0, true};
        return None;
    }
    if (half && ZEPH_UNLIKELY(fraction - ((u64{1} << 63) - MARGIN) < 2 * MARGIN)) return None;
    return Scaled{integral, fraction, false};
}

// The digits of 0 < x < 10^9 ending just before `end`.
ZEPH_ALWAYS_INLINE void put_small(u8* end, u32 x) {
    while (x >= 100) {
        end -= 2;
        put_pair(end, x % 100);
        x /= 100;
    }
    if (x >= 10)
        put_pair(end - 2, x);
    else
        end[-1] = static_cast<u8>('0' + x);
}

// The decimal digits of n > 0 at the start of out; returns their count.
ZEPH_ALWAYS_INLINE usize digits_of(u64 n, u8* out) {
    // t = floor(bits * log10 2) is floor(log10 n) or one more.
    usize bits = 64 - static_cast<usize>(__builtin_clzl(n));
    usize t = (bits * 1233) >> 12;
    usize len = t + 1 - (n < POWERS.ten[t]);
    if (n < POWERS.ten[8]) {
        put_small(out + len, static_cast<u32>(n));
        return len;
    }
    u64 high = n / POWERS.ten[8];
    put_eight(out + len - 8, static_cast<u32>(n - high * POWERS.ten[8]));
    if (high < POWERS.ten[8]) {
        put_small(out + len - 8, static_cast<u32>(high));
        return len;
    }
    u64 top = high / POWERS.ten[8];  // below 10^4
    put_eight(out + len - 16, static_cast<u32>(high - top * POWERS.ten[8]));
    put_small(out + len - 16, static_cast<u32>(top));
    return len;
}

ZEPH_ALWAYS_INLINE Option<Digits> shortest_opt_impl(const decoder::Decoded& d, Slice<u8> buf) {
    strategy::internal::check_shortest_input(d, buf);
    ZEPH_ASSERT(d.mant + d.plus < (u64{1} << 55));
    i32 e = d.exp;
    ZEPH_ASSERT(e >= -1076 && e <= 970);

    // q = floor(e * log10 2) - 1: one unit of 2^e scales to [10, 100).
    i32 q = ((e * 78913) >> 18) - 1;
    const Pow10x128& p = POW10_128[q - POW10_128_FIRST_Q];

    Option<Scaled> lo = scale(d.mant - d.minus, e, q, p, false);
    Option<Scaled> mid = scale(d.mant, e, q, p, true);
    Option<Scaled> hi = scale(d.mant + d.plus, e, q, p, false);
    if (ZEPH_UNLIKELY(lo.is_none() || mid.is_none() || hi.is_none())) return None;
    const Scaled& a = lo.unwrap_unchecked();
    const Scaled& b = mid.unwrap_unchecked();
    const Scaled& c = hi.unwrap_unchecked();

    // The integers in the interval are (below, top]: an end that is an
    // integer belongs to it only when the interval is inclusive.
    u64 top = c.integral - (c.is_integer && !d.inclusive ? 1 : 0);
    u64 below = a.integral - (a.is_integer && d.inclusive ? 1 : 0);

    // The answer is the multiple of the largest power 10^j that lies in
    // (below, top], the multiple nearest v (a tie upwards) when there are
    // several. Such a multiple exists exactly when top mod 10^j < width.
    // One unit of 2^e scales to [10, 100) and minus + plus is 2 or 3, so the
    // width is 18 to 301 units: j is at least 1, and from j = 3 on, where 10^j
    // exceeds the width, a multiple needs top mod 1000 < width and zeros in
    // top's digits 3 .. j-1; the only multiple is then top with those digits
    // cut, and it is the answer (the next one down is not above below). A
    // width outside those bounds would break the reasoning, so Dragon takes
    // it (it does not occur).
    const u64 width = top - below;
    if (ZEPH_UNLIKELY(width < 10 || width >= 1000)) return None;
    u64 n;
    usize j;
    const u64 thousands = top / 1000;
    if (top - thousands * 1000 < width) {
        // Cut as many trailing zeros as there are (at most 16 below 2^64 /
        // 1000), without branches: their counts vary at random.
        n = thousands;
        j = 3;
        auto strip = [&]<u64 P>(usize digits) {
            const u64 cut = n / P;
            const bool zeros = cut * P == n;
            n = zeros ? cut : n;
            j += zeros ? digits : 0;
        };
        strip.template operator()<100000000>(8);
        strip.template operator()<100000000>(8);
        strip.template operator()<10000>(4);
        strip.template operator()<100>(2);
        strip.template operator()<10>(1);
    } else {
        // One or two digits cut: v's integral part rounded at 10^j, half
        // up, kept inside. The divisors are constants, which the compiler
        // turns into multiplications.
        const bool two = top % 100 < width;
        const u64 t1 = top / 10, l1 = below / 10, n1 = b.integral / 10;
        const u64 t = two ? t1 / 10 : t1, l = two ? l1 / 10 : l1, m = two ? n1 / 10 : n1;
        const u64 unit = two ? 100 : 10;
        j = two ? 2 : 1;
        n = m + (b.integral - m * unit >= unit / 2);
        if (n > t) n = t;
        if (n <= l) n = l + 1;
    }

    usize len = digits_of(n, buf.data());
    return Some(Digits{Slice<const u8>(buf.data(), len), static_cast<i16>(static_cast<i32>(len + j) + q)});
}

}  // namespace

Option<Digits> internal::shortest_opt(const decoder::Decoded& d, Slice<u8> buf) { return shortest_opt_impl(d, buf); }

usize internal::write_digits(u64 n, u8* out) { return digits_of(n, out); }

Digits internal::shortest(const decoder::Decoded& d, Slice<u8> buf) {
    Option<Digits> r = shortest_opt_impl(d, buf);
    if (ZEPH_LIKELY(r.is_some())) return r.unwrap_unchecked();
    return dragon::internal::shortest(d, buf);
}

Option<Digits> format_shortest_opt(const decoder::Decoded& d, Slice<u8> buf) { return internal::shortest_opt(d, buf); }

Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf) { return internal::shortest(d, buf); }

}  // namespace core::num::flt2dec::strategy::table
