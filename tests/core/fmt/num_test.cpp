/*
 * Checks the integer renderers by calling each formatting interface directly on a Formatter,
 * without a format string. A render helper applies a set of settings, captures the output from a
 * fixed-buffer sink and confirms that the settings survived; tables of literal expectations then
 * cover edge values, padding, radix and scientific forms. Larger sweeps compare against snprintf
 * for up to 64 bits and against a plain division loop for 128 bits. The remaining cases cover
 * failing sinks and digits outside a radix, which are run in a child process.
 */
#include "core/fmt/num.hpp"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

using core::i128;
using core::i16;
using core::i32;
using core::i64;
using core::i8;
using core::Option;
using core::Str;
using core::u128;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using core::fmt::Alignment;
using core::fmt::Formatter;

namespace {

// The FLAG_ constants are bit positions; these are the matching masks, so they can be combined
// with | in a Spec.
constexpr u32 PLUS = 1u << core::fmt::FLAG_SIGN_PLUS;
constexpr u32 ALT = 1u << core::fmt::FLAG_ALTERNATE;
constexpr u32 ZERO = 1u << core::fmt::FLAG_SIGN_AWARE_ZERO_PAD;
constexpr u32 DLH = 1u << core::fmt::FLAG_DEBUG_LOWER_HEX;
constexpr u32 DUH = 1u << core::fmt::FLAG_DEBUG_UPPER_HEX;

// A sink appending into a fixed buffer; it refuses text that does not fit,
// or everything once `fail` is set.
class BufSink final : public core::fmt::Write {
public:
    // A write is taken whole or refused whole: on refusal neither buf nor len changes, so the
    // buffer holds just the text of accepted writes.
    core::fmt::Result write_str(Str text) override {
        if (fail || len + text.len() > sizeof buf) return core::fmt::Error{};
        ::memcpy(buf + len, text.data(), text.len());
        len += text.len();
        return core::fmt::Ok;
    }
    // The longest text expected in these tables is 128 binary digits, well within this size. Bytes
    // from len onwards are uninitialised.
    char buf[512];
    usize len = 0;
    bool fail = false;
};

// The tables fill this with designated initialisers, which C++ requires in declaration order, so
// reordering the fields breaks them. The defaults describe a plain placeholder: no flags, space as
// fill, and no width, precision or alignment.
struct Spec {
    u32 flags = 0;
    Option<usize> width = core::None;
    Option<usize> precision = core::None;
    char32_t fill = U' ';
    Option<Alignment> align = core::None;
};

// Holds its own copy of the text because the sink dies with the render call. The view from str()
// is valid only as long as this object.
struct Rendered {
    char text[512];
    usize len;
    bool ok;
    Str str() const { return Str(text, len); }
};

// Renders through interface I with the given settings and checks that the
// renderer left the settings as it found them.
template <template <class> class I, class T> Rendered render(T value, Spec spec = {}) {
    BufSink sink;
    Formatter f(sink);
    f.set_flags(spec.flags);
    f.set_width(spec.width);
    f.set_precision(spec.precision);
    f.set_fill(spec.fill);
    f.set_align(spec.align);
    core::fmt::Result result = I<T>::fmt(value, f);
    // Checked before the result is looked at, so a renderer must restore the settings on failure
    // too. Zero padding is the likely offender, as it pads with 0 whatever the fill is.
    CHECK(f.flags() == spec.flags && f.width() == spec.width && f.precision() == spec.precision &&
          f.fill() == spec.fill && f.align() == spec.align);
    Rendered out;
    ::memcpy(out.text, sink.buf, sink.len);
    out.len = sink.len;
    out.ok = result.is_ok();
    return out;
}

struct Case {
    Rendered got;
    const char* want;
};

// Arguments live until the call returns, so views into temporaries are safe here.
void expect(const Rendered& got, Str want) {
    CHECK(got.ok);
    CHECK_EQ(got.str(), want);
}

void check_cases(const Case* cases, usize count) {
    for (usize i = 0; i < count; ++i) {
        CHECK(cases[i].got.ok);
        CHECK_EQ(cases[i].got.str(), cases[i].want);
    }
}
// Deduces the table's length and passes it on, so a caller cannot give a wrong count and the loop
// is not instantiated again for each table size.
template <usize N> void check_cases(const Case (&cases)[N]) { check_cases(cases, N); }

// k may be at most 38: 10^39 no longer fits in 128 bits, and the unsigned product would wrap
// without notice.
constexpr u128 pow10_128(int k) {
    u128 v = 1;
    for (int i = 0; i < k; ++i) v *= 10;
    return v;
}
constexpr u128 U128_MAX = ~u128{0};
constexpr i128 I128_MIN = static_cast<i128>(u128{1} << 127);

struct Rng : zt_support::Rng {
    using zt_support::Rng::Rng;
    // Spread over all magnitudes: a random value shifted right by 0..63.
    u64 magnitude64() { return next() >> (next() % 64); }
    // Two draws form the high and low halves. Without the shift of 0 to 127 nearly all values
    // would lie near the top of the range, and short numbers would go untested.
    u128 magnitude128() {
        u128 v = (static_cast<u128>(next()) << 64) | next();
        return v >> (next() % 128);
    }
};

// The reference renderings of 128-bit values: one digit per division.
struct RefText {
    char text[140];
    usize len;
    Str str() const { return Str(text, len); }
};
// Remainders come out lowest digit first, so they are collected in tmp and copied back in reverse:
// 42 in base 10 gives 2, then 4, then the text 42. The do loop runs once even for 0, which yields
// a single digit. The digits string needs at least base characters.
RefText reference(u128 n, bool negative, unsigned base, const char* digits) {
    char tmp[140];
    usize k = 0;
    do {
        tmp[k++] = digits[static_cast<unsigned>(n % base)];
        n /= base;
    } while (n != 0);
    RefText out{{}, 0};
    if (negative) out.text[out.len++] = '-';
    while (k > 0) out.text[out.len++] = tmp[--k];
    return out;
}
// The magnitude is formed in unsigned arithmetic because negating the smallest i128 would
// overflow; ~v + 1 gives 2^127 for it.
RefText reference_decimal(i128 v) {
    return v < 0 ? reference(~static_cast<u128>(v) + 1, true, 10, "0123456789")
                 : reference(static_cast<u128>(v), false, 10, "0123456789");
}

}  // namespace

