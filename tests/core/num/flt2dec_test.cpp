// Digit generation and layout of floats: the big integers and software
// floats under the strategies, the tables, the decoder, Grisu against Dragon,
// Dragon against exact references (musl's printf with enough digits to be
// exact, and strtod for round trips), and the layout operations.
#include "core/num/flt2dec/flt2dec.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/fmt/format_string.hpp"
#include "core/num/flt2dec/bignum.hpp"
#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/diy_float.hpp"
#include "core/num/flt2dec/estimator.hpp"
#include "core/num/flt2dec/strategy/dragon.hpp"
#include "core/num/flt2dec/strategy/grisu.hpp"
#include "core/num/flt2dec/strategy/table.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/c_float.hpp"
#include "tests/support/rng.hpp"

using core::i16;
using core::i32;
using core::i64;
using core::Option;
using core::Slice;
using core::Str;
using core::u128;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using core::num::bignum::Big32x40;
using core::num::bignum::tests::Big8x3;
using core::num::diy_float::Fp;
using core::num::flt2dec::Digits;
using core::num::flt2dec::PartBuf;
using core::num::flt2dec::Sign;
using core::num::flt2dec::decoder::Decoded;
using core::num::flt2dec::decoder::FullDecoded;
namespace grisu = core::num::flt2dec::strategy::grisu;
namespace dragon = core::num::flt2dec::strategy::dragon;
namespace table = core::num::flt2dec::strategy::table;
namespace flt2dec = core::num::flt2dec;

