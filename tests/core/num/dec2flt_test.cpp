// Float parsing: the grammar and its errors, special values, rounding at the
// hard places, the exponent saturation, the components of each stage, and
// random and hard inputs checked against musl's correctly rounded strtod and
// strtof.
#include "core/num/dec2flt/dec2flt.hpp"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/num/dec2flt/decimal.hpp"
#include "core/num/dec2flt/float.hpp"
#include "core/num/dec2flt/lemire.hpp"
#include "core/num/dec2flt/parse.hpp"
#include "core/num/dec2flt/slow.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/c_float.hpp"
#include "tests/support/rng.hpp"

using core::f32;
using core::f64;
using core::i64;
using core::Str;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using core::num::FpCategory;
using core::num::dec2flt::dec2flt;
using core::num::dec2flt::FloatErrorKind;
using core::num::dec2flt::common::AsciiStr;
using core::num::dec2flt::common::BiasedFp;
using core::num::dec2flt::decimal::Decimal;

namespace {

u64 bits(f64 x) { return __builtin_bit_cast(u64, x); }
u32 bits(f32 x) { return __builtin_bit_cast(u32, x); }

AsciiStr ascii(const char* text, usize len) { return AsciiStr(reinterpret_cast<const u8*>(text), len); }
AsciiStr ascii(const char* text) { return ascii(text, strlen(text)); }

// The bits of a successful parse, or a marker for each error kind.
constexpr u64 EMPTY = 0xE0E0E0E0E0E0E0E0;
constexpr u64 INVALID = 0x1A1A1A1A1A1A1A1A;

u64 outcome64(Str text) {
    auto r = dec2flt<f64>(text);
    if (r.is_ok()) return bits(r.unwrap_unchecked());
    return r.unwrap_err_unchecked().kind() == FloatErrorKind::Empty ? EMPTY : INVALID;
}
u64 outcome32(Str text) {
    auto r = dec2flt<f32>(text);
    if (r.is_ok()) return bits(r.unwrap_unchecked());
    return r.unwrap_err_unchecked().kind() == FloatErrorKind::Empty ? EMPTY : INVALID;
}

// Checks text against strtod and strtof; reports at most a few mismatches
// per run so that a broken stage does not flood the output.
int g_reported;
bool check_against_musl(const char* text, usize len) {
    bool ok = true;
    u64 want64 = bits(::strtod(text, nullptr));
    u64 got64 = outcome64(Str(text, len));
    u32 want32 = bits(::strtof(text, nullptr));
    u64 got32 = outcome32(Str(text, len));
    if (isnan(::strtod(text, nullptr))) {
        // Compare NaNs by class only: the payload is not part of the result.
        ok = got64 != EMPTY && got64 != INVALID && isnan(__builtin_bit_cast(f64, got64)) && got32 <= 0xFFFFFFFF &&
             isnan(__builtin_bit_cast(f32, static_cast<u32>(got32)));
    } else {
        ok = got64 == want64 && got32 == want32;
    }
    if (!ok && g_reported++ < 10) {
        ::fprintf(stderr, "mismatch for \"%.*s\"%s: f64 %016lx want %016lx, f32 %08lx want %08x\n",
                  static_cast<int>(len > 200 ? 200 : len), text, len > 200 ? "..." : "", got64, want64, got32, want32);
    }
    return ok;
}

// The slow path alone, against strtod and strtof (unsigned input).
bool check_slow_path(const char* text, usize len) {
    BiasedFp fp64 = core::num::dec2flt::slow::parse_long_mantissa<f64>(ascii(text, len));
    BiasedFp fp32 = core::num::dec2flt::slow::parse_long_mantissa<f32>(ascii(text, len));
    u64 got64 = fp64.f | (static_cast<u64>(fp64.e) << 52);
    u64 got32 = fp32.f | (static_cast<u64>(fp32.e) << 23);
    u64 want64 = bits(::strtod(text, nullptr));
    u32 want32 = bits(::strtof(text, nullptr));
    bool ok = got64 == want64 && got32 == want32;
    if (!ok && g_reported++ < 10) {
        ::fprintf(stderr, "slow path mismatch for \"%.*s\": f64 %016lx want %016lx, f32 %08lx want %08x\n",
                  static_cast<int>(len > 200 ? 200 : len), text, got64, want64, got32, want32);
    }
    return ok;
}

using Rng = zt_support::Rng;

// A random text of the grammar: `digits` significant digits (the first
// non-zero), sometimes after leading zeros, a point somewhere or nowhere, an
// exponent in [-exp_range, exp_range] or none, a sign when `sign` allows.
// NUL-terminated; returns the length.
usize random_decimal(Rng& rng, char* out, usize digits, i64 exp_range, bool sign) {
    usize n = 0;
    if (sign && rng.below(4) == 0) out[n++] = rng.below(2) ? '-' : '+';
    usize leading_zeros = rng.below(4) == 0 ? rng.below(30) : 0;
    usize total = leading_zeros + digits;
    // Point position: 0..total, or none.
    usize point = rng.below(3) == 0 ? total + 1 : rng.below(total + 1);
    for (usize i = 0; i < total; ++i) {
        if (i == point) out[n++] = '.';
        char d = static_cast<char>('0' + rng.below(10));
        if (i == leading_zeros && d == '0') d = '1';
        if (i < leading_zeros) d = '0';
        out[n++] = d;
    }
    if (point == total) out[n++] = '.';
    if (exp_range > 0 && rng.below(4) != 0) {
        out[n++] = rng.below(2) ? 'e' : 'E';
        u64 r = rng.below(3);
        if (r == 0) out[n++] = '-';
        if (r == 1) out[n++] = '+';
        i64 e = static_cast<i64>(rng.below(static_cast<u64>(exp_range) + 1));
        n += static_cast<usize>(::snprintf(out + n, 32, "%ld", e));
    }
    out[n] = '\0';
    return n;
}

// Digits of an exactly printed number ("d.ddd...e±x") with trailing zeros of
// the mantissa removed; returns the length.
usize strip_zeros(char* text) {
    char* e = strchr(text, 'e');
    if (e == nullptr) return strlen(text);
    char* end = e;
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
    memmove(end, e, strlen(e) + 1);
    return strlen(text);
}

}  // namespace