using core::fmt::Binary;
using core::fmt::Debug;
using core::fmt::Display;
using core::fmt::LowerExp;
using core::fmt::LowerHex;
using core::fmt::Octal;
using core::fmt::UpperExp;
using core::fmt::UpperHex;

TEST_CASE(display_extremes_of_every_width) {
    // The l and ll suffixes are distinct C++ types even where both have 64 bits, so each needs its
    // own rendering. The minimum values are written as a subtraction because 2147483648 does not
    // fit an int: its literal would have a wider type and select another renderer.
    const Case cases[] = {
        {render<Display>(static_cast<i8>(-128)), "-128"},
        {render<Display>(static_cast<i8>(127)), "127"},
        {render<Display>(static_cast<u8>(255)), "255"},
        {render<Display>(static_cast<u8>(0)), "0"},
        {render<Display>(static_cast<short>(-32768)), "-32768"},
        {render<Display>(static_cast<unsigned short>(65535)), "65535"},
        {render<Display>(-2147483647 - 1), "-2147483648"},
        {render<Display>(4294967295u), "4294967295"},
        {render<Display>(-9223372036854775807l - 1), "-9223372036854775808"},
        {render<Display>(18446744073709551615ul), "18446744073709551615"},
        {render<Display>(-9223372036854775807ll - 1), "-9223372036854775808"},
        {render<Display>(18446744073709551615ull), "18446744073709551615"},
        {render<Display>(0l), "0"},
        {render<Display>(9l), "9"},
        {render<Display>(10l), "10"},
        {render<Display>(99l), "99"},
        {render<Display>(100l), "100"},
        {render<Display>(9999l), "9999"},
        {render<Display>(10000l), "10000"},
        {render<Display>(100000000l), "100000000"},
        {render<Display>(u128{0}), "0"},
        {render<Display>(i128{-1}), "-1"},
        {render<Display>(U128_MAX), "340282366920938463463374607431768211455"},
        {render<Display>(I128_MIN), "-170141183460469231731687303715884105728"},
        {render<Display>(static_cast<i128>(U128_MAX >> 1)), "170141183460469231731687303715884105727"},
    };
    check_cases(cases);
}

