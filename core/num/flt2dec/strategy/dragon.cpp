#include "core/num/flt2dec/strategy/dragon.hpp"

#include "core/num/flt2dec/estimator.hpp"
#include "core/num/flt2dec/strategy/internal.hpp"
#include "core/num/flt2dec/tables.hpp"

namespace core::num::flt2dec::strategy::dragon {

using bignum::Big32x40;
using Big = Big32x40;

namespace {

Big& mul_pow10_impl(Big& x, usize n) {
    ZEPH_ASSERT(n < 512);
    if (n & 7) x.mul_small(POW10[n & 7]);
    if (n & 8) x.mul_small(POW10[8]);
    if (n & 16) x.mul_digits(Slice<const u32>(POW10TO16));
    if (n & 32) x.mul_digits(Slice<const u32>(POW10TO32));
    if (n & 64) x.mul_digits(Slice<const u32>(POW10TO64));
    if (n & 128) x.mul_digits(Slice<const u32>(POW10TO128));
    if (n & 256) x.mul_digits(Slice<const u32>(POW10TO256));
    return x;
}

// 10^n >= 2^floor(n * 850 / 256), as 850 / 256 < log2 10: a number of at most
// that many bits plus one is below 2 * 10^n.
constexpr usize pow10_bits_below(usize n) { return ((n * 850) >> 8) + 1; }
// And 10^n < 2^(floor(n * 851 / 256) + 1), as 851 / 256 > log2 10.
constexpr usize pow10_bits_above(usize n) { return ((n * 851) >> 8) + 1; }

// x = floor(x / (2 * 10^n)); the divisions are skipped when the quotient
// is zero, which is the usual case for long buffers.
void div_2pow10(Big& x, usize n) {
    if (x.bit_length() <= pow10_bits_below(n)) {
        x = Big::from_small(0);
        return;
    }
    while (n > 9) {
        x.div_rem_small(POW10[9]);
        n -= 9;
    }
    x.div_rem_small(TWOPOW10[n]);
}

// The operations of the big integer on one 128-bit integer. Exact mode
// runs on it when every intermediate value fits, which is the case for
// values from about 1e-20 to 1e36 (any number of digits), and spares the
// loops over big-integer digits there.
class Int128 {
public:
    static Int128 from_u64(u64 v) { return Int128(v); }
    static Int128 from_small(u32 v) { return Int128(v); }
    Int128& mul_pow2(usize n) {
        v_ <<= n;
        return *this;
    }
    Int128& mul_small(u32 x) {
        v_ *= x;
        return *this;
    }
    Int128& add(const Int128& o) {
        v_ += o.v_;
        return *this;
    }
    Int128& sub(const Int128& o) {
        v_ -= o.v_;
        return *this;
    }
    bool is_zero() const { return v_ == 0; }
    usize bit_length() const {
        u64 hi = static_cast<u64>(v_ >> 64), lo = static_cast<u64>(v_);
        if (hi != 0) return 128 - static_cast<usize>(__builtin_clzl(hi));
        return lo != 0 ? 64 - static_cast<usize>(__builtin_clzl(lo)) : 0;
    }
    static int cmp(const Int128& a, const Int128& b) { return a.v_ < b.v_ ? -1 : a.v_ > b.v_ ? 1 : 0; }
    friend bool operator>=(const Int128& a, const Int128& b) { return a.v_ >= b.v_; }