namespace {

// The inherited constructors let the tests seed it directly, as in Rng{1}.
struct Rng : zt_support::Rng {
    using zt_support::Rng::Rng;
    // A finite f64 from uniformly random bits.
    double any_finite() {
        // Draws again on infinities, NaNs and zeros, and drops the sign, so callers get a positive
        // value that decodes as Finite. Random bits spread the exponent evenly, so tiny and huge
        // magnitudes are as common as those near 1.
        for (;;) {
            double v = __builtin_bit_cast(double, next());
            if (__builtin_isfinite(v) && v != 0) return v < 0 ? -v : v;
        }
    }
};

// A text assembled in a fixed buffer.
struct Text {
    // Left uninitialised: only the first len bytes mean anything, and no terminating NUL is kept.
    char buf[2048];
    usize len = 0;
    Str str() const { return Str(buf, len); }
};

Text digits_text(const Digits& d) {
    Text t;
    ::memcpy(t.buf, d.digits.data(), d.digits.len());
    t.len = d.digits.len();
    return t;
}

Text render(const core::num::fmt::Formatted& f) {
    Text t;
    // write gives None when the text does not fit. The CHECK reports that, and unwrap_or(0) then
    // leaves an empty text instead of an undefined length.
    Option<usize> n = f.write(Slice<u8>(reinterpret_cast<u8*>(t.buf), sizeof t.buf - 1));
    CHECK(n.is_some());
    t.len = n.unwrap_or(0);
    return t;
}

// Drops the sign that decode reports beside the value. Zero, infinities and NaN fail the CHECK,
// since finite() is meaningful only for the Finite kind.
Decoded decode_finite(double v) {
    FullDecoded d = flt2dec::decoder::decode(v).full;
    CHECK(d.is_finite());
    return d.finite();
}

// Not a convenience overload: widening the float to double first would decode it with the much
// narrower rounding interval of an f64 and so ask for more digits.
Decoded decode_finite_f32(float v) {
    FullDecoded d = flt2dec::decoder::decode(v).full;
    CHECK(d.is_finite());
    return d.finite();
}

// The child must end abnormally (panic) and name `message` on stderr.
template <class F> void expect_panic(F body, const char* message) {
    zt::ChildResult r = zt::run_in_child(body);
    CHECK(!(r.exited && r.status == 0));
    CHECK(zt::contains(r.err_str(), Str::from_c_str(message)));
}

template <class F> Text debug_text(const F& value) {
    // A formatter may deliver its output in several pieces, so write_str appends at t.len and does
    // not assume one call.
    struct Sink final : core::fmt::Write {
        Text t;
        core::fmt::Result write_str(Str s) override {
            ::memcpy(t.buf + t.len, s.data(), s.len());
            t.len += s.len();
            return core::fmt::Ok;
        }
    } sink;
    CHECK(core::fmt::write<"{:?}">(sink, value).is_ok());
    return sink.t;
}

// ------------------------------------------------------------------ bignums

// Big8x3 against u64 arithmetic on random operands below 2^24: every result
// that fits must match, digit for digit and in size.
u64 value_of(const Big8x3& b) {
    u64 v = 0;
    // Digits are stored lowest first in base 256, so the fold starts at the top: 0x123456 is held
    // as 56, 34, 12 and rebuilt from 12 down. Testing i before the decrement makes size 0 yield 0
    // without wrapping the unsigned index.
    for (usize i = b.size(); i-- > 0;) v = (v << 8) | b.base()[i];
    return v;
}

// Beyond the value itself, this checks that digits above size() are zero, which a stale carry or
// remainder would break, and that equality with a freshly built number holds even if the two sizes
// differ.
void check_equal(const Big8x3& b, u64 v) {
    CHECK_EQ(value_of(b), v);
    for (usize i = b.size(); i < 3; ++i) CHECK_EQ(b.base()[i], 0);
    CHECK(b == Big8x3::from_u64(v));
}

TEST_CASE(big8x3_matches_integer_arithmetic) {
    Rng rng{1};
    // Three digits of eight bits hold values below 2^24. Operations that would reach this limit
    // panic, so each growing operation below is guarded by the same sum or product done in u64.
    constexpr u64 LIMIT = 1u << 24;
    for (int round = 0; round < 20000; ++round) {
        // Shifting by 40 to 63 leaves between 24 bits and 1 bit, so operands of one, two and three
        // digits all turn up.
        u64 a = rng.next() >> (40 + rng.below(24));
        u64 b = rng.next() >> (40 + rng.below(24));
        u8 s = static_cast<u8>(rng.next());
        Big8x3 x = Big8x3::from_u64(a);
        Big8x3 y = Big8x3::from_u64(b);
        check_equal(x, a);
        // The operations change their object in place and return it, so each check works on a copy
        // and x stays equal to a for the next one.
        if (a + b < LIMIT) check_equal(Big8x3(x).add(y), a + b);
        if (a + s < LIMIT) check_equal(Big8x3(x).add_small(s), a + s);
        // A negative difference would panic, so only the pairs with a >= b are tried.
        if (a >= b) check_equal(Big8x3(x).sub(y), a - b);
        if (a * s < LIMIT) check_equal(Big8x3(x).mul_small(s), a * s);
        // Both operands are below 2^24, so the u64 product stays below 2^48 and the comparison
        // with LIMIT cannot be fooled by wrapping.
        if (a * b < LIMIT) check_equal(Big8x3(x).mul_digits(y.digits()), a * b);
        usize bits = rng.below(24);
        if ((a << bits) < LIMIT) check_equal(Big8x3(x).mul_pow2(bits), a << bits);
        // Exponents run from 0 to 10, because 5^10 = 9765625 is the largest power of five below
        // 2^24.
        usize e = rng.below(11);
        u64 p5 = 1;
        for (usize i = 0; i < e; ++i) p5 *= 5;
        if (a * p5 < LIMIT) check_equal(Big8x3(x).mul_pow5(e), a * p5);
        if (s != 0) {
            Big8x3 q = x;
            // The quotient replaces q in place and the remainder is the return value, unlike
            // div_rem below, which leaves x alone and writes both results to its output arguments.
            u8 r = q.div_rem_small(s);
            check_equal(q, a / s);
            CHECK_EQ(r, a % s);
        }
        if (b != 0) {
            Big8x3 q, r;
            x.div_rem(y, q, r);
            check_equal(q, a / b);
            check_equal(r, a % b);
        }
        CHECK_EQ(Big8x3::cmp(x, y), a < b ? -1 : a > b ? 1 : 0);
        CHECK_EQ(x.is_zero(), a == 0);
        // __builtin_clzl is undefined for 0, so that case is split off. For a = 1 it counts 63
        // leading zeros and the length is 1.
        CHECK_EQ(x.bit_length(), a == 0 ? 0 : 64 - static_cast<usize>(__builtin_clzl(a)));
        // Goes up to 29, past the 24 stored bits, so get_bit must also answer false beyond the
        // last digit.
        usize bit = rng.below(30);
        CHECK_EQ(x.get_bit(bit), ((a >> bit) & 1) == 1);
    }
}

// Zero has two representations, one digit of value 0 from from_small and no digits from from_u64.
// They must compare equal, so code must test is_zero() and not size().
TEST_CASE(big8x3_zero_and_sizes) {
    Big8x3 z = Big8x3::from_small(0);
    CHECK_EQ(z.size(), usize{1});  // a zero digit in use
    CHECK(z.is_zero());
    CHECK_EQ(z.bit_length(), usize{0});
    CHECK_EQ(Big8x3::from_u64(0).size(), usize{0});
    CHECK(Big8x3::from_u64(0) == z);
    CHECK_EQ(Big8x3::from_u64(0x123456).size(), usize{3});
    // Carries that ripple through every digit.
    check_equal(Big8x3::from_u64(0xfffe).add_small(2), 0x10000);
    check_equal(Big8x3::from_u64(0xffff).add(Big8x3::from_small(1)), 0x10000);
    check_equal(Big8x3::from_u64(0x10000).sub(Big8x3::from_small(1)), 0xffff);
    // Subtraction drops leading zero digits, down to size 0 when the operands are equal.
    CHECK_EQ(Big8x3::from_u64(0x10000).sub(Big8x3::from_u64(0x10000)).size(), usize{0});
    // Shifting zero by almost the full width must give zero and not count as an overflow.
    check_equal(Big8x3::from_small(0).mul_pow2(23), 0);
}

TEST_CASE(big8x3_overflow_panics) {
    // 0x1000000 is 2^24, the smallest value that would need a fourth digit. The other overflow
    // cases likewise start from values that fit and leave the range in one operation.
    expect_panic([] { (void)Big8x3::from_u64(0x1000000); }, "bignum overflow");
    expect_panic([] { Big8x3::from_u64(0xffffff).add(Big8x3::from_small(1)); }, "bignum overflow");
    expect_panic([] { Big8x3::from_u64(0xffffff).add_small(1); }, "bignum overflow");
    expect_panic([] { Big8x3::from_u64(0x800000).mul_small(2); }, "bignum overflow");
    expect_panic([] { Big8x3::from_u64(0x800000).mul_pow2(1); }, "bignum overflow");
    expect_panic([] { Big8x3::from_small(1).mul_pow2(24); }, "bignum overflow");
    // 0x1000 is 2^12, so the product is exactly 2^24, one past the largest value that fits.
    expect_panic([] { Big8x3::from_u64(0x1000).mul_digits(Big8x3::from_u64(0x1000).digits()); }, "bignum overflow");
    expect_panic([] { Big8x3::from_u64(0x999999).mul_pow5(1); }, "bignum overflow");
    expect_panic([] { Big8x3::from_small(1).sub(Big8x3::from_small(2)); }, "bignum subtraction below zero");
    expect_panic([] { (void)Big8x3::from_small(1).div_rem_small(0); }, "bignum division by zero");
}

// from_u64 takes only 64 bits, so the high half is loaded first, moved up by 64, and the low half
// added into the gap.
Big32x40 big_of(u128 v) {
    Big32x40 b = Big32x40::from_u64(static_cast<u64>(v >> 64));
    b.mul_pow2(64);
    return b.add(Big32x40::from_u64(static_cast<u64>(v)));
}

// Digit for digit: the four digits of v, a size that covers them, and zeros
// from the size on.
bool matches(const Big32x40& b, u128 v) {
    // Scans all 40 digits, not only those in use, to catch leftovers above the value. The i < 4
    // test also keeps the shift below 128, where shifting a u128 would be undefined. A leading
    // zero digit inside size() is tolerated, but a non-zero digit outside it is not.
    for (usize i = 0; i < 40; ++i) {
        u32 want = i < 4 ? static_cast<u32>(v >> (32 * i)) : 0;
        if (b.base()[i] != want || (want != 0 && i >= b.size())) return false;
    }
    return true;
}

// Big32x40 against 128-bit arithmetic (its loops run over pairs of digits,
// so odd sizes matter), and the large powers of ten against repeated
// multiplication by 10.
TEST_CASE(big32x40_arithmetic) {
    Rng rng{2};
    for (int round = 0; round < 20000; ++round) {
        // The shift is at least 1, so both operands are below 2^127 and a + b cannot wrap in u128.
        // Larger shifts give operands of fewer digits.
        u128 a = ((static_cast<u128>(rng.next()) << 64) | rng.next()) >> (1 + rng.below(127));
        u128 b = ((static_cast<u128>(rng.next()) << 64) | rng.next()) >> (1 + rng.below(127));
        u32 m = static_cast<u32>(rng.next()) >> rng.below(32);
        Big32x40 x = big_of(a), y = big_of(b);
        CHECK(matches(x, a) && matches(Big32x40(x).add(y), a + b));
        if (a >= b) CHECK(matches(Big32x40(x).sub(y), a - b));
        // Requiring a below 2^96 keeps the product with a 32-bit m inside the 128 bits of the
        // reference.
        if ((a >> 96) == 0) CHECK(matches(Big32x40(x).mul_small(m), a * m));
        CHECK_EQ(Big32x40::cmp(x, y), a < b ? -1 : a > b ? 1 : 0);
        usize bits = 0;
        for (u128 t = a; t != 0; t >>= 1) ++bits;
        CHECK_EQ(x.bit_length(), bits);
    }
    for (int round = 0; round < 2000; ++round) {
        // Full 64-bit factors give products of up to 128 bits, which are rebuilt from two halves
        // as the expected value.
        u64 a = rng.next(), b = rng.next();
        u128 p = static_cast<u128>(a) * b;
        Big32x40 x = Big32x40::from_u64(a);
        x.mul_digits(Big32x40::from_u64(b).digits());
        Big32x40 want = Big32x40::from_u64(static_cast<u64>(p >> 64));
        want.mul_pow2(64);
        want.add(Big32x40::from_u64(static_cast<u64>(p)));
        CHECK(x == want);
        Big32x40 q, r;
        // Setting the low bit keeps the divisor from being zero. The result is checked by its
        // definition: quotient times divisor plus remainder gives x back, and the remainder is
        // below the divisor. Together these allow only one answer, so no 128-bit division is
        // needed as a reference.
        x.div_rem(Big32x40::from_u64(b | 1), q, r);
        Big32x40 back = q;
        back.mul_digits(Big32x40::from_u64(b | 1).digits());
        back.add(r);
        CHECK(back == x);
        CHECK(r < Big32x40::from_u64(b | 1));
    }
    // 7 * 10^n fits 1280 bits up to n = 382.
    for (usize n = 0; n < 383; n += 1 + n / 16) {
        Big32x40 x = Big32x40::from_small(7);
        // The same number is reached in three ways: mul_pow10, n multiplications by 10, and 5^n *
        // 2^n. The step grows with n, so small powers are tried one by one and large ones are
        // sampled.
        dragon::mul_pow10(x, n);
        Big32x40 y = Big32x40::from_small(7);
        for (usize i = 0; i < n; ++i) y.mul_small(10);
        CHECK(x == y);
        Big32x40 z = Big32x40::from_small(7);
        z.mul_pow5(n).mul_pow2(n);
        CHECK(x == z);
    }
    // Forty digits of 32 bits are 1280 bits, so bit 0 moved by 1280 is the first position outside.
    expect_panic([] { Big32x40::from_small(1).mul_pow2(1280); }, "bignum overflow");
}

TEST_CASE(bignum_debug_form) {
    Big32x40 b = Big32x40::from_u64(0x100000000);
    CHECK_EQ(debug_text(b).str(), "0x1_00000000");
    CHECK_EQ(debug_text(Big32x40::from_u64(0x12345678abcdef)).str(), "0x123456_78abcdef");
    CHECK_EQ(debug_text(Big32x40::from_small(0)).str(), "0x0");
    CHECK_EQ(debug_text(Big32x40::from_u64(0)).str(), "0x0");
    CHECK_EQ(debug_text(Big8x3::from_u64(0x10203)).str(), "0x1_02_03");
}

// ------------------------------------------------------------- diy floats

TEST_CASE(fp_operations) {
    Rng rng{3};
    for (int i = 0; i < 10000; ++i) {
        u64 a = rng.next(), b = rng.next();
        Fp p = Fp{a, -3}.mul(Fp{b, 5});
        u128 exact = static_cast<u128>(a) * b;
        u64 rounded = static_cast<u64>(exact >> 64) + static_cast<u64>((exact >> 63) & 1);
        CHECK_EQ(p.f, rounded);
        CHECK_EQ(p.e, 66);
    }
    struct NormCase {
        Fp in;
        Fp out;
    };
    const NormCase norm[] = {
        {{1, 0}, {u64{1} << 63, -63}},
        {{0x1234, 10}, {u64{0x1234} << 51, -41}},
        {{u64{1} << 63, 4}, {u64{1} << 63, 4}},
    };
    for (const NormCase& c : norm) CHECK(c.in.normalize() == c.out);
    const Fp shifted{u64{0x1234} << 10, 0};
    const Fp unshifted{0x1234, 10};
    CHECK(unshifted.normalize_to(0) == shifted);
    const Fp same{5, 3};
    CHECK(same.normalize_to(3) == same);
    expect_panic([] { (void)Fp{1, 0}.normalize_to(1); }, "assertion failed: edelta >= 0");
    expect_panic([] { (void)Fp{u64{1} << 60, 0}.normalize_to(-4); }, "assertion failed: ");
    CHECK_EQ(debug_text(Fp{12, -3}).str(), "Fp { f: 12, e: -3 }");
    struct Sink final : core::fmt::Write {
        Text t;
        core::fmt::Result write_str(Str text) override {
            ::memcpy(t.buf + t.len, text.data(), text.len());
            t.len += text.len();
            return core::fmt::Ok;
        }
    } pretty;
    CHECK(core::fmt::write<"{:#?}">(pretty, Fp{1, 2}).is_ok());
    CHECK_EQ(pretty.t.str(), "Fp {\n    f: 1,\n    e: 2,\n}");
}

// ------------------------------------------------------------------ tables

// Sign of f * 2^e - 10^k, and whether |f * 2^e - 10^k| <= 2^e / 2, with
// both sides scaled to integers.
TEST_CASE(cached_powers_are_rounded_powers_of_ten) {
    for (const grisu::CachedPow10& c : grisu::CACHED_POW10) {
        // The top bit must be set: a table entry is a normalised Fp, so all 64 bits carry
        // precision.
        CHECK(c.f >> 63 == 1);
        // lhs = f * 2^e and rhs = 10^k, times 2^-e (when e < 0) and 10^-k
        // (when k < 0); unit = 2^e in the same scale.
        Big32x40 lhs = Big32x40::from_u64(c.f);
        // The three numbers are scaled together, so their comparison is unchanged. For a negative
        // e, all are multiplied by 2^-e: lhs stays f, unit stays 1 and only rhs grows. For a
        // negative k, lhs and unit take the factor 10^-k while rhs loses its fraction.
        Big32x40 rhs = Big32x40::from_small(1);
        Big32x40 unit = Big32x40::from_small(1);
        if (c.e >= 0) {
            lhs.mul_pow2(static_cast<usize>(c.e));
            unit.mul_pow2(static_cast<usize>(c.e));
        } else {
            rhs.mul_pow2(static_cast<usize>(-c.e));
        }
        if (c.k >= 0) {
            dragon::mul_pow10(rhs, static_cast<usize>(c.k));
        } else {
            dragon::mul_pow10(lhs, static_cast<usize>(-c.k));
            dragon::mul_pow10(unit, static_cast<usize>(-c.k));
        }
        // The smaller side is taken from the larger because sub panics below zero; this gives the
        // absolute difference.
        Big32x40 diff = lhs >= rhs ? lhs : rhs;
        diff.sub(lhs >= rhs ? rhs : lhs);
        // Doubling the difference avoids halving unit, which may be odd, so the half-unit bound is
        // tested exactly.
        diff.mul_pow2(1);
        if (!(diff <= unit)) {
            ::fprintf(stderr, "cached power for 10^%d is not rounded to nearest\n", c.k);
            CHECK(false);
        }
    }
}

TEST_CASE(cached_power_lookup_covers_every_exponent) {
    // Every normalised exponent of an f64 or f32 interval end.
    for (i32 ev = -1137; ev <= 960; ++ev) {
        // Multiplying two Fp values adds their exponents and 64. Moving ev and 64 to the other
        // side turns the wanted range ALPHA to GAMMA for the product into a range for the cached
        // power's own exponent.
        i16 alpha = static_cast<i16>(grisu::ALPHA - ev - 64);
        i16 gamma = static_cast<i16>(grisu::GAMMA - ev - 64);
        grisu::CachedPower c = grisu::cached_power(alpha, gamma);
        CHECK(alpha <= c.fp.e && c.fp.e <= gamma);
    }
}

TEST_CASE(max_pow10_no_more_than) {
    // p tracks 10^k. The final step multiplies past the range of u32, which merely wraps an
    // unsigned value, and the loop ends before it is used.
    u32 p = 1;
    for (u8 k = 0; k <= 9; ++k, p *= 10) {
        CHECK_EQ(grisu::max_pow10_no_more_than(p).k, k);
        CHECK_EQ(grisu::max_pow10_no_more_than(p).pow, p);
        // Just below a power the answer must drop by one, as 999 gives 2. For p = 1 the argument
        // would be 0, which no power of ten fits under.
        if (p > 1) CHECK_EQ(grisu::max_pow10_no_more_than(p - 1).k, k - 1);
        // Skipped for k = 9, where 10^10 - 1 no longer fits a u32.
        if (k < 9) CHECK_EQ(grisu::max_pow10_no_more_than(p * 10 - 1).k, k);
    }
    CHECK_EQ(grisu::max_pow10_no_more_than(0xffffffff).k, 9);
}

// ------------------------------------------------------------------ decoder

TEST_CASE(decoder_classes_and_intervals) {
    struct Case {
        double v;
        // The fields are the mantissa, the distances down and up to the ends of the rounding
        // interval, the exponent that scales all three, and whether the ends belong to the
        // interval. For 1.0, 2^54 * 2^-54 is the value; the distances 1 and 2 are half the gaps to
        // the neighbours, 2^-53 below and 2^-52 above.
        Decoded want;
    };
    const Case cases[] = {
        {1.0, {u64{1} << 54, 1, 2, -54, true}},  // a power of two: narrower below
        {1.5, {u64{3} << 52, 1, 1, -53, true}},
        {1.0 + 0x1p-52, {(u64{1} << 53) + 2, 1, 1, -53, false}},  // odd mantissa
        {0x1p-1074, {2, 1, 1, -1075, true}},                      // smallest subnormal
        {0x1.8p-1073, {6, 1, 1, -1075, true}},                    // subnormals are inclusive
        {0x1p-1022, {u64{1} << 54, 1, 2, -1076, true}},           // smallest normal
        {__DBL_MAX__, {(u64{1} << 54) - 2, 1, 1, 970, false}},
    };
    for (const Case& c : cases) {
        // The sign is reported apart from the magnitude, so v and -v share one expected interval
        // and differ only in the flag.
        CHECK(decode_finite(c.v) == c.want);
        CHECK(flt2dec::decoder::decode(-c.v).negative);
        CHECK(!flt2dec::decoder::decode(c.v).negative);
    }
    // The same values as f32 have their own mantissa width and exponents: 1.0f decodes to 2^25 *
    // 2^-25.
    CHECK(decode_finite_f32(1.0f) == (Decoded{u64{1} << 25, 1, 2, -25, true}));
    CHECK(decode_finite_f32(0x1p-149f) == (Decoded{2, 1, 1, -150, true}));
    CHECK(decode_finite_f32(__FLT_MAX__) == (Decoded{(u64{1} << 25) - 2, 1, 1, 103, false}));

    using K = FullDecoded::Kind;
    CHECK(flt2dec::decoder::decode(0.0).full.kind() == K::Zero);
    // Zero and NaN have no interval but still report their sign bit; whether it is printed is left
    // to determine_sign.
    CHECK(flt2dec::decoder::decode(-0.0).negative);
    CHECK(flt2dec::decoder::decode(-0.0f).full.kind() == K::Zero);
    CHECK(flt2dec::decoder::decode(__builtin_inf()).full.kind() == K::Infinite);
    CHECK(flt2dec::decoder::decode(-__builtin_inff()).negative);
    CHECK(flt2dec::decoder::decode(__builtin_nan("")).full.kind() == K::Nan);
    CHECK(flt2dec::decoder::decode(-__builtin_nan("")).negative);
    CHECK(flt2dec::decoder::decode(__builtin_nanf("")).full.kind() == K::Nan);
}

TEST_CASE(determine_sign) {
    FullDecoded finite = FullDecoded::Finite(decode_finite(1.0));
    // Minus prints a sign only for negative values, while MinusPlus also prints "+". A negative
    // zero keeps its "-", and NaN gets no sign in either case.
    CHECK_EQ(flt2dec::determine_sign(Sign::Minus, finite, false), "");
    CHECK_EQ(flt2dec::determine_sign(Sign::MinusPlus, finite, false), "+");
    CHECK_EQ(flt2dec::determine_sign(Sign::Minus, finite, true), "-");
    CHECK_EQ(flt2dec::determine_sign(Sign::MinusPlus, FullDecoded::Zero(), true), "-");
    CHECK_EQ(flt2dec::determine_sign(Sign::MinusPlus, FullDecoded::Infinite(), false), "+");
    CHECK_EQ(flt2dec::determine_sign(Sign::MinusPlus, FullDecoded::Nan(), true), "");
    CHECK_EQ(flt2dec::determine_sign(Sign::MinusPlus, FullDecoded::Nan(), false), "");
}

// ------------------------------------------------------------- estimators

// Sign of mant * 2^exp - 10^k, exactly.
int compare_pow10(u64 mant, i16 exp, int k) {
    // Negative exponents are moved to the other side as factors, so both sides stay integers: with
    // exp = -3 and k = 2, mant is compared with 100 * 2^3.
    Big32x40 lhs = Big32x40::from_u64(mant);
    Big32x40 rhs = Big32x40::from_small(1);
    if (exp >= 0)
        lhs.mul_pow2(static_cast<usize>(exp));
    else
        rhs.mul_pow2(static_cast<usize>(-exp));
    if (k >= 0)
        dragon::mul_pow10(rhs, static_cast<usize>(k));
    else
        dragon::mul_pow10(lhs, static_cast<usize>(-k));
    return Big32x40::cmp(lhs, rhs);
}

TEST_CASE(estimate_scaling_factor_is_exact_or_one_low) {
    Rng rng{4};
    for (int i = 0; i < 3000; ++i) {
        // The variable shift gives mantissas of all lengths. It can leave 0, which has no scaling
        // factor, so 1 takes its place.
        u64 mant = rng.next() >> rng.below(64);
        if (mant == 0) mant = 1;
        i16 exp = static_cast<i16>(static_cast<i64>(rng.below(2000)) - 1080);
        i16 k = flt2dec::estimator::estimate_scaling_factor(mant, exp);
        // The smallest K with v <= 10^K is k or k + 1.
        bool is_k = compare_pow10(mant, exp, k) <= 0 && compare_pow10(mant, exp, k - 1) > 0;
        // K is exact when 10^(K-1) < v <= 10^K. Checking that for k and for k + 1 allows an
        // estimate one too low but rejects one too high, which a generator could not correct in
        // the same way.
        bool is_k1 = compare_pow10(mant, exp, k + 1) <= 0 && compare_pow10(mant, exp, k) > 0;
        CHECK(is_k || is_k1);
    }
    // 1 equals 10^0, so its K is 0, and 10 equals 10^1, so its K is 1: an exact power belongs to
    // the lower K.
    CHECK_EQ(flt2dec::estimator::estimate_scaling_factor(1, 0), 0);
    CHECK_EQ(flt2dec::estimator::estimate_scaling_factor(10, 0), 1);  // nbits of 9 is 4
}

TEST_CASE(estimate_max_buf_len_bounds_exact_digits) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    CHECK_EQ(flt2dec::estimate_max_buf_len(0), usize{21});
    CHECK_EQ(flt2dec::estimate_max_buf_len(-1075), usize{827});
    CHECK_EQ(flt2dec::estimate_max_buf_len(970), usize{324});
    // The exact expansion of every sampled value has no more significant
    // digits than the bound.
    Rng rng{5};
    static char text[1200];
    double extremes[] = {0x1p-1074, 0x1.fffffffffffffp-1023, 0x1p-1022, __DBL_MAX__, 1.0 / 3};
    for (int i = 0; i < 300 + 5; ++i) {
        double v = i < 5 ? extremes[i] : rng.any_finite();
        ::snprintf(text, sizeof text, "%.1100e", v);
        char* e = ::strchr(text, 'e');
        char* last = e - 1;
        while (*last == '0') --last;
        usize digits = static_cast<usize>(last - text);  // the point counts for the first digit
        if (last == text + 1) digits = 1;
        CHECK(digits <= flt2dec::estimate_max_buf_len(decode_finite(v).exp));
    }
}

