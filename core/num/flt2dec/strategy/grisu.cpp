#include "core/num/flt2dec/strategy/grisu.hpp"

#include "core/num/flt2dec/strategy/internal.hpp"

namespace core::num::flt2dec::strategy::grisu {

using diy_float::Fp;

namespace {

// x / 10^k for a 32-bit x, by multiplying with ceil(2^64 / 10^k): the error
// of the reciprocal times x stays below 2^-32 < 10^-k, too little to move the
// quotient past an integer. A multiplication costs a fraction of a division.
constexpr u64 reciprocal(u32 d) { return ~u64{0} / d + 1; }
constexpr u64 RECIPROCAL_POW10[10] = {
    0,  // 10^0: the quotient is x itself
    reciprocal(10),
    reciprocal(100),
    reciprocal(1000),
    reciprocal(10000),
    reciprocal(100000),
    reciprocal(1000000),
    reciprocal(10000000),
    reciprocal(100000000),
    reciprocal(1000000000),
};
constexpr u32 POW10_U32[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// How many fractional digits exact mode can produce for the shift e: the
// n-th is emitted while 10^(n-1) < 2^(e-1).
struct FractionalDigits {
    u8 n[65];
    constexpr FractionalDigits() : n() {
        for (u32 e = 1; e <= 64; ++e) {
            u64 limit = u64{1} << (e - 1);
            u64 p = 1;  // 10^(count)
            u8 count = 0;
            while (p < limit) {
                ++count;
                if (p > ~u64{0} / 10) break;
                p *= 10;
            }
            n[e] = count;
        }
    }
};
constexpr FractionalDigits FRACTIONAL_DIGITS;

ZEPH_ALWAYS_INLINE u32 div_pow10(u32 x, u32 k) {
    if (k == 0) return x;
    return static_cast<u32>((static_cast<u128>(x) * RECIPROCAL_POW10[k]) >> 64);
}

// Shortest mode's last step. Every quantity is scaled by the same implicit
// factor:
//   remainder = plus1 - w, for the candidate w that the digits give
//   threshold = plus1 - minus1
//   plus1v    = plus1 - v
//   ten_kappa = the unit of the last digit
//   ulp       = the error unit of the scaled values
// Lowers the last digit while the next lower candidate stays inside the
// widened interval and is closer to v + 1 ulp. Fails when v - 1 ulp would
// have chosen another candidate, or when the result is not safely inside the
// interval (2 ulp inside either end of the widened one).
Option<Digits> round_and_weed(Slice<u8> buf, i16 exp, u64 remainder, u64 threshold, u64 plus1v, u64 ten_kappa,
                              u64 ulp) {
    u64 plus1v_down = plus1v + ulp;  // plus1 - (v - 1 ulp)
    u64 plus1v_up = plus1v - ulp;    // plus1 - (v + 1 ulp)

    // plus1w = plus1 - w grows by ten_kappa as the last digit goes down. Stop
    // when w <= v + 1 ulp, when the next candidate would fall below minus1,
    // or when it would be no closer to v + 1 ulp. Each test is ordered so
    // that nothing overflows.
    u64 plus1w = remainder;
    u8& last = buf.data()[buf.len() - 1];
    while (plus1w < plus1v_up && threshold - plus1w >= ten_kappa &&
           (plus1w + ten_kappa < plus1v_up || plus1v_up - plus1w >= plus1w + ten_kappa - plus1v_up)) {
        --last;
        plus1w += ten_kappa;
    }

    // The same walk for v - 1 ulp must not want to go further.
    if (plus1w < plus1v_down && threshold - plus1w >= ten_kappa &&
        (plus1w + ten_kappa < plus1v_down || plus1v_down - plus1w >= plus1w + ten_kappa - plus1v_down))
        return None;

    // Accept only candidates between minus0 and plus0, 2 ulp inside the
    // widened ends.
    if (2 * ulp <= plus1w && plus1w <= threshold - 4 * ulp)
        return Some(Digits{Slice<const u8>(buf.data(), buf.len()), exp});
    return None;
}

// Exact mode's rounding check, on the first len digits of buf, their
// remainder and the unit of the last digit (scaled alike), and the error
// `ulp`: keeps or rounds up the digits when every value within 1 ulp of v
// agrees, else fails.
Option<Digits> possibly_round(Slice<u8> buf, usize len, i16 exp, i16 limit, u64 remainder, u64 ten_kappa, u64 ulp) {
    // The error spans a whole unit, or half a unit already allows two
    // roundings.
    if (ulp >= ten_kappa) return None;
    if (ten_kappa - ulp <= ulp) return None;

    // remainder + ulp < ten_kappa / 2: v + 1 ulp still rounds down.
    if (ten_kappa - remainder > remainder && ten_kappa - 2 * remainder >= 2 * ulp)
        return Some(Digits{Slice<const u8>(buf.data(), len), exp});

    // remainder - ulp >= ten_kappa / 2: v - 1 ulp already rounds up.
    if (remainder > ulp && ten_kappa - (remainder - ulp) <= remainder - ulp) {
        Option<u8> carry = round_up(buf.sub_unchecked(0, len));
        if (carry.is_some()) {
            // A carry out of the first digit raises the exponent; a fixed
            // last position then gains a digit.
            ++exp;
            if (exp > limit && len < buf.len()) buf.data()[len++] = carry.unwrap_unchecked();
        }
        return Some(Digits{Slice<const u8>(buf.data(), len), exp});
    }
    // Some values within 1 ulp round down and others up (ties included).
    return None;
}

ZEPH_ALWAYS_INLINE Option<Digits> shortest_opt_impl(const decoder::Decoded& d, Slice<u8> buf) {
    strategy::internal::check_shortest_input(d, buf);
    // Three bits of headroom for the error analysis.
    ZEPH_ASSERT(d.mant + d.plus < (u64{1} << 61));

    // The interval ends and v, normalised to one exponent.
    Fp plus = Fp{d.mant + d.plus, d.exp}.normalize();
    Fp minus = Fp{d.mant - d.minus, d.exp}.normalize_to(plus.e);
    Fp v = Fp{d.mant, d.exp}.normalize_to(plus.e);

    // Scale by 10^minusk so that plus lies in [2^(62+ALPHA), 2^(64+GAMMA)).
    CachedPower cached = cached_power(static_cast<i16>(ALPHA - plus.e - 64), static_cast<i16>(GAMMA - plus.e - 64));
    i16 minusk = cached.k;
    plus = plus.mul(cached.fp);
    minus = minus.mul(cached.fp);
    v = v.mul(cached.fp);

    // Each product is within 1 ulp of the truth: generate digits in the
    // interval widened by 1 ulp on both sides (minus1, plus1), and accept
    // only results inside the interval narrowed by 1 ulp.
    u64 plus1 = plus.f + 1;
    u64 minus1 = minus.f - 1;
    u32 e = static_cast<u32>(-plus.e);
    u64 frac_mask = (u64{1} << e) - 1;

    u32 plus1int = static_cast<u32>(plus1 >> e);
    u64 plus1frac = plus1 & frac_mask;

    Pow10 max = max_pow10_no_more_than(plus1int);
    i16 exp = static_cast<i16>(max.k - minusk + 1);

    // The first kappa with plus1 mod 10^kappa < plus1 - minus1 gives the
    // shortest digits in the widened interval (the truncation of plus1).
    u64 delta1 = plus1 - minus1;
    u64 delta1frac = delta1 & frac_mask;

    u8* out = buf.data();
    usize i = 0;

    // Integral digits.
    u32 kappa = max.k;
    u32 remainder = plus1int;
    for (;;) {
        u32 ten_kappa = POW10_U32[kappa];
        u32 q = div_pow10(remainder, kappa);
        u32 r = remainder - q * ten_kappa;
        out[i++] = static_cast<u8>('0' + q);

        u64 plus1rem = (static_cast<u64>(r) << e) + plus1frac;  // (plus1 mod 10^kappa) * 2^e
        if (plus1rem < delta1)
            return round_and_weed(buf.sub_unchecked(0, i), exp, plus1rem, delta1, plus1 - v.f,
                                  static_cast<u64>(ten_kappa) << e, 1);
        if (kappa == 0) break;
        --kappa;
        remainder = r;
    }

    // Fractional digits, by multiplication: the remainder, the threshold and
    // the error unit all grow tenfold per digit.
    u64 fremainder = plus1frac;
    u64 threshold = delta1frac;
    u64 ulp = 1;
    for (;;) {
        fremainder *= 10;  // below 2^e * 10 <= 2^64
        threshold *= 10;
        ulp *= 10;
        u64 q = fremainder >> e;
        u64 r = fremainder & frac_mask;
        out[i++] = static_cast<u8>('0' + q);
        if (r < threshold)
            return round_and_weed(buf.sub_unchecked(0, i), exp, r, threshold, (plus1 - v.f) * ulp, u64{1} << e, ulp);
        fremainder = r;
    }
}

ZEPH_ALWAYS_INLINE Option<Digits> exact_opt_impl(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    ZEPH_ASSERT(d.mant > 0);
    ZEPH_ASSERT(d.mant < (u64{1} << 61));
    ZEPH_ASSERT(!buf.is_empty());

    Fp v = Fp{d.mant, d.exp}.normalize();
    CachedPower cached = cached_power(static_cast<i16>(ALPHA - v.e - 64), static_cast<i16>(GAMMA - v.e - 64));
    i16 minusk = cached.k;
    v = v.mul(cached.fp);

    u32 e = static_cast<u32>(-v.e);
    u64 frac_mask = (u64{1} << e) - 1;
    u32 vint = static_cast<u32>(v.f >> e);
    u64 vfrac = v.f & frac_mask;

    // The error of v.f: the cached power is within half a unit of 10^minusk
    // and the product is rounded, so v.f is within 1 of the true value. All
    // quantities below are in units of v.f (times 10^n after n fractional
    // digits, as is err).
    u64 err = 1;

    Pow10 max = max_pow10_no_more_than(vint);
    i16 exp = static_cast<i16>(max.k - minusk + 1);

    if (exp <= limit) {
        // No digit at all: only rounding up can make one. Its unit,
        // 10^(max_kappa+1) scaled, can overflow 64 bits, so the remainder (all
        // of v.f) and the unit are divided by 10; the truncating division
        // adds below 1 to the error err / 10, hence 2 * err.
        return possibly_round(buf, 0, exp, limit, v.f / 10, static_cast<u64>(max.pow) << e, 2 * err);
    }
    // Digits down to the weight 10^limit, at most the buffer's length.
    usize len = buf.len();
    i32 room = static_cast<i32>(exp) - limit;
    if (static_cast<usize>(room) < len) len = static_cast<usize>(room);
    // The fractional loop below gives up once err reaches 2^(e-1), after
    // FRACTIONAL_DIGITS[e] digits: when more are needed, give up now.
    if (len > max.k + 1u + FRACTIONAL_DIGITS.n[e]) return None;

    u8* out = buf.data();
    usize i = 0;

    // Integral digits; the error is all in the fraction, so no check here.
    u32 kappa = max.k;
    u32 remainder = vint;
    for (;;) {
        u32 ten_kappa = POW10_U32[kappa];
        u32 q = div_pow10(remainder, kappa);
        u32 r = remainder - q * ten_kappa;
        out[i++] = static_cast<u8>('0' + q);
        if (i == len) {
            u64 vrem = (static_cast<u64>(r) << e) + vfrac;  // (v mod 10^kappa) * 2^e
            return possibly_round(buf, len, exp, limit, vrem, static_cast<u64>(ten_kappa) << e, err);
        }
        if (kappa == 0) break;
        --kappa;
        remainder = r;
    }

    // Fractional digits while the error stays below half the unit of the
    // digits' position (2^e, scaled); beyond that the rounding check cannot
    // succeed.
    u64 fremainder = vfrac;
    u64 maxerr = u64{1} << (e - 1);
    while (err < maxerr) {
        fremainder *= 10;  // below 2^e * 10 <= 2^64
        err *= 10;         // below 2^e * 5
        u64 q = fremainder >> e;
        u64 r = fremainder & frac_mask;
        out[i++] = static_cast<u8>('0' + q);
        if (i == len) return possibly_round(buf, len, exp, limit, r, u64{1} << e, err);
        fremainder = r;
    }
    return None;
}

}  // namespace

Option<Digits> internal::shortest_opt(const decoder::Decoded& d, Slice<u8> buf) { return shortest_opt_impl(d, buf); }

Option<Digits> internal::exact_opt(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    return exact_opt_impl(d, buf, limit);
}

Digits internal::shortest(const decoder::Decoded& d, Slice<u8> buf) {
    Option<Digits> r = shortest_opt_impl(d, buf);
    if (ZEPH_LIKELY(r.is_some())) return r.unwrap_unchecked();
    return dragon::internal::shortest(d, buf);
}

Digits internal::exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    Option<Digits> r = exact_opt_impl(d, buf, limit);
    if (ZEPH_LIKELY(r.is_some())) return r.unwrap_unchecked();
    return dragon::internal::exact(d, buf, limit);
}

Option<Digits> format_shortest_opt(const decoder::Decoded& d, Slice<u8> buf) { return internal::shortest_opt(d, buf); }

Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf) { return internal::shortest(d, buf); }

Option<Digits> format_exact_opt(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    return internal::exact_opt(d, buf, limit);
}

Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit) { return internal::exact(d, buf, limit); }

}  // namespace core::num::flt2dec::strategy::grisu