    u128 v_;

private:
    explicit Int128(u128 v) : v_(v) {}
};

constexpr u128 pow10_128(usize n) {
    u128 p = 1;
    for (usize i = 0; i < n; ++i) p *= 10;
    return p;
}

struct Pow10Table {
    u128 p[39];
    constexpr Pow10Table() : p() {
        for (usize i = 0; i < 39; ++i) p[i] = pow10_128(i);
    }
};
constexpr Pow10Table POW10_128;

Int128& mul_pow10_impl(Int128& x, usize n) {
    x.v_ *= POW10_128.p[n];
    return x;
}

void div_2pow10(Int128& x, usize n) {
    if (n > 38 || x.bit_length() <= pow10_bits_below(n))
        x.v_ = 0;
    else
        x.v_ /= 2 * POW10_128.p[n];
}

// One digit: floor(mant / scale) < 10, leaving the remainder in mant.
template <class B> inline u8 next_digit(B& mant, const B& scale, const B& scale2, const B& scale4, const B& scale8) {
    u8 d = 0;
    if (mant >= scale8) {
        mant.sub(scale8);
        d += 8;
    }
    if (mant >= scale4) {
        mant.sub(scale4);
        d += 4;
    }
    if (mant >= scale2) {
        mant.sub(scale2);
        d += 2;
    }
    if (mant >= scale) {
        mant.sub(scale);
        d += 1;
    }
    return d;
}

// The same on 128 bits, without branches: the bits of a digit are random, so
// branches on them would be mispredicted about half the time. Each step
// subtracts, and keeps the difference when there was no borrow.
ZEPH_ALWAYS_INLINE u32 take_if_ge(u64& lo, u64& hi, u128 s) {
    unsigned long long dlo, dhi;
    unsigned char borrow = __builtin_ia32_sbb_u64(0, lo, static_cast<u64>(s), &dlo);
    borrow = __builtin_ia32_sbb_u64(borrow, hi, static_cast<u64>(s >> 64), &dhi);
    u64 keep = u64{borrow} - 1;  // all ones when m >= s
    lo ^= (lo ^ dlo) & keep;
    hi ^= (hi ^ dhi) & keep;
    return borrow ^ 1u;
}

inline u8 next_digit(Int128& mant, const Int128& scale, const Int128& scale2, const Int128& scale4,
                     const Int128& scale8) {
    u64 lo = static_cast<u64>(mant.v_), hi = static_cast<u64>(mant.v_ >> 64);
    u32 d = take_if_ge(lo, hi, scale8.v_) << 3;
    d |= take_if_ge(lo, hi, scale4.v_) << 2;
    d |= take_if_ge(lo, hi, scale2.v_) << 1;
    d |= take_if_ge(lo, hi, scale.v_);
    mant.v_ = (static_cast<u128>(hi) << 64) | lo;
    return static_cast<u8>(d);
}

void check_decoded(const decoder::Decoded& d) {
    ZEPH_ASSERT(d.mant > 0);
    ZEPH_ASSERT(d.minus > 0);
    ZEPH_ASSERT(d.plus > 0);
    ZEPH_ASSERT(d.mant + d.plus > d.mant);
    ZEPH_ASSERT(d.mant >= d.minus);
}

// Exact mode on the integer type B, from the estimate k.
template <class B> Digits exact_with(const decoder::Decoded& d, Slice<u8> buf, i16 limit, i16 k) {
    // v = mant / scale.
    B mant = B::from_u64(d.mant);
    B scale = B::from_small(1);
    if (d.exp < 0)
        scale.mul_pow2(static_cast<usize>(-static_cast<i32>(d.exp)));
    else
        mant.mul_pow2(static_cast<usize>(d.exp));

    // Divide by 10^k: now scale / 10 < mant < scale * 10.
    if (k >= 0)
        mul_pow10_impl(scale, static_cast<usize>(k));
    else
        mul_pow10_impl(mant, static_cast<usize>(-k));

    // Raise k when half a unit of the last digit the buffer can hold would
    // carry into a new leading digit: mant + floor(scale / (2 * 10^len)) >=
    // scale. The first digit can then be 0; rounding turns it into 1.
    B half = scale;
    div_2pow10(half, buf.len());
    half.add(mant);
    if (half >= scale)
        ++k;
    else
        mant.mul_small(10);

    // Digits down to the weight 10^limit, at most the buffer's length.
    usize len;
    i32 room = static_cast<i32>(k) - limit;
    if (room < 0)
        len = 0;
    else if (static_cast<usize>(room) < buf.len())
        len = static_cast<usize>(room);
    else
        len = buf.len();

    if (len > 0) {
        B scale2 = scale;
        scale2.mul_pow2(1);
        B scale4 = scale;
        scale4.mul_pow2(2);
        B scale8 = scale;
        scale8.mul_pow2(3);
        for (usize i = 0; i < len; ++i) {
            if (mant.is_zero()) {
                // The rest is exact zeros: no rounding.
                for (usize j = i; j < len; ++j) buf.data()[j] = '0';
                return Digits{Slice<const u8>(buf.data(), len), k};
            }
            buf.data()[i] = static_cast<u8>('0' + next_digit(mant, scale, scale2, scale4, scale8));
            mant.mul_small(10);
        }
    }

    // mant / scale is now ten times the remainder in units of the last digit.
    // Above half a unit: round up. A tie goes to the even digit, and up when
    // no digit is kept.
    scale.mul_small(5);
    int order = B::cmp(mant, scale);
    if (order > 0 || (order == 0 && (len == 0 || (buf.data()[len - 1] & 1) == 1))) {
        Option<u8> carry = round_up(buf.sub_unchecked(0, len));
        if (carry.is_some()) {
            // A fixed number of digits keeps its length; a fixed last
            // position gains the digit.
            ++k;
            if (k > limit && len < buf.len()) buf.data()[len++] = carry.unwrap_unchecked();
        }
    }
    return Digits{Slice<const u8>(buf.data(), len), k};
}

// Exact mode for an integer value, mant * 2^exp with exp >= 0: its decimal
// digits are all known after converting it to decimal, and rounding needs
// only the digits past the last one kept. The conversion is one pass over
// 2^exp in base 10^19 (from a table): writing the value as
// (mant * 2^(exp % 8)) * 2^(8 * (exp / 8)), each limb of the power times the
// 64-bit factor, plus the carry, splits by 10^19 into the value's limb and
// the next carry. None when no digit would be kept, which the general path
// handles, and for mantissas too wide for the factor (no decoded value).
Option<Digits> exact_integer(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    const usize exp = static_cast<usize>(d.exp);
    ZEPH_ASSERT(exp <= 1024);
    if (ZEPH_UNLIKELY((d.mant >> (64 - POW2_DEC19_STEP)) != 0)) return None;
    const u64 factor = d.mant << (exp % POW2_DEC19_STEP);
    const usize first = POW2_DEC19_START[exp / POW2_DEC19_STEP];
    const usize pow_len = POW2_DEC19_START[exp / POW2_DEC19_STEP + 1] - first;

    // The value's limbs, least significant first. Each product is below
    // 10^19 * 2^64, so its high word is below 10^19 as the division needs,
    // and the last carry takes at most two more limbs.
    u64 limbs[19];
    u64 carried = 0;
    for (usize i = 0; i < pow_len; ++i) {
        const u128 product = static_cast<u128>(POW2_DEC19[first + i]) * factor + carried;
        u64 rem = static_cast<u64>(product >> 64);
        carried = strategy::internal::div_ten19(rem, static_cast<u64>(product));
        limbs[i] = rem;
    }
    usize n = pow_len;
    while (carried != 0) {
        limbs[n++] = carried % strategy::internal::TEN19;
        carried /= strategy::internal::TEN19;
    }

    // The digits, most significant first, right-aligned in `all`.
    constexpr usize CHUNK = 19;
    u8 all[19 * CHUNK];
    usize start = sizeof all;
    for (usize i = 0; i < n; ++i) {
        start -= CHUNK;
        strategy::internal::put_nineteen(all + start, limbs[i]);
    }
    while (all[start] == '0') ++start;  // the value is not zero
    const u8* digits = all + start;
    const usize count = sizeof all - start;

    // value = 0.d1 d2 ... d_count * 10^count.
    i16 k = static_cast<i16>(count);
    i32 room = static_cast<i32>(k) - limit;
    if (room <= 0 || buf.len() == 0) return None;
    usize len = static_cast<usize>(room) < buf.len() ? static_cast<usize>(room) : buf.len();

    if (len >= count) {
        __builtin_memcpy(buf.data(), digits, count);
        for (usize i = count; i < len; ++i) buf.data()[i] = '0';
        return Some(Digits{Slice<const u8>(buf.data(), len), k});
    }
    __builtin_memcpy(buf.data(), digits, len);

    // The rest against half a unit of the last digit kept; a tie goes to the
    // even digit.
    int order = digits[len] > '5' ? 1 : digits[len] < '5' ? -1 : 0;
    for (usize i = len + 1; order == 0 && i < count; ++i)
        if (digits[i] != '0') order = 1;
    if (order > 0 || (order == 0 && (buf.data()[len - 1] & 1) == 1)) {
        Option<u8> carry = round_up(buf.sub_unchecked(0, len));
        if (carry.is_some()) {
            ++k;
            if (k > limit && len < buf.len()) buf.data()[len++] = carry.unwrap_unchecked();
        }
    }
    return Some(Digits{Slice<const u8>(buf.data(), len), k});
}

// Exact mode digit by digit, for any value.
Digits exact_stepwise(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    // 10^(k-1) < v < 10^(k+1).
    i16 k = estimator::estimate_scaling_factor(d.mant, d.exp);

    // Upper bounds of the bit lengths of scale and mant once scaled by 10^|k|.
    // The digit loop keeps mant below 10 * scale and uses 8 * scale; with
    // scale below 2^120 and mant below 2^123 (10 times that after the
    // first step) everything fits 128 bits.
    usize mant_bits = 64 - static_cast<usize>(__builtin_clzl(d.mant)) + (d.exp > 0 ? static_cast<usize>(d.exp) : 0) +
                      (k < 0 ? pow10_bits_above(static_cast<usize>(-k)) : 0);
    usize scale_bits = 1 + (d.exp < 0 ? static_cast<usize>(-static_cast<i32>(d.exp)) : 0) +
                       (k > 0 ? pow10_bits_above(static_cast<usize>(k)) : 0);
    if (mant_bits <= 123 && scale_bits <= 120) return exact_with<Int128>(d, buf, limit, k);
    return exact_with<Big>(d, buf, limit, k);
}

}  // namespace

Digits internal::shortest(const decoder::Decoded& d, Slice<u8> buf) {
    check_decoded(d);
    ZEPH_ASSERT(buf.len() >= MAX_SIG_DIGITS);

    // a < b, or a <= b when the interval includes its ends.
    bool inclusive = d.inclusive;
    auto below = [inclusive](const Big& a, const Big& b) { return inclusive ? a <= b : a < b; };

    // Estimated from the high end: 10^(k-1) < high <= 10^(k+1).
    i16 k = estimator::estimate_scaling_factor(d.mant + d.plus, d.exp);

    // v = mant / scale, low = (mant - minus) / scale, high = (mant + plus) / scale.
    Big mant = Big::from_u64(d.mant);
    Big minus = Big::from_u64(d.minus);
    Big plus = Big::from_u64(d.plus);
    Big scale = Big::from_small(1);
    if (d.exp < 0) {
        scale.mul_pow2(static_cast<usize>(-static_cast<i32>(d.exp)));
    } else {
        mant.mul_pow2(static_cast<usize>(d.exp));
        minus.mul_pow2(static_cast<usize>(d.exp));
        plus.mul_pow2(static_cast<usize>(d.exp));
    }

    // Divide by 10^k: now scale / 10 < mant + plus <= scale * 10.
    if (k >= 0) {
        mul_pow10_impl(scale, static_cast<usize>(k));
    } else {
        mul_pow10_impl(mant, static_cast<usize>(-k));
        mul_pow10_impl(minus, static_cast<usize>(-k));
        mul_pow10_impl(plus, static_cast<usize>(-k));
    }

    // Make scale < mant + plus <= scale * 10 (with the inclusive rule) by
    // raising k or scaling the numerators by 10. The first digit can then be
    // 0, when rounding up immediately follows.
    Big high = mant;
    high.add(plus);
    if (below(scale, high)) {
        ++k;
    } else {
        mant.mul_small(10);
        minus.mul_small(10);
        plus.mul_small(10);
    }

    Big scale2 = scale;
    scale2.mul_pow2(1);
    Big scale4 = scale;
    scale4.mul_pow2(2);
    Big scale8 = scale;
    scale8.mul_pow2(3);

    bool down, up;
    usize i = 0;
    for (;;) {
        // With the n digits d[0..n) generated so far:
        //   v - low  = minus / scale * 10^(k-n-1)
        //   high - v = plus / scale * 10^(k-n-1)
        //   (mant + plus) / scale <= 10
        buf.data()[i++] = static_cast<u8>('0' + next_digit(mant, scale, scale2, scale4, scale8));

        // Keep the digits when the remainder is within the lower half-gap;
        // raise the last one when the next value up is within the upper.
        down = below(mant, minus);
        high = mant;
        high.add(plus);
        up = below(scale, high);
        if (down || up) break;

        mant.mul_small(10);
        minus.mul_small(10);
        plus.mul_small(10);
    }

    // Round up when only raising works, or when both work and the remainder
    // is at least half a unit (a tie rounds up).
    if (up) {
        bool raise = !down;
        if (!raise) {
            mant.mul_pow2(1);
            raise = mant >= scale;
        }
        if (raise) {
            Option<u8> carry = round_up(buf.sub_unchecked(0, i));
            if (carry.is_some()) {
                buf.data()[i++] = carry.unwrap_unchecked();
                ++k;
            }
        }
    }
    return Digits{Slice<const u8>(buf.data(), i), k};
}

Digits internal::exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    check_decoded(d);
    if (d.exp >= 0) {
        Option<Digits> digits = exact_integer(d, buf, limit);
        if (digits.is_some()) return digits.unwrap_unchecked();
    }
    return exact_stepwise(d, buf, limit);
}

Big32x40& mul_pow10(Big32x40& x, usize n) { return mul_pow10_impl(x, n); }

Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf) { return internal::shortest(d, buf); }

Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit) { return internal::exact(d, buf, limit); }

Digits format_exact_stepwise(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    check_decoded(d);
    return exact_stepwise(d, buf, limit);
}

}  // namespace core::num::flt2dec::strategy::dragon