TEST_CASE(round_up) {
    struct Case {
        const char* in;
        const char* out;
        int carry;  // -1: none
    };
    // Adds one to the last digit and turns trailing nines into zeros. When all digits are nines
    // the buffer becomes "100" and the digit to append, '0', is returned; the caller must then
    // raise the exponent or append it. An empty buffer returns '1', the result of rounding up
    // nothing.
    const Case cases[] = {
        {"", "", '1'}, {"9", "1", '0'}, {"999", "100", '0'}, {"129", "130", -1}, {"1239", "1240", -1}, {"10", "11", -1},
    };
    for (const Case& c : cases) {
        u8 buf[8];
        usize n = ::strlen(c.in);
        ::memcpy(buf, c.in, n);
        Option<u8> carry = flt2dec::round_up(Slice<u8>(buf, n));
        CHECK_EQ(Str(reinterpret_cast<char*>(buf), n), Str::from_c_str(c.out));
        CHECK_EQ(carry.is_some() ? static_cast<int>(carry.unwrap_unchecked()) : -1, c.carry);
    }
}

// ------------------------------------------------------------- strategies

// The exact decimal expansion of v as significant digits (trailing zeros
// removed) and the exponent x of 0.d1d2... * 10^x, from musl's printf with
// enough digits to be exact.
struct Expansion {
    // Holds the leading digit and the 780 fraction digits that exact_expansion asks for.
    char digits[800];
    usize len;
    int exp;
};