TEST_CASE(display_u128_chunk_boundaries) {
    // Read the digits in groups of 19. A lower group has to keep its leading zeros: 10^19 + 1 is 1
    // followed by a group of eighteen zeros and a 1. From 10^38 on there are three groups, and
    // 10^38 + 10^19 puts a 1 in the middle one while the lowest is all zeros.
    const Case cases[] = {
        {render<Display>(pow10_128(19) - 1), "9999999999999999999"},
        {render<Display>(pow10_128(19)), "10000000000000000000"},
        {render<Display>(pow10_128(19) + 1), "10000000000000000001"},
        {render<Display>(u128{1} << 64), "18446744073709551616"},
        {render<Display>((u128{1} << 83) - 1), "9671406556917033397649407"},
        {render<Display>(u128{1} << 83), "9671406556917033397649408"},
        {render<Display>(pow10_128(38) - 1), "99999999999999999999999999999999999999"},
        {render<Display>(pow10_128(38)), "100000000000000000000000000000000000000"},
        {render<Display>(pow10_128(38) + 1), "100000000000000000000000000000000000001"},
        {render<Display>(pow10_128(38) + pow10_128(19)), "100000000000000000010000000000000000000"},
        {render<Display>(3 * pow10_128(38) + 5), "300000000000000000000000000000000000005"},
    };
    check_cases(cases);
}

TEST_CASE(sign_prefix_and_padding_through_pad_integral) {
    // Zero padding goes between sign or prefix and digits and overrides fill and alignment, so -5
    // at width 6 is -00005 even with * and Left. Prefixes count towards the width: +0b and 101
    // take six of eight columns, leaving two zeros. When centring leaves an odd number of pads,
    // the extra one goes right, as in é7éé.
    const Case cases[] = {
        {render<Display>(-5, {.width = 6}), "    -5"},
        {render<Display>(-5, {.flags = ZERO, .width = 6}), "-00005"},
        {render<Display>(5, {.flags = PLUS | ZERO, .width = 4}), "+005"},
        {render<Display>(-5, {.flags = ZERO, .width = 6, .fill = U'*', .align = Alignment::Left}), "-00005"},
        {render<Display>(-5, {.width = 6, .fill = U'*', .align = Alignment::Right}), "****-5"},
        {render<Display>(42, {.width = 6, .fill = U'*', .align = Alignment::Center}), "**42**"},
        {render<Display>(7, {.width = 4, .fill = U'é', .align = Alignment::Center}), "é7éé"},
        {render<Display>(42, {.width = 5, .align = Alignment::Left}), "42   "},
        {render<Display>(42, {.flags = PLUS}), "+42"},
        {render<Display>(12345, {.width = 3}), "12345"},
        {render<Display>(I128_MIN, {.flags = ZERO, .width = 42}), "-00170141183460469231731687303715884105728"},
        {render<Display>(u128{7}, {.flags = PLUS, .width = 3}), " +7"},
        {render<LowerHex>(255, {.flags = ALT | ZERO, .width = 8}), "0x0000ff"},
        {render<LowerHex>(255, {.flags = ALT, .width = 8}), "    0xff"},
        {render<LowerHex>(255, {.flags = ZERO, .width = 4}), "00ff"},
        {render<LowerHex>(42, {.flags = PLUS}), "+2a"},
        {render<Binary>(5u, {.flags = ALT | PLUS | ZERO, .width = 8}), "+0b00101"},
    };
    check_cases(cases);
}

TEST_CASE(radix_forms_show_the_bit_pattern) {
    // Negative values show two's complement at the width of their own type: an i8 of -1 is ff, so
    // promotion to int must not leak in as ffffffff. In octal the top digit may carry fewer than
    // three bits: 16 bits are five full digits plus one bit, hence 177777.
    const Case cases[] = {
        {render<LowerHex>(-1), "ffffffff"},
        {render<Binary>(-1, {.flags = ALT}), "0b11111111111111111111111111111111"},
        {render<LowerHex>(static_cast<i8>(-1)), "ff"},
        {render<Binary>(static_cast<i8>(-1)), "11111111"},
        {render<Octal>(static_cast<short>(-1)), "177777"},
        {render<LowerHex>(-9223372036854775807l - 1), "8000000000000000"},
        {render<UpperHex>(-1ll), "FFFFFFFFFFFFFFFF"},
        {render<LowerHex>(i128{-1}), "ffffffffffffffffffffffffffffffff"},
        {render<LowerHex>(I128_MIN), "80000000000000000000000000000000"},
        {render<Binary>(U128_MAX),
         "1111111111111111111111111111111111111111111111111111111111111111"
         "1111111111111111111111111111111111111111111111111111111111111111"},
        {render<Octal>(U128_MAX), "3777777777777777777777777777777777777777777"},
        {render<Octal>(8u, {.flags = ALT}), "0o10"},
        {render<LowerHex>(0xdeadbeefu), "deadbeef"},
        {render<UpperHex>(0xdeadbeefu), "DEADBEEF"},
        {render<UpperHex>(255, {.flags = ALT}), "0xFF"},
        {render<LowerHex>(static_cast<unsigned char>(0xab)), "ab"},
        {render<UpperHex>(static_cast<unsigned short>(0xbeef)), "BEEF"},
    };
    check_cases(cases);
}