// ----------------------------------------------------------------- grammar

TEST_CASE(grammar_and_errors) {
    struct Case {
        const char* text;
        u64 want;
    };
    const Case cases[] = {
        {"", EMPTY},
        {"+", INVALID},
        {"-", INVALID},
        {".", INVALID},
        {"+.", INVALID},
        {"e5", INVALID},
        {".e5", INVALID},
        {"1e", INVALID},
        {"1e+", INVALID},
        {"1e-", INVALID},
        {"1e+-5", INVALID},
        {"1ee5", INVALID},
        {"1..5", INVALID},
        {"1.5.", INVALID},
        {"--1", INVALID},
        {"+-1", INVALID},
        {" 1", INVALID},
        {"1 ", INVALID},
        {"1 000", INVALID},
        {"1_000", INVALID},
        {"0x10", INVALID},
        {"1e5x", INVALID},
        {"1.5f", INVALID},
        {"12345678901234567890123x", INVALID},
        {"0.12345678x", INVALID},  // an invalid byte inside a word of eight
        {"5.", bits(5.0)},
        {".5", bits(0.5)},
        {"+.5", bits(0.5)},
        {"-.5", bits(-0.5)},
        {"1e5", bits(100000.0)},
        {"1E-2", bits(0.01)},
        {"1e+2", bits(100.0)},
        {"1.e2", bits(100.0)},
        {".1e1", bits(1.0)},
        {"007", bits(7.0)},
        {"0", bits(0.0)},
        {"-0", bits(-0.0)},
        {"-0.0e-7", bits(-0.0)},
        {"0e999999999", bits(0.0)},
        {"00000000000000000000000000000000000000", bits(0.0)},
        {"0.000000000000000000000000000000000000e5", bits(0.0)},
        {"123.456e7", bits(123.456e7)},
        {"0.1", bits(0.1)},
        {"12345678.12345678", bits(12345678.12345678)},
        {"1e400", bits(__builtin_inf())},
        {"-1e400", bits(-__builtin_inf())},
        {"1e-400", bits(0.0)},
        {"-1e-400", bits(-0.0)},
        {"1e99999999999", bits(__builtin_inf())},
        {"1e-99999999999", bits(0.0)},
        {"1e999999999999999999999999999999", bits(__builtin_inf())},
        {"inf", bits(__builtin_inf())},
        {"INF", bits(__builtin_inf())},
        {"Infinity", bits(__builtin_inf())},
        {"-infinity", bits(-__builtin_inf())},
        {"+iNfInItY", bits(__builtin_inf())},
        {"infin", INVALID},
        {"infinityy", INVALID},
        {"infinit", INVALID},
        {"in", INVALID},
        {"nanx", INVALID},
        {"nan(1)", INVALID},
        {"-", INVALID},
    };
    for (const Case& c : cases) {
        u64 got = outcome64(Str::from_c_str(c.text));
        if (got != c.want) ::fprintf(stderr, "input \"%s\"\n", c.text);
        CHECK_EQ(got, c.want);
        // f32 shares the grammar.
        if (c.want == EMPTY || c.want == INVALID) CHECK_EQ(outcome32(Str::from_c_str(c.text)), c.want);
    }
    CHECK_EQ(outcome32("1e39"), static_cast<u64>(bits(__builtin_inff())));
    CHECK_EQ(outcome32("-1e-46"), static_cast<u64>(bits(-0.0f)));
    CHECK_EQ(outcome32("0.1"), static_cast<u64>(bits(0.1f)));
    CHECK_EQ(outcome32("16777217"), static_cast<u64>(bits(16777216.0f)));  // 2^24 + 1: tie to even
}