Expansion exact_expansion(double v) {
    static char text[1300];
    ::snprintf(text, sizeof text, "%.780e", v);
    Expansion x{};
    char* e = ::strchr(text, 'e');
    // printf writes d.ddd * 10^E, while the expansion has its point before the first digit, so the
    // exponent is one higher: 1.0 prints as 1.000e+00 and gets exp 1.
    x.exp = ::atoi(e + 1) + 1;
    for (const char* p = text; p < e; ++p)
        if (*p != '.') x.digits[x.len++] = *p;
    while (x.len > 1 && x.digits[x.len - 1] == '0') --x.len;
    return x;
}

// Sign of (digits d with exponent exp) - v, for v's exact expansion x.
int compare_decimal(const char* d, usize n, int exp, const Expansion& x) {
    // With a non-zero first digit on both sides, the larger exponent alone decides. Otherwise the
    // digits are compared from the left, with missing ones read as '0', so "5" equals "500".
    if (exp != x.exp) return exp < x.exp ? -1 : 1;
    usize m = n > x.len ? n : x.len;
    for (usize i = 0; i < m; ++i) {
        char a = i < n ? d[i] : '0';
        char b = i < x.len ? x.digits[i] : '0';
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

double parse_digits(const char* d, usize n, int exp) {
    char text[64];
    ::snprintf(text, sizeof text, "0.%.*se%d", static_cast<int>(n), d, exp);
    return ::strtod(text, nullptr);
}

// Dragon's shortest digits: they read back to v; no shorter digit string
// does; and neither neighbour in the last digit reads back to v while lying
// strictly closer to it (ties go up).
void check_shortest(double v) {
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    Digits d = dragon::format_shortest(decode_finite(v), buf);
    const char* s = reinterpret_cast<const char*>(d.digits.data());
    usize n = d.digits.len();
    // 17 digits are enough to identify any double. A trailing zero would mean that a shorter
    // string has the same value.
    CHECK(n >= 1 && n <= 17 && s[0] != '0' && s[n - 1] != '0');
    CHECK(parse_digits(s, n, d.exp) == v);

    if (n > 1) {
        // The two candidates with n - 1 digits around v.
        char t[20];
        ::memcpy(t, s, n - 1);
        // Cutting the last digit gives the candidate just below, and rounding that up gives the
        // one just above: for 123456 these are 12345 and 12346. If neither reads back to v, n - 1
        // digits are too few.
        CHECK(parse_digits(t, n - 1, d.exp) != v);
        Option<u8> carry = flt2dec::round_up(Slice<u8>(reinterpret_cast<u8*>(t), n - 1));
        // All nines carried over: "99" became "10", so the extra digit is appended and the
        // exponent raised, giving 100 in place of 99 + 1.
        if (carry.is_some()) {
            t[n - 1] = static_cast<char>(carry.unwrap_unchecked());
            CHECK(parse_digits(t, n, d.exp + 1) != v);
        } else {
            CHECK(parse_digits(t, n - 1, d.exp) != v);
        }
    }

    // Closest: v lies within half a unit of the last digit of d, or the
    // nearer neighbour does not read back to v.
    Expansion x = exact_expansion(v);
    char mid[24];
    ::memcpy(mid, s, n);
    // A '5' after the last digit adds half a unit, so the midpoint can be compared exactly as a
    // decimal string, with no floating-point arithmetic.
    mid[n] = '5';
    int above_mid = compare_decimal(mid, n + 1, d.exp, x);  // d + 1/2 - v
    if (above_mid < 0) {
        // v is above d + 1/2: d + 1 must not read back to v.
        char up[20];
        ::memcpy(up, s, n);
        Option<u8> carry = flt2dec::round_up(Slice<u8>(reinterpret_cast<u8*>(up), n));
        // The parse below uses n digits and the same exponent, which is right only if rounding up
        // did not lengthen the number.
        CHECK(carry.is_none());
        CHECK(parse_digits(up, n, d.exp) != v);
    }
    // d - 1/2 <= v unless d - 1 does not read back to v; ties go up, so
    // d - 1/2 == v is fine.
    if (s[n - 1] > '0') {
        char down[20];
        ::memcpy(down, s, n);
        // The last digit was checked to be non-zero, so lowering it needs no borrow.
        down[n - 1] = static_cast<char>(down[n - 1] - 1);
        char below_mid[24];
        ::memcpy(below_mid, down, n);
        below_mid[n] = '5';
        // A midpoint above v means that d - 1 is the nearer neighbour, so it is allowed to lose
        // only if it reads back to another double.
        if (compare_decimal(below_mid, n + 1, d.exp, x) > 0) CHECK(parse_digits(down, n, d.exp) != v);
    }
}

TEST_CASE(dragon_shortest_is_shortest_and_closest) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    const double fixed[] = {0x1p-1074,
                            0x1p-1022,
                            __DBL_MAX__,
                            1.0,
                            0.3,
                            0.1,
                            1e23,
                            9007199254740993.0,
                            5e-324 * 3,
                            2.2250738585072011e-308,
                            1.7976931348623157e308,
                            123456789012345680.0};
    for (double v : fixed) check_shortest(v);
    Rng rng{6};
    for (int i = 0; i < 3000; ++i) check_shortest(rng.any_finite());
}

TEST_CASE(shortest_digits_of_known_values) {
    struct Case {
        double v;
        const char* digits;
        i16 exp;
    };
    const Case cases[] = {
        {1.0, "1", 1},          {0.1, "1", 0},          {0.3, "3", 0},
        {1e23, "1", 24},        {0x1p-1074, "5", -323}, {__DBL_MAX__, "17976931348623157", 309},
        {123.456, "123456", 3},
    };
    for (const Case& c : cases) {
        u8 a[17], b[17];
        Digits g = grisu::format_shortest(decode_finite(c.v), a);
        Digits d = dragon::format_shortest(decode_finite(c.v), b);
        CHECK_EQ(digits_text(g).str(), Str::from_c_str(c.digits));
        CHECK_EQ(g.exp, c.exp);
        CHECK_EQ(digits_text(d).str(), Str::from_c_str(c.digits));
        CHECK_EQ(d.exp, c.exp);
    }
    u8 f[17];
    Digits d = grisu::format_shortest(decode_finite_f32(16777216.0f), f);
    CHECK_EQ(digits_text(d).str(), "16777216");
    d = grisu::format_shortest(decode_finite_f32(0.1f), f);
    CHECK_EQ(digits_text(d).str(), "1");
    CHECK_EQ(d.exp, 0);
}

TEST_CASE(grisu_agrees_with_dragon) {
    Rng rng{7};
    int shortest_fallbacks = 0, exact_fallbacks = 0;
    constexpr int N = 100000;
    for (int i = 0; i < N; ++i) {
        Decoded d = decode_finite(rng.any_finite());
        u8 a[17], b[17];
        Option<Digits> g = grisu::format_shortest_opt(d, a);
        // None means Grisu could not prove its digits right, which is allowed; such values are
        // counted, and the total is bounded at the end. Digits it does return must match Dragon's.
        if (g.is_none()) {
            ++shortest_fallbacks;
        } else {
            Digits r = dragon::format_shortest(d, b);
            Text got = digits_text(g.unwrap_unchecked()), want = digits_text(r);
            CHECK_EQ(got.str(), want.str());
            CHECK_EQ(g.unwrap_unchecked().exp, r.exp);
        }

        // Exact mode: a number of digits, or a last position.
        u8 x[1024], y[1024];
        // Up to 17 significant digits, by count or by last position (down
        // to 16 places below the first digit, or up to 3 places above it).
        usize len = 1 + rng.below(17);
        // The lowest i16 puts the last position out of reach, so only the buffer length ends the
        // digits.
        i16 limit = static_cast<i16>(-32768);
        if (rng.next() & 1) {
            // In the other mode the buffer is made long enough for the full expansion, so that
            // limit alone ends the digits. k is near the position of the first digit, and the
            // random offset places the limit from k + 3 down to k - 16, which includes limits that
            // leave no digit.
            len = flt2dec::estimate_max_buf_len(d.exp);
            i16 k = flt2dec::estimator::estimate_scaling_factor(d.mant, d.exp);
            limit = static_cast<i16>(k - static_cast<i16>(rng.below(20)) + 3);
        }
        Option<Digits> ge = grisu::format_exact_opt(d, Slice<u8>(x, len), limit);
        if (ge.is_none()) {
            ++exact_fallbacks;
        } else {
            Digits r = dragon::format_exact(d, Slice<u8>(y, len), limit);
            Text got = digits_text(ge.unwrap_unchecked()), want = digits_text(r);
            CHECK_EQ(got.str(), want.str());
            CHECK_EQ(ge.unwrap_unchecked().exp, r.exp);
        }
    }
    // Grisu proves nearly every result of these lengths.
    ::fprintf(stderr, "     Grisu fallbacks: shortest %d, exact %d of %d\n", shortest_fallbacks, exact_fallbacks, N);
    // Without these bounds, a Grisu that returned None for all values would pass the comparisons
    // unseen.
    CHECK(shortest_fallbacks < N / 100);
    CHECK(exact_fallbacks < N / 100);
}

// The table strategy against Dragon's shortest mode: random f64 and f32 bit
// patterns, every power of two (the lower gap half the upper) and its
// neighbours, subnormals, the ends of the range, and decimals n * 10^k with
// short n, whose scaled values are often exact integers or halves.
// ZEPH_LONG_TESTS=1 runs 10^7 random doubles and every finite positive f32.
TEST_CASE(table_shortest_matches_dragon) {
    const bool long_run = ::getenv("ZEPH_LONG_TESTS") != nullptr;
    usize checked = 0, fallbacks = 0, mismatches = 0;
    auto check = [&](const Decoded& d) {
        u8 a[17], b[17];
        Option<Digits> got = table::format_shortest_opt(d, a);
        ++checked;
        if (got.is_none()) {
            ++fallbacks;
            return;
        }
        Digits want = dragon::format_shortest(d, b);
        Digits g = got.unwrap_unchecked();
        if (g.exp == want.exp && g.digits.len() == want.digits.len() &&
            __builtin_memcmp(g.digits.data(), want.digits.data(), g.digits.len()) == 0)
            return;
        if (++mismatches <= 10) {
            ::fprintf(stderr, "     mant %llu exp %d: ", static_cast<unsigned long long>(d.mant), d.exp);
            CHECK_EQ(digits_text(g).str(), digits_text(want).str());
            CHECK_EQ(g.exp, want.exp);
        }
    };
    auto check_f64 = [&](double v) { check(decode_finite(v)); };
    auto check_f32 = [&](float v) { check(decode_finite_f32(v)); };

    for (int e = -1074; e <= 1023; ++e) {
        double p = __builtin_ldexp(1.0, e);
        check_f64(p);
        if (e > -1074) check_f64(__builtin_nextafter(p, 0.0));
        if (e < 1023) check_f64(__builtin_nextafter(p, 2 * p));
    }
    for (int e = -149; e <= 127; ++e) {
        float p = __builtin_ldexpf(1.0f, e);
        check_f32(p);
        if (e > -149) check_f32(__builtin_nextafterf(p, 0.0f));
        if (e < 127) check_f32(__builtin_nextafterf(p, 2 * p));
    }
    Rng rng{13};
    for (u64 m = 1; m < 2000; ++m) {
        check_f64(__builtin_bit_cast(double, m));
        check_f64(__builtin_bit_cast(double, (u64{1} << 52) - m));
        check_f32(__builtin_bit_cast(float, static_cast<u32>(m)));
        check_f32(__builtin_bit_cast(float, (u32{1} << 23) - static_cast<u32>(m)));
        check_f64(__builtin_bit_cast(double, 0x7FEFFFFFFFFFFFFFull - m));
    }
    for (int i = 0; i < 20000; ++i) {
        // 1 to 17 digits times 10^-30 .. 10^40, as parsed.
        char text[48];
        u64 limit = 10;
        for (u64 k = rng.below(17); k > 0; --k) limit *= 10;
        u64 n = rng.next() % limit;
        ::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(n),
                   static_cast<int>(rng.below(71)) - 30);
        double v = ::strtod(text, nullptr);
        if (v != 0 && __builtin_isfinite(v)) check_f64(v);
        float f = ::strtof(text, nullptr);
        if (f != 0 && __builtin_isfinite(f)) check_f32(f);
    }
    const int doubles = long_run ? 10000000 : 100000;
    for (int i = 0; i < doubles; ++i) check_f64(rng.any_finite());
    const u32 step = long_run ? 1 : 7919;
    for (u32 bits = 1; bits < 0x7F800000u; bits += step) check_f32(__builtin_bit_cast(float, bits));
    ::fprintf(stderr, "     table strategy: %zu values, %zu left to Dragon, %zu differ\n", checked, fallbacks,
              mismatches);
    CHECK_EQ(mismatches, usize{0});
    // 128 bits settle all but a vanishing few.
    CHECK(fallbacks * 100000 < checked);
}