TEST_CASE(zero_in_every_radix) {
    // A digit loop that stops once the value is 0 must still run once, or these would come out
    // empty or as a bare prefix.
    const Case cases[] = {
        {render<Binary>(0), "0"},
        {render<Octal>(0), "0"},
        {render<LowerHex>(0), "0"},
        {render<UpperHex>(0), "0"},
        {render<Binary>(0, {.flags = ALT}), "0b0"},
        {render<Octal>(0, {.flags = ALT}), "0o0"},
        {render<LowerHex>(0, {.flags = ALT}), "0x0"},
        {render<UpperHex>(u128{0}, {.flags = ALT}), "0x0"},
        {render<Binary>(i128{0}), "0"},
    };
    check_cases(cases);
}

TEST_CASE(scientific_forms) {
    // Without a precision, trailing zeros move into the exponent, so 1200 is 1.2e3; with one,
    // zeros are added back, however many are asked for. Ties round away from zero: 1250 at
    // precision 1 gives 1.3e3, where half-to-even would give 1.2e3, and -15 at 0 gives -2e1. A
    // carry out of the leading digit raises the exponent: 95 at 0 becomes 10e1, written 1e2.
    const Case cases[] = {
        {render<LowerExp>(0), "0e0"},
        {render<LowerExp>(5), "5e0"},
        {render<LowerExp>(100), "1e2"},
        {render<LowerExp>(123), "1.23e2"},
        {render<LowerExp>(1200), "1.2e3"},
        {render<LowerExp>(123, {.precision = 0}), "1e2"},
        {render<LowerExp>(999, {.precision = 1}), "1.0e3"},
        {render<LowerExp>(9999, {.precision = 2}), "1.00e4"},
        {render<LowerExp>(1999, {.precision = 1}), "2.0e3"},
        {render<LowerExp>(-15, {.precision = 0}), "-2e1"},
        {render<LowerExp>(7, {.precision = 3}), "7.000e0"},
        {render<LowerExp>(1200, {.precision = 3}), "1.200e3"},
        {render<LowerExp>(1249, {.precision = 1}), "1.2e3"},
        {render<LowerExp>(1250, {.precision = 1}), "1.3e3"},
        {render<LowerExp>(95, {.precision = 0}), "1e2"},
        {render<LowerExp>(5, {.precision = 2}), "5.00e0"},
        {render<LowerExp>(123456, {.precision = 2}), "1.23e5"},
        {render<LowerExp>(12345, {.precision = 4}), "1.2345e4"},
        {render<UpperExp>(1500), "1.5E3"},
        {render<LowerExp>(static_cast<i8>(-128)), "-1.28e2"},
        {render<LowerExp>(18446744073709551615ul), "1.8446744073709551615e19"},
        {render<LowerExp>(-9223372036854775807l - 1), "-9.223372036854775808e18"},
        {render<LowerExp>(U128_MAX), "3.40282366920938463463374607431768211455e38"},
        {render<UpperExp>(I128_MIN), "-1.70141183460469231731687303715884105728E38"},
        {render<LowerExp>(pow10_128(38)), "1e38"},
        {render<LowerExp>(U128_MAX, {.precision = 2}), "3.40e38"},
        {render<LowerExp>(pow10_128(38) - 1, {.precision = 3}), "1.000e38"},
        {render<LowerExp>(u128{0}), "0e0"},
        {render<LowerExp>(1u, {.precision = 70}),
         "1.0000000000000000000000000000000000000000000000000000000000000000000000e0"},
        {render<LowerExp>(5, {.flags = PLUS}), "+5e0"},
        {render<LowerExp>(5, {.width = 6}), "   5e0"},
        {render<LowerExp>(-5, {.flags = ZERO, .width = 6}), "-005e0"},
        {render<LowerExp>(5, {.flags = ZERO, .width = 8, .precision = 2}), "005.00e0"},
        {render<LowerExp>(5, {.width = 5, .fill = U'*', .align = Alignment::Left}), "5e0**"},
        {render<LowerExp>(12, {.width = 2}), "1.2e1"},
    };
    check_cases(cases);
}