TEST_CASE(nan_forms) {
    const char* forms[] = {"nan", "NaN", "NAN", "+nan", "-nan", "-NaN"};
    for (const char* text : forms) {
        auto r = dec2flt<f64>(Str::from_c_str(text));
        CHECK(r.is_ok() && isnan(r.unwrap_unchecked()));
        CHECK(r.is_ok() && (signbit(r.unwrap_unchecked()) != 0) == (text[0] == '-'));
        auto r32 = dec2flt<f32>(Str::from_c_str(text));
        CHECK(r32.is_ok() && isnan(r32.unwrap_unchecked()));
        CHECK(r32.is_ok() && (signbit(r32.unwrap_unchecked()) != 0) == (text[0] == '-'));
    }
}

TEST_CASE(error_display_and_description) {
    using core::num::dec2flt::pfe_empty;
    using core::num::dec2flt::pfe_invalid;
    CHECK_EQ(zt::render<"{}">(pfe_empty()), "cannot parse float from empty string");
    CHECK_EQ(zt::render<"{}">(pfe_invalid()), "invalid float literal");
    CHECK_EQ(pfe_empty().description(), "cannot parse float from empty string");
    CHECK_EQ(pfe_invalid().description(), "invalid float literal");
    // Through pad: width, alignment and precision apply.
    CHECK_EQ(zt::render<"{:>25}">(pfe_invalid()), "    invalid float literal");
    CHECK_EQ(zt::render<"{:*^25}">(pfe_invalid()), "**invalid float literal**");
    CHECK_EQ(zt::render<"{:.7}">(pfe_invalid()), "invalid");
    CHECK_EQ(zt::render<"{:?}">(FloatErrorKind::Empty), "Empty");
    CHECK_EQ(zt::render<"{:?}">(FloatErrorKind::Invalid), "Invalid");
    CHECK(dec2flt<f64>("x").unwrap_err_unchecked() == pfe_invalid());
    CHECK(dec2flt<f32>("").unwrap_err_unchecked() == pfe_empty());
}

// ------------------------------------------------------------ hard roundings