// The exact digits of v rounded half to even at `len` significant digits,
// from its exact expansion.
void check_exact_against_expansion(double v, usize len) {
    Expansion x = exact_expansion(v);
    u8 buf[1024];
    Digits d = dragon::format_exact(decode_finite(v), Slice<u8>(buf, len), static_cast<i16>(-32768));
    CHECK_EQ(d.digits.len(), len);
    char want[1024];
    int want_exp = x.exp;
    for (usize i = 0; i < len; ++i) want[i] = i < x.len ? x.digits[i] : '0';
    if (x.len > len) {
        // The dropped part: above, below or at half a unit.
        int half = x.digits[len] > '5' ? 1 : x.digits[len] < '5' ? -1 : 0;
        if (half == 0)
            for (usize i = len + 1; i < x.len; ++i)
                if (x.digits[i] != '0') half = 1;
        if (half > 0 || (half == 0 && (want[len - 1] - '0') % 2 == 1)) {
            Option<u8> carry = flt2dec::round_up(Slice<u8>(reinterpret_cast<u8*>(want), len));
            if (carry.is_some()) ++want_exp;
        }
    }
    CHECK_EQ(digits_text(d).str(), Str(want, len));
    CHECK_EQ(d.exp, want_exp);
}

// The nine-digit conversion of large integers against the digit-by-digit
// path: every length up to 17 significant digits and every last position
// from 20 places below the first digit to 3 above, on random integer-valued
// doubles from 2^52 up (exact ties among them) and on the f32 values from
// 2^24 up (8 to 39 digits). ZEPH_LONG_TESTS=1 runs 10^7 doubles and every
// 101st such f32 (8.6 million).
TEST_CASE(exact_integer_conversion_matches_the_stepwise_path) {
    const bool long_run = ::getenv("ZEPH_LONG_TESTS") != nullptr;
    auto check = [](const Decoded& d, usize len, i16 limit) {
        u8 a[1024], b[1024];
        Digits got = dragon::format_exact(d, Slice<u8>(a, len), limit);
        Digits want = dragon::format_exact_stepwise(d, Slice<u8>(b, len), limit);
        bool same = got.exp == want.exp && got.digits.len() == want.digits.len() &&
                    __builtin_memcmp(got.digits.data(), want.digits.data(), got.digits.len()) == 0;
        if (!same) {
            CHECK_EQ(digits_text(got).str(), digits_text(want).str());
            CHECK_EQ(got.exp, want.exp);
        }
        return same;
    };
    auto check_all_lengths = [&](const Decoded& d) {
        bool ok = true;
        for (usize len = 1; len <= 17; ++len) ok = check(d, len, static_cast<i16>(-32768)) && ok;
        i16 k = flt2dec::estimator::estimate_scaling_factor(d.mant, d.exp);
        for (int below = -3; below <= 20; ++below)
            ok = check(d, flt2dec::estimate_max_buf_len(d.exp), static_cast<i16>(k - below)) && ok;
        return ok;
    };
    Rng rng{12};
    const int doubles = long_run ? 10000000 : 20000;
    bool ok = true;
    for (int i = 0; i < doubles && ok; ++i) {
        // Exponents 0 to 971 (values from 2^52 to the largest double); a
        // quarter with mantissas ending in a run of zero bits, which puts
        // ties within reach of the small ones.
        u64 mant = (rng.next() >> 11) | (u64{1} << 52);
        int exp = static_cast<int>(rng.below(972));
        if (i % 4 == 0) mant &= ~((u64{1} << rng.below(52)) - 1);
        if (i % 4 == 1) {
            // An exact tie when the last exp + 1 digits are cut: an odd
            // multiple of 5^(exp + 1) times 2^exp ends in 5 followed by exp
            // zeros.
            exp = static_cast<int>(rng.below(21));
            u64 five = 1;
            for (int j = 0; j <= exp; ++j) five *= 5;
            u64 low = ((u64{1} << 52) + five - 1) / five, high = (u64{1} << 53) / five;
            u64 odd = (low + rng.below(high - low)) | 1;
            if (odd >= high) odd -= 2;
            mant = odd * five;
        }
        double v = __builtin_ldexp(static_cast<double>(mant), exp);
        ok = check_all_lengths(decode_finite(v));
    }
    // f32 from 2^24 up, by a stride (a finer one in the long run).
    const u32 first = 0x4B800000u, last = 0x7F7FFFFFu;
    const u32 step = long_run ? 101 : 40009 * 12;
    for (u32 bits = first; bits <= last && ok; bits += step)
        ok = check_all_lengths(decode_finite_f32(__builtin_bit_cast(float, bits)));
    CHECK(ok);
}