TEST_CASE(debug_follows_the_hex_flags) {
    // Without a hex flag Debug matches the decimal form, padding included. When both hex flags are
    // set, the lower-case one wins.
    const Case cases[] = {
        {render<Debug>(255), "255"},
        {render<Debug>(255, {.flags = DUH}), "FF"},
        {render<Debug>(255, {.flags = DLH | ALT}), "0xff"},
        {render<Debug>(255, {.flags = DLH | DUH}), "ff"},
        {render<Debug>(static_cast<i8>(-1), {.flags = DLH}), "ff"},
        {render<Debug>(-42, {.width = 5}), "  -42"},
        {render<Debug>(I128_MIN), "-170141183460469231731687303715884105728"},
        {render<Debug>(U128_MAX, {.flags = DUH}), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {render<Debug>(10ull, {.flags = DUH | ALT | ZERO, .width = 6}), "0x000A"},
    };
    check_cases(cases);
}

TEST_CASE(sink_errors_propagate) {
    BufSink sink;
    sink.fail = true;
    Formatter f(sink);
    CHECK(core::fmt::Display<u64>::fmt(12345, f).is_err());
    CHECK(core::fmt::Display<u128>::fmt(U128_MAX, f).is_err());
    CHECK(core::fmt::LowerHex<int>::fmt(-1, f).is_err());
    CHECK(core::fmt::LowerExp<u128>::fmt(123, f).is_err());
    CHECK(core::fmt::Debug<short>::fmt(7, f).is_err());
    // Width and the zero flag stay set on f for the two calls that follow, so these must report
    // the error from padded output as well.
    f.set_width(usize{10});
    f.set_flags(ZERO);
    CHECK(core::fmt::Display<int>::fmt(-5, f).is_err());
    CHECK(core::fmt::UpperExp<int>::fmt(-5, f).is_err());
}

TEST_CASE(random_64_bit_values_match_snprintf) {
    Rng rng{0x1234};
    char want[96];
    for (int i = 0; i < 100000; ++i) {
        u64 u = rng.magnitude64();
        // Half of the values are negated, in unsigned arithmetic so that no input can overflow.
        i64 s = static_cast<i64>(rng.next() & 1 ? u : ~u + 1);
        // Widths run from 0 to 23, while the longest signed value takes 20 characters, so both
        // padded and unpadded results occur.
        usize width = rng.next() % 24;

        ::snprintf(want, sizeof want, "%lu", u);
        expect(render<Display>(u), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%ld", s);
        expect(render<Display>(s), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%+0*ld", static_cast<int>(width), s);
        expect(render<Display>(s, {.flags = PLUS | ZERO, .width = width}), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%*ld", static_cast<int>(width), s);
        expect(render<Display>(s, {.width = width}), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%lx", u);
        expect(render<LowerHex>(u), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%lX", u);
        expect(render<UpperHex>(u), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%lo", u);
        expect(render<Octal>(u), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%lx", static_cast<u64>(s));
        // Hex of a negative value is its bit pattern, so the expectation is printed from the same
        // bits read as unsigned.
        expect(render<LowerHex>(s), Str::from_c_str(want));
    }
}

// The 32-bit-and-narrower types take their own digit path: every 16-bit
// value, u32 and i32 by an odd stride, and both sides of each power of ten.
TEST_CASE(values_of_32_bits_and_fewer_match_snprintf) {
    char want[32];
    auto check_u32 = [&](u32 u) {
        ::snprintf(want, sizeof want, "%u", u);
        expect(render<Display>(u), Str::from_c_str(want));
        i32 s = static_cast<i32>(u);
        ::snprintf(want, sizeof want, "%d", s);
        expect(render<Display>(s), Str::from_c_str(want));
    };
    // The counter is wider than 16 bits; a u16 could not exceed 0xFFFF and the loop would not end.
    for (u32 u = 0; u <= 0xFFFF; ++u) {
        i16 s = static_cast<i16>(u);
        ::snprintf(want, sizeof want, "%d", s);
        expect(render<Display>(s), Str::from_c_str(want));
        ::snprintf(want, sizeof want, "%u", u);
        expect(render<Display>(static_cast<u16>(u)), Str::from_c_str(want));
    }
    // Counted in 64 bits because a u32 would wrap instead of passing the limit.
    for (u64 u = 0; u <= 0xFFFFFFFFu; u += 40009) check_u32(static_cast<u32>(u));
    // Multiplying 10^9 by 10 wraps in 32 bits to 1410065408, which is still above the limit, so
    // the loop ends after the last power.
    for (u32 p = 1; p <= 1000000000u; p *= 10)
        for (u32 d = 0; d < 3; ++d) {
            check_u32(p + d);
            // For p = 1 and d of 1 or 2 this wraps to the two largest u32 values, which are valid
            // inputs too.
            check_u32(p - 1 - d);
        }
    check_u32(0xFFFFFFFFu);
    check_u32(0x80000000u);
    // The padded path gets the same digits.
    ::snprintf(want, sizeof want, "%+012d", -2147483647 - 1);
    expect(render<Display>(i32{-2147483647 - 1}, {.flags = PLUS | ZERO, .width = usize{12}}), Str::from_c_str(want));
    ::snprintf(want, sizeof want, "%6u", 4096u);
    expect(render<Display>(u32{4096}, {.width = usize{6}}), Str::from_c_str(want));
}

TEST_CASE(random_128_bit_values_match_a_reference_loop) {
    Rng rng{0x5678};
    // Takes one bit pattern and tests it as both unsigned and signed. Binary of the signed value
    // is compared with the reference for the unsigned one, since radix forms show bits, not a
    // sign.
    auto check_one = [](u128 u) {
        i128 s = static_cast<i128>(u);
        expect(render<Display>(u), reference(u, false, 10, "0123456789").str());
        expect(render<Display>(s), reference_decimal(s).str());
        expect(render<LowerHex>(u), reference(u, false, 16, "0123456789abcdef").str());
        expect(render<Binary>(s), reference(u, false, 2, "01").str());
    };
    for (int i = 0; i < 100000; ++i) check_one(rng.magnitude128());
    // Around every multiple-of-10^19 and power-of-two boundary the split meets.
    for (int k = 0; k <= 38; ++k)
        for (int d = -2; d <= 2; ++d) check_one(pow10_128(k) + static_cast<u128>(static_cast<i128>(d)));
    for (int k = 60; k <= 127; ++k)
        for (int d = -2; d <= 2; ++d) check_one((u128{1} << k) + static_cast<u128>(static_cast<i128>(d)));
    for (int i = 0; i < 10000; ++i) {
        // Keeping q below the quotient means q * 10^19 cannot overflow. One less than the product
        // ends in nineteen 9s and the product in nineteen 0s, the two extremes of a low digit
        // group. For q = 0 the subtraction wraps to the largest u128.
        u128 q = rng.magnitude128() % (U128_MAX / pow10_128(19));
        check_one(q * pow10_128(19) - 1);
        check_one(q * pow10_128(19));
    }
}

TEST_CASE(digit_out_of_range_panics) {
    struct Expected {
        core::u8 (*digit)(core::u8);
        core::u8 value;
        Str message;
    };
    const Expected cases[] = {
        {&core::fmt::num::LowerHex::digit, 16, "number not in the range 0..=15: 16"},
        {&core::fmt::num::Binary::digit, 2, "number not in the range 0..=1: 2"},
        {&core::fmt::num::Octal::digit, 200, "number not in the range 0..=7: 200"},
    };
    for (const Expected& c : cases) {
        // A panic ends the process, so each call runs in a child; the parent then checks for a
        // normal exit with status 101 and for the message in the child's error output.
        zt::ChildResult r = zt::run_in_child([&] { (void)c.digit(c.value); });
        CHECK(r.exited);
        CHECK_EQ(r.status, 101);
        CHECK(zt::contains(r.err_str(), c.message));
    }
    CHECK_EQ(core::fmt::num::UpperHex::digit(15), 'F');
    CHECK_EQ(core::fmt::num::LowerHex::digit(10), 'a');
}