TEST_CASE(hard_cases) {
    struct Case {
        const char* text;
        f64 want;  // the compiler's correctly rounded reading of the same digits
    };
    const Case cases[] = {
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"2.2250738585072012e-308", 2.2250738585072012e-308},
        {"2.225073858507201136057409796709131975934819546351645648e-308",
         2.225073858507201136057409796709131975934819546351645648e-308},
        {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: tie to even, down
        {"9007199254740995", 9007199254740996.0},  // tie to even, up
        {"9007199254740993.0000000000000000000001", 9007199254740994.0},
        {"90071992547409930000000000000000e-16", 9007199254740992.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623158e308", 1.7976931348623157e308},
        // Halfway between the largest double and 2^1024 rounds to infinity.
        {"179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096"
         "330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730"
         "270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497"
         "792",
         __builtin_inf()},
        {"179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096"
         "330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730"
         "270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497"
         "791.999999",
         1.7976931348623157e308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
        {"2.4703282292062327e-324", 0.0},
        // 2^-1075, half the smallest subnormal, is 2.47032822920623272088...
        // 9961898982823477...e-324: cut just below it and just above it.
        // (These are written as results, not literals: the compiler's own
        // reading of such digits is not always correctly rounded.)
        {"2."
         "470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181808179961898982823e"
         "-324",
         0.0},
        {"2."
         "470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181808179961898982824e"
         "-324",
         4.9406564584124654e-324},
        {"7.4109846876186982e-324", 9.8813129168249309e-324},           // 1.5 x 2^-1074: tie to even, up
        {"2.2250738585072009e-308", 2.2250738585072009e-308},           // the largest subnormal
        {"0.000000000000000000000000000000000000000000001e-280", 0.0},  // 1e-325
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},  // 1 + 2^-53: tie, down
        {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
        {"1.00000000000000033306690738754696212708950042724609375", 1.0000000000000004},  // tie, up
        {"1448997445238699", 1448997445238699.0},
        {"7.3177701707893310e+15", 7.3177701707893310e+15},
        {"4.3595064408436716e-188", 4.3595064408436716e-188},
        {"1e23", 1e23},
        {"8.988465674311579e+307", 8.988465674311579e+307},
        {"3.4028235677973366e38", 3.4028235677973366e38},
    };
    for (const Case& c : cases) {
        u64 got = outcome64(Str::from_c_str(c.text));
        if (got != bits(c.want)) ::fprintf(stderr, "input \"%.60s\"\n", c.text);
        CHECK_EQ(got, bits(c.want));
        if (zt_support::c_float_exact()) CHECK(check_against_musl(c.text, strlen(c.text)));
    }
    // The largest finite f32, and the halfway point above it (2^128 - 2^103),
    // which rounds to infinity since the largest significand is odd.
    CHECK_EQ(outcome32("3.4028234663852886e38"), static_cast<u64>(bits(3.4028234663852886e38f)));
    CHECK_EQ(outcome32("340282356779733661637539395458142568448"), static_cast<u64>(bits(__builtin_inff())));
    CHECK_EQ(outcome32("340282356779733661637539395458142568447.9"), static_cast<u64>(0x7F7FFFFF));
    CHECK_EQ(outcome32("1.4e-45"), static_cast<u64>(1));
    // Around 2^-150, half the smallest subnormal.
    CHECK_EQ(outcome32("7.006492321624085e-46"), static_cast<u64>(0));
    CHECK_EQ(outcome32("7.006492321624086e-46"), static_cast<u64>(1));
}

// A halfway case that only the digits beyond the 768 held can decide.
TEST_CASE(digits_beyond_the_decimal_capacity_decide) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    // 5 x 2^-1075 lies halfway between 2 x 2^-1074 (even) and 3 x 2^-1074.
    // Its exact decimal has about 750 significant digits; the tie rounds to
    // the even neighbour.
    static char text[2048];
    int n = ::snprintf(text, sizeof text, "%.1100Le", 5.0L * 0x1p-1075L);
    CHECK(n > 0);
    usize len = strip_zeros(text);
    CHECK_EQ(outcome64(Str(text, len)), u64{2});
    // Pad with zeros to 799 significant digits, then a 1 as the 800th: just
    // above the tie, so it rounds up although 768 digits show a tie.
    char* e = strchr(text, 'e');
    char exponent[16];
    ::snprintf(exponent, sizeof exponent, "%s", e);
    usize digits = static_cast<usize>(e - text) - 1;  // without the point
    usize pos = static_cast<usize>(e - text);
    while (digits < 799) {
        text[pos++] = '0';
        ++digits;
    }
    text[pos++] = '1';
    ::snprintf(text + pos, sizeof text - pos, "%s", exponent);
    len = strlen(text);
    CHECK(len > 800);
    CHECK_EQ(outcome64(Str(text, len)), u64{3});
    CHECK(check_against_musl(text, len));
    // With a 0 in place of that 1 it is the tie again.
    text[pos - 1] = '0';
    CHECK_EQ(outcome64(Str(text, len)), u64{2});
}

// The explicit exponent and the digit count offset each other exactly,
// however long the run of digits is.
TEST_CASE(long_digit_runs_offset_the_exponent) {
    static char text[800064];
    // "0." + 699999 zeros + "1e700000" is 1.
    usize n = 0;
    text[n++] = '0';
    text[n++] = '.';
    for (int i = 0; i < 699999; ++i) text[n++] = '0';
    n += static_cast<usize>(::snprintf(text + n, 64, "1e700000"));
    CHECK_EQ(outcome64(Str(text, n)), bits(1.0));
    CHECK_EQ(outcome32(Str(text, n)), static_cast<u64>(bits(1.0f)));

    // "1" + 700000 zeros + "e-700000" is 1.
    n = 0;
    text[n++] = '1';
    for (int i = 0; i < 700000; ++i) text[n++] = '0';
    n += static_cast<usize>(::snprintf(text + n, 64, "e-700000"));
    CHECK_EQ(outcome64(Str(text, n)), bits(1.0));
    CHECK_EQ(outcome32(Str(text, n)), static_cast<u64>(bits(1.0f)));

    // The same offsets on inputs that need the slow path: 2^53 + 1 and a
    // bit, which is above the tie and rounds up to 2^53 + 2.
    const char* digits = "9007199254740993000000000000001";  // 31 digits
    n = 0;
    text[n++] = '0';
    text[n++] = '.';
    for (int i = 0; i < 699999; ++i) text[n++] = '0';
    n += static_cast<usize>(::snprintf(text + n, 64, "%se700015", digits));
    CHECK_EQ(outcome64(Str(text, n)), bits(9007199254740994.0));
    BiasedFp slow = core::num::dec2flt::slow::parse_long_mantissa<f64>(ascii(text, n));
    CHECK_EQ(slow.f | (static_cast<u64>(slow.e) << 52), bits(9007199254740994.0));

    n = static_cast<usize>(::snprintf(text, 64, "%s", digits));
    for (int i = 0; i < 700000; ++i) text[n++] = '0';
    n += static_cast<usize>(::snprintf(text + n, 64, "e-700015"));
    CHECK_EQ(outcome64(Str(text, n)), bits(9007199254740994.0));
    slow = core::num::dec2flt::slow::parse_long_mantissa<f64>(ascii(text, n));
    CHECK_EQ(slow.f | (static_cast<u64>(slow.e) << 52), bits(9007199254740994.0));

    // Saturation itself: an exponent far beyond any digit count.
    CHECK_EQ(outcome64("0.0000000001e99999999999999999999999"), bits(__builtin_inf()));
    CHECK_EQ(outcome64("10000000000e-99999999999999999999999"), bits(0.0));
}

// ---------------------------------------------------------------- components

TEST_CASE(parse_number_reads_mantissa_and_exponent) {
    using core::num::dec2flt::number::Number;
    using core::num::dec2flt::parse::parse_number;
    struct Case {
        const char* text;
        Number want;
    };
    const Case cases[] = {
        {"123.456e7", {4, 123456, false, false}},
        {"0.0001", {-4, 1, false, false}},
        {"1234567890123456789", {0, 1234567890123456789, false, false}},
        // Leading zeros do not count towards the 19 digits.
        {"000000000001234567890123456789", {0, 1234567890123456789, false, false}},
        {"1234567890123456789012", {3, 1234567890123456789, false, true}},
        {"1234567890.123456789012e-5", {-9 - 5, 1234567890123456789, false, true}},
        {"0.000001234567890123456789012", {-24, 1234567890123456789, false, true}},
        {"12345678901234567890e10", {11, 1234567890123456789, false, true}},
    };
    for (const Case& c : cases) {
        auto r = parse_number(ascii(c.text), false);
        CHECK(r.is_some());
        if (r.is_some()) {
            const Number& got = r.unwrap_unchecked();
            CHECK_EQ(got.exponent, c.want.exponent);
            CHECK_EQ(got.mantissa, c.want.mantissa);
            CHECK_EQ(got.many_digits, c.want.many_digits);
        }
    }
    CHECK(parse_number(ascii("1.5"), true).unwrap_unchecked().negative);
    CHECK(parse_number(ascii("1.5e"), false).is_none());
    CHECK(parse_number(ascii("inf"), false).is_none());
}

TEST_CASE(special_value_words) {
    using core::num::dec2flt::parse::parse_inf_rest;
    CHECK_EQ(parse_inf_rest(ascii("infinity")), usize{8});
    CHECK_EQ(parse_inf_rest(ascii("INFINITYx")), usize{8});
    CHECK_EQ(parse_inf_rest(ascii("infinit")), usize{3});
    CHECK_EQ(parse_inf_rest(ascii("infxxxxx")), usize{3});
    CHECK_EQ(parse_inf_rest(ascii("inf")), usize{3});
}

TEST_CASE(lemire_power_and_product) {
    using core::num::dec2flt::lemire::compute_float;
    using core::num::dec2flt::lemire::compute_product_approx;
    using core::num::dec2flt::lemire::power;
    CHECK_EQ(power(0), 63);
    CHECK_EQ(power(1), 66);   // 10 = 1.25 x 2^3
    CHECK_EQ(power(-1), 59);  // 0.1 = 1.6 x 2^-4
    CHECK_EQ(power(308), 1086);
    CHECK_EQ(power(-342), -1074);
    // 5^0 is 2^127 in the table: 2^63 x 2^63 in the high word.
    auto p = compute_product_approx(0, u64{1} << 63, 55);
    CHECK_EQ(p.hi, u64{1} << 62);
    CHECK_EQ(p.lo, u64{0});
    // 5^1 is 5 << 125 in the table: 2^63 x (5 << 61) = 5 << 124.
    p = compute_product_approx(1, u64{1} << 63, 55);
    CHECK_EQ(p.hi, u64{5} << 60);
    // Results of the step, zero and infinity outside the table.
    BiasedFp one = compute_float<f64>(0, 1);
    CHECK(one.f == 0 && one.e == 1023);
    BiasedFp zero = compute_float<f64>(-400, 1);
    CHECK(zero.f == 0 && zero.e == 0);
    BiasedFp inf = compute_float<f64>(309, 1);
    CHECK(inf.f == 0 && inf.e == 0x7FF);
    BiasedFp tiny = compute_float<f64>(-324, 5);  // 5e-324 -> the smallest subnormal
    CHECK(tiny.f == 1 && tiny.e == 0);
}

TEST_CASE(decimal_scales_exactly) {
    using core::num::dec2flt::decimal::parse_decimal;
    Decimal d = parse_decimal(ascii("12.5"));
    CHECK_EQ(d.num_digits, usize{3});
    CHECK_EQ(d.decimal_point, 2);
    CHECK_EQ(d.round(), u64{12});  // tie to even
    CHECK_EQ(parse_decimal(ascii("13.5")).round(), u64{14});
    CHECK_EQ(parse_decimal(ascii("13.50000")).round(), u64{14});
    CHECK_EQ(parse_decimal(ascii("12.5000001")).round(), u64{13});
    CHECK_EQ(parse_decimal(ascii("0.5")).round(), u64{0});
    CHECK_EQ(parse_decimal(ascii("0.51")).round(), u64{1});
    CHECK_EQ(parse_decimal(ascii("0.001")).round(), u64{0});
    CHECK_EQ(parse_decimal(ascii("1e19")).round(), ~u64{0});
    d = parse_decimal(ascii("000.000120300e+2"));
    CHECK_EQ(d.num_digits, usize{4});  // 1203, zeros dropped
    CHECK_EQ(d.decimal_point, -1);     // 0.01203 = 0.1203 x 10^-1
    CHECK(!d.truncated);

    // Against integer arithmetic: n x 2^k and n / 2^k rounded to even.
    Rng rng{7};
    for (int i = 0; i < 20000; ++i) {
        u64 n = rng.next() >> (4 + rng.below(60));
        usize k = 1 + rng.below(60);
        char text[32];
        ::snprintf(text, sizeof text, "%lu", n);
        Decimal up = parse_decimal(ascii(text));
        if (n < u64{1000000000000000000} >> k) {  // round() reads at most 18 digits
            up.left_shift(k);
            CHECK_EQ(up.round(), n << k);
        }
        Decimal down = parse_decimal(ascii(text));
        down.right_shift(k);
        u64 q = n >> k, rem = n & ((u64{1} << k) - 1), half = u64{1} << (k - 1);
        u64 want = rem > half || (rem == half && (q & 1)) ? q + 1 : q;
        if (down.round() != want) ::fprintf(stderr, "%lu >> %zu\n", n, k);
        CHECK_EQ(down.round(), want);
    }
}

TEST_CASE(classification_and_neighbours) {
    using core::num::classify;
    using core::num::classify_bits;
    using core::num::next_down;
    using core::num::next_up;
    using core::num::partial_classify;
    const f64 tiny = 4.9406564584124654e-324, max = 1.7976931348623157e308, inf = __builtin_inf();
    CHECK(classify(0.0) == FpCategory::Zero);
    CHECK(classify(-0.0) == FpCategory::Zero);
    CHECK(classify(tiny) == FpCategory::Subnormal);
    CHECK(classify(1.0) == FpCategory::Normal);
    CHECK(classify(-inf) == FpCategory::Infinite);
    CHECK(classify(__builtin_nan("")) == FpCategory::Nan);
    CHECK(classify_bits(u64{0x7FF0000000000001}) == FpCategory::Nan);
    CHECK(classify_bits(u32{0x00000001}) == FpCategory::Subnormal);
    CHECK(classify(1e-40f) == FpCategory::Subnormal);
    CHECK(partial_classify(-inf) == FpCategory::Infinite);
    CHECK(partial_classify(tiny) == FpCategory::Subnormal);
    CHECK_EQ(zt::render<"{:?}">(FpCategory::Subnormal), "Subnormal");

    CHECK_EQ(bits(next_up(0.0)), bits(tiny));
    CHECK_EQ(bits(next_up(-0.0)), bits(tiny));
    CHECK_EQ(bits(next_up(max)), bits(inf));
    CHECK_EQ(bits(next_up(inf)), bits(inf));
    CHECK_EQ(bits(next_up(-inf)), bits(-max));
    CHECK_EQ(bits(next_up(-tiny)), bits(-0.0));
    CHECK_EQ(bits(next_up(1.0)), bits(1.0000000000000002));
    CHECK(isnan(next_up(__builtin_nan(""))));
    CHECK_EQ(bits(next_down(tiny)), bits(0.0));
    CHECK_EQ(bits(next_down(0.0)), bits(-tiny));
    CHECK_EQ(bits(next_down(-inf)), bits(-inf));
    CHECK_EQ(bits(next_down(inf)), bits(max));
    CHECK_EQ(bits(next_down(1.0)), bits(0.99999999999999989));
    CHECK_EQ(bits(next_up(0.0f)), u32{1});
    CHECK_EQ(bits(next_down(-3.4028234663852886e38f)), bits(-__builtin_inff()));

    // Outside constant evaluation the bit conversions are reinterpretations,
    // NaN and subnormals included.
    CHECK_EQ(core::num::to_bits(tiny), u64{1});
    CHECK_EQ(bits(core::num::f64_from_bits(u64{1})), u64{1});
    CHECK(isnan(core::num::f32_from_bits(u32{0x7FC00000})));
    static_assert(core::num::to_bits(1.0) == 0x3FF0000000000000);
    static_assert(core::num::f32_from_bits(0x3F800000) == 1.0f);

    auto d = core::num::dec2flt::float_::RawFloat<f64>::integer_decode(1.0);
    CHECK(d.mantissa == u64{1} << 52 && d.exponent == -52 && d.sign == 1);
    d = core::num::dec2flt::float_::RawFloat<f64>::integer_decode(-tiny);
    CHECK(d.mantissa == 2 && d.exponent == -1075 && d.sign == -1);
}

// ---------------------------------------------------- against musl's strtod

TEST_CASE(random_texts_match_strtod) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    Rng rng{0x5eed};
    char text[1024];
    int failures = 0;
    // Up to 19 digits, exponents in the fast-path and Eisel-Lemire ranges.
    for (int i = 0; i < 100000; ++i) {
        usize len = random_decimal(rng, text, 1 + rng.below(19), 30, true);
        failures += !check_against_musl(text, len);
    }
    // Wide exponents: overflow, underflow, subnormals of both types.
    for (int i = 0; i < 100000; ++i) {
        usize len = random_decimal(rng, text, 1 + rng.below(19), 360, true);
        failures += !check_against_musl(text, len);
    }
    // Long mantissas: many_digits, the second Eisel-Lemire check, the slow
    // path.
    for (int i = 0; i < 10000; ++i) {
        usize len = random_decimal(rng, text, 20 + rng.below(60), 340, true);
        failures += !check_against_musl(text, len);
    }
    for (int i = 0; i < 1000; ++i) {
        usize len = random_decimal(rng, text, 100 + rng.below(800), 340, true);
        failures += !check_against_musl(text, len);
    }
    CHECK_EQ(failures, 0);
}