TEST_CASE(dragon_exact_matches_exact_expansion) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    Rng rng{8};
    const double fixed[] = {0x1p-1074, __DBL_MAX__, 0.5, 2.5, 0.125, 9.995, 1e300, 0x1.fffffffffffffp-1023};
    const usize lens[] = {1, 2, 3, 17, 18, 40, 400, 800};
    for (double v : fixed)
        for (usize len : lens) check_exact_against_expansion(v, len);
    for (int i = 0; i < 1500; ++i) {
        usize len = 1 + (rng.next() & 1 ? rng.below(30) : rng.below(800));
        check_exact_against_expansion(rng.any_finite(), len);
    }
    // Magnitudes from 2^-140 to 2^140 with up to 45 digits: Dragon works on
    // 128-bit integers for most of them and on the big integer beyond.
    for (int i = 0; i < 3000; ++i) {
        double v = __builtin_ldexp(static_cast<double>(rng.next() >> 11), static_cast<int>(rng.below(281)) - 140 - 53);
        if (v == 0) continue;
        check_exact_against_expansion(v, 1 + rng.below(45));
    }
}

TEST_CASE(exact_mode_ties_and_limits) {
    struct Case {
        double v;
        i16 limit;
        const char* digits;
        i16 exp;
    };
    const Case cases[] = {
        {0.5, 0, "1", 1},  // a tie with no digit kept rounds up
        {2.5, 0, "2", 1},  // ties go to the even digit
        {1.5, 0, "2", 1},     {0.125, -2, "12", 0},  {0.375, -2, "38", 0}, {0.4, 0, "", 0},  // nothing survives
        {0.0004, -2, "", -2},  // far below the last position
        {9.5, 0, "10", 2},     // a carry gains a digit at a fixed position
        {0.96, 0, "1", 1},    {999.9, 0, "1000", 4},
    };
    for (const Case& c : cases) {
        u8 a[1024], b[1024];
        Decoded d = decode_finite(c.v);
        usize len = flt2dec::estimate_max_buf_len(d.exp);
        Digits g = grisu::format_exact(d, Slice<u8>(a, len), c.limit);
        Digits r = dragon::format_exact(d, Slice<u8>(b, len), c.limit);
        CHECK_EQ(digits_text(g).str(), Str::from_c_str(c.digits));
        CHECK_EQ(digits_text(r).str(), Str::from_c_str(c.digits));
        if (c.digits[0] != '\0') {
            CHECK_EQ(g.exp, c.exp);
            CHECK_EQ(r.exp, c.exp);
        } else {
            CHECK(g.exp <= c.limit && r.exp <= c.limit);
        }
    }
    // A fixed number of digits keeps its length when rounding carries.
    u8 a[3];
    Digits g = grisu::format_exact(decode_finite(9.996), Slice<u8>(a, 3), static_cast<i16>(-32768));
    CHECK_EQ(digits_text(g).str(), "100");
    CHECK_EQ(g.exp, 2);
}

// ------------------------------------------------------------------ layout

TEST_CASE(digits_to_dec_str_and_exp_str) {
    struct Case {
        const char* digits;
        i16 exp;
        usize frac;
        const char* want;
        usize parts;
    };
    const Case dec[] = {
        {"123", -2, 0, "0.00123", 3}, {"123", 0, 0, "0.123", 3}, {"123", 0, 5, "0.12300", 4},
        {"123", -1, 3, "0.0123", 3},  {"123", 1, 0, "1.23", 3},  {"123", 2, 4, "12.3000", 4},
        {"123", 3, 0, "123", 2},      {"123", 5, 0, "12300", 2}, {"123", 5, 2, "12300.00", 4},
        {"1", 1, 1, "1.0", 4},
    };
    for (const Case& c : dec) {
        PartBuf<4> parts;
        Slice<const u8> d(reinterpret_cast<const u8*>(c.digits), ::strlen(c.digits));
        Slice<const core::num::fmt::Part> p = flt2dec::digits_to_dec_str(d, c.exp, c.frac, parts);
        CHECK_EQ(p.len(), c.parts);
        CHECK_EQ(render(core::num::fmt::Formatted{"", p}).str(), Str::from_c_str(c.want));
    }
    struct ExpCase {
        const char* digits;
        i16 exp;
        usize min;
        bool upper;
        const char* want;
    };
    const ExpCase exps[] = {
        {"12345", 4, 0, false, "1.2345e3"},  {"1", 1, 0, false, "1e0"},      {"1", -9, 0, true, "1E-10"},
        {"1", 1, 3, false, "1.00e0"},        {"12", 1, 4, false, "1.200e0"}, {"5", -323, 0, false, "5e-324"},
        {"1", -32768, 0, false, "1e-32769"},
    };
    for (const ExpCase& c : exps) {
        PartBuf<6> parts;
        Slice<const u8> d(reinterpret_cast<const u8*>(c.digits), ::strlen(c.digits));
        Slice<const core::num::fmt::Part> p = flt2dec::digits_to_exp_str(d, c.exp, c.min, c.upper, parts);
        CHECK_EQ(render(core::num::fmt::Formatted{"", p}).str(), Str::from_c_str(c.want));
    }
}