TEST_CASE(slow_path_matches_strtod) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    Rng rng{0x510};
    char text[1024];
    int failures = 0;
    for (int i = 0; i < 20000; ++i) {
        usize len = random_decimal(rng, text, 1 + rng.below(19), 350, false);
        failures += !check_slow_path(text, len);
    }
    for (int i = 0; i < 2000; ++i) {
        usize len = random_decimal(rng, text, 20 + rng.below(800), 340, false);
        failures += !check_slow_path(text, len);
    }
    CHECK_EQ(failures, 0);
}

// Exact midpoints between neighbouring floats, and texts just above and
// below them: the places where a parser that is almost right goes wrong.
TEST_CASE(halfway_points_match_strtod) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    Rng rng{0x4a1f};
    static char text[1400];
    int failures = 0;
    for (int i = 0; i < 4000; ++i) {
        // A random double: all exponents, with extra weight on subnormals
        // and the top of the range.
        u64 b = rng.next() & 0x7FFFFFFFFFFFFFFF;
        u64 pick = rng.below(8);
        if (pick == 0) b &= 0x000FFFFFFFFFFFFF;                            // subnormal
        if (pick == 1) b = (b & 0x000FFFFFFFFFFFFF) | (u64{0x7FE} << 52);  // top binade
        if (pick == 2) b = (b & 0x000FFFFFFFFFFFFF) | (u64{0x3FF + rng.below(60)} << 52);
        f64 x = __builtin_bit_cast(f64, b);
        if (!isfinite(x) || !isfinite(core::num::next_up(x))) continue;
        long double mid = (static_cast<long double>(x) + static_cast<long double>(core::num::next_up(x))) / 2;
        ::snprintf(text, sizeof text, "%.1100Le", mid);
        usize len = strip_zeros(text);
        // The tie goes to the even neighbour.
        f64 up = core::num::next_up(x);
        u64 even = (bits(x) & 1) == 0 ? bits(x) : bits(up);
        if (outcome64(Str(text, len)) != even) ++failures;
        failures += !check_against_musl(text, len);
        // Just above and below: change the last digit (non-zero after the
        // zeros are stripped).
        char* e = strchr(text, 'e');
        char saved = e[-1];
        if (saved != '9') {
            e[-1] = static_cast<char>(saved + 1);
            failures += !check_against_musl(text, len);
        }
        e[-1] = static_cast<char>(saved - 1);
        failures += !check_against_musl(text, len);
        e[-1] = saved;
        // Cut to 17, 20 and 40 significant digits (and the point).
        const usize cuts[] = {18, 21, 41};
        for (usize keep : cuts) {
            usize mant = static_cast<usize>(e - text);
            if (keep >= mant) continue;
            char cut[128];
            ::snprintf(cut, sizeof cut, "%.*s%s", static_cast<int>(keep), text, e);
            failures += !check_against_musl(cut, strlen(cut));
        }
    }
    // Midpoints between neighbouring f32 values, exact in a double.
    for (int i = 0; i < 4000; ++i) {
        u32 b = static_cast<u32>(rng.next()) & 0x7FFFFFFF;
        if (rng.below(4) == 0) b &= 0x007FFFFF;
        f32 x = __builtin_bit_cast(f32, b);
        if (!isfinite(x) || !isfinite(core::num::next_up(x))) continue;
        f64 mid = (static_cast<f64>(x) + static_cast<f64>(core::num::next_up(x))) / 2;
        ::snprintf(text, sizeof text, "%.200e", mid);
        usize len = strip_zeros(text);
        u32 even = (bits(x) & 1) == 0 ? bits(x) : bits(core::num::next_up(x));
        if (outcome32(Str(text, len)) != even) ++failures;
        failures += !check_against_musl(text, len);
        char* e = strchr(text, 'e');
        if (e[-1] != '9') {
            e[-1] = static_cast<char>(e[-1] + 1);
            failures += !check_against_musl(text, len);
        }
    }
    CHECK_EQ(failures, 0);
}