// The layouts with a non-default generator and settings the formatting
// interfaces never use.
TEST_CASE(layouts) {
    u8 buf[1024];
    PartBuf<6> parts;
    auto shortest_exp = [&](double v, i16 lo, i16 hi) {
        return render(flt2dec::layout_shortest_exp(&dragon::format_shortest, v, Sign::Minus, lo, hi, false,
                                                   Slice<u8>(buf, 17), parts));
    };
    CHECK_EQ(shortest_exp(1e15, -4, 16).str(), "1000000000000000");
    CHECK_EQ(shortest_exp(1e16, -4, 16).str(), "1e16");
    CHECK_EQ(shortest_exp(1e-4, -4, 16).str(), "0.0001");
    CHECK_EQ(shortest_exp(0.0, -4, 16).str(), "0");
    CHECK_EQ(shortest_exp(0.0, 0, 0).str(), "0e0");
    CHECK_EQ(shortest_exp(-0.0, 1, 5).str(), "-0e0");

    auto exact_fixed = [&](double v, usize frac, Sign sign) {
        return render(flt2dec::layout_exact_fixed(&dragon::format_exact, v, sign, frac, buf, parts));
    };
    CHECK_EQ(exact_fixed(-0.0004, 2, Sign::Minus).str(), "-0.00");
    CHECK_EQ(exact_fixed(0.0004, 0, Sign::MinusPlus).str(), "+0");
    CHECK_EQ(exact_fixed(__builtin_nan(""), 2, Sign::MinusPlus).str(), "NaN");
    CHECK_EQ(exact_fixed(-__builtin_inf(), 2, Sign::Minus).str(), "-inf");
    // 40000 fractional digits: the limit saturates and the layout pads.
    core::num::fmt::Formatted f =
        flt2dec::layout_exact_fixed(&grisu::format_exact, 0.5, Sign::Minus, 40000, buf, parts);
    CHECK_EQ(f.len(), usize{40002});

    auto exact_exp = [&](double v, usize n) {
        return render(flt2dec::layout_exact_exp(&grisu::format_exact, v, Sign::Minus, n, true, buf, parts));
    };
    CHECK_EQ(exact_exp(0.0, 1).str(), "0E0");
    CHECK_EQ(exact_exp(0.0, 4).str(), "0.000E0");
    CHECK_EQ(exact_exp(123.0, 2).str(), "1.2E2");
    CHECK_EQ(exact_exp(0x1p-1074, 1).str(), "5E-324");
    // More digits than any value has: exact digits, then zeros.
    core::num::fmt::Formatted g =
        flt2dec::layout_exact_exp(&grisu::format_exact, 1.0, Sign::Minus, 5000, false, buf, parts);
    CHECK_EQ(g.len(), usize{5000 + 1 + 2});

    auto shortest_fixed = [&](float v, usize frac) {
        return render(flt2dec::layout_shortest_fixed(&grisu::format_shortest, v, Sign::MinusPlus, frac,
                                                     Slice<u8>(buf, 17), parts));
    };
    CHECK_EQ(shortest_fixed(0.1f, 0).str(), "+0.1");
    CHECK_EQ(shortest_fixed(-0.0f, 2).str(), "-0.00");
    CHECK_EQ(shortest_fixed(1e10f, 1).str(), "+10000000000.0");
}

TEST_CASE(layout_preconditions_panic) {
    expect_panic(
        [] {
            // One byte short of the 17 that the shortest mode asks for. The demand does not depend
            // on the value: it fails even for 1.0, which needs a single digit.
            u8 buf[16];
            PartBuf<4> parts;
            (void)flt2dec::layout_shortest_fixed(&grisu::format_shortest, 1.0, Sign::Minus, 0, buf, parts);
        },
        "assertion failed: buf.len() >= MAX_SIG_DIGITS");
    expect_panic(
        [] {
            u8 buf[32];
            // Exponent form needs up to six parts, so four are refused before any digit is laid
            // out.
            PartBuf<4> parts;
            (void)flt2dec::layout_exact_exp(&grisu::format_exact, 1.0, Sign::Minus, 0, false, buf, parts);
        },
        "assertion failed: parts.len() >= 6");
}

}  // namespace