// The shortest text that reads back as a double reads back as that double.
TEST_CASE(round_trip_of_printed_doubles) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    Rng rng{0x7e11};
    char text[64];
    int failures = 0;
    for (int i = 0; i < 100000; ++i) {
        f64 x = __builtin_bit_cast(f64, rng.next());
        if (!isfinite(x)) continue;
        int len = ::snprintf(text, sizeof text, "%.17g", x);
        if (outcome64(Str(text, static_cast<usize>(len))) != bits(x)) {
            if (failures++ < 10) ::fprintf(stderr, "round trip of %s\n", text);
        }
        f32 y = __builtin_bit_cast(f32, static_cast<u32>(rng.next()));
        if (!isfinite(y)) continue;
        len = ::snprintf(text, sizeof text, "%.9g", static_cast<f64>(y));
        if (outcome32(Str(text, static_cast<usize>(len))) != bits(y)) {
            if (failures++ < 10) ::fprintf(stderr, "f32 round trip of %s\n", text);
        }
    }
    CHECK_EQ(failures, 0);
}

TEST_CASE(parse_reads_floats_like_dec2flt) {
    const char* texts[] = {"2.5e-3", "-0", "inf", "1e400", "0.1", "", "1,5", " 1"};
    for (const char* t : texts) {
        const core::Str text = core::Str::from_c_str(t);
        CHECK(core::str::parse<core::f64>(text) == core::num::dec2flt::dec2flt<core::f64>(text));
        CHECK(core::str::parse<core::f32>(text) == core::num::dec2flt::dec2flt<core::f32>(text));
    }
    CHECK(core::str::parse<core::f64>("0.5").unwrap() * 4 == 2.0);
}
