// Float formatting through the formatting interfaces: the forms of each
// interface, flags, width and precision, errors from the sink, and checks
// against musl: exact modes against snprintf("%.*f") and ("%.*e"), which
// are exact, and shortest mode by reading the text back with strtod/strtof.
//
// ZEPH_FLOAT_SWEEP_F32=1 adds a sweep of every f32 bit pattern (round trip
// and shortness), spread over all processors; it takes minutes.
#include "core/fmt/float.hpp"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/c_float.hpp"
#include "tests/support/rng.hpp"

using core::f32;
using core::f64;
using core::i32;
using core::Option;
using core::Str;
using core::u32;
using core::u64;
using core::usize;
using core::fmt::Alignment;
using core::fmt::Formatter;

namespace {

// A sink into a fixed buffer that refuses text past it, or every text once
// `fail_after` writes have been made.
class BufSink final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str text) override {
        if (calls++ >= fail_after || len + text.len() >= sizeof buf) return core::fmt::Error{};
        ::memcpy(buf + len, text.data(), text.len());
        len += text.len();
        return core::fmt::Ok;
    }
    char buf[4096];
    usize len = 0;
    int calls = 0;
    int fail_after = 1 << 30;
};

struct Out {
    char text[4096];
    usize len;
    bool ok;
    Str str() const { return Str(text, len); }
};

template <core::fmt::FixedString S, class... A> Out fmt(const A&... args) {
    BufSink sink;
    Out out;
    out.ok = core::fmt::write<S>(sink, args...).is_ok();
    ::memcpy(out.text, sink.buf, sink.len);
    out.len = sink.len;
    out.text[out.len] = '\0';
    return out;
}

struct Case {
    Out got;
    const char* want;
};

template <usize N> void check_cases(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        CHECK(c.got.ok);
        CHECK_EQ(c.got.str(), Str::from_c_str(c.want));
    }
}

struct Rng : zt_support::Rng {
    using zt_support::Rng::Rng;
    // Half uniformly random bit patterns (all magnitudes), half values with
    // a few significant digits between 1e-25 and 1e25; both signs.
    f64 finite() {
        for (;;) {
            f64 v;
            if (next() & 1) {
                v = __builtin_bit_cast(f64, next());
            } else {
                v = static_cast<f64>(below(1000000));
                int e = static_cast<int>(below(51)) - 25;
                for (; e > 0; --e) v *= 10;
                for (; e < 0; ++e) v /= 10;
                if (next() & 1) v = -v;
            }
            if (__builtin_isfinite(v)) return v;
        }
    }
    f32 finite_f32() {
        for (;;) {
            f32 v = next() & 1 ? __builtin_bit_cast(f32, static_cast<u32>(next())) : static_cast<f32>(finite());
            if (__builtin_isfinite(v)) return v;
        }
    }
};

constexpr f64 NaN = __builtin_nan("");
constexpr f64 INF = __builtin_inf();

// ------------------------------------------------------------------ forms

TEST_CASE(display) {
    const Case cases[] = {
        {fmt<"{}">(1.0), "1"},
        {fmt<"{}">(0.1), "0.1"},
        {fmt<"{}">(0.3), "0.3"},
        {fmt<"{}">(123.456), "123.456"},
        {fmt<"{}">(1e21), "1000000000000000000000"},
        {fmt<"{}">(1e-7), "0.0000001"},
        {fmt<"{}">(-1.5), "-1.5"},
        {fmt<"{}">(0.0), "0"},
        {fmt<"{}">(-0.0), "-0"},
        {fmt<"{}">(NaN), "NaN"},
        {fmt<"{}">(-NaN), "NaN"},
        {fmt<"{}">(INF), "inf"},
        {fmt<"{}">(-INF), "-inf"},
        {fmt<"{:+}">(1.0), "+1"},
        {fmt<"{:+}">(0.0), "+0"},
        {fmt<"{:+}">(NaN), "NaN"},
        {fmt<"{:+}">(INF), "+inf"},
        {fmt<"{:-}">(1.0), "1"},
        {fmt<"{:#}">(1.0), "1"},
        {fmt<"{}">(16777216.0f), "16777216"},
        {fmt<"{}">(0.1f), "0.1"},
        {fmt<"{}">(-0.0f), "-0"},
        {fmt<"{}">(3.4028235e38f), "340282350000000000000000000000000000000"},
        {fmt<"{}">(1e-45f), "0.000000000000000000000000000000000000000000001"},
    };
    check_cases(cases);
    // The largest f64: its 17 shortest digits, then zeros to 309 digits.
    Out max = fmt<"{}">(__DBL_MAX__);
    CHECK_EQ(max.len, usize{309});
    CHECK_EQ(Str(max.text, 17), "17976931348623157");
    CHECK(::strspn(max.text + 17, "0") == 292);
    // The smallest subnormal: 323 zeros after the point, then 5.
    Out min = fmt<"{}">(5e-324);
    CHECK_EQ(min.len, usize{2 + 323 + 1});
    CHECK_EQ(Str(min.text + min.len - 2, 2), "05");
}

TEST_CASE(debug) {
    const Case cases[] = {
        {fmt<"{:?}">(1.0), "1.0"},
        {fmt<"{:?}">(0.1), "0.1"},
        {fmt<"{:?}">(1e16), "1e16"},
        {fmt<"{:?}">(1e15), "1000000000000000.0"},
        {fmt<"{:?}">(9999999999999998.0), "9999999999999998.0"},
        {fmt<"{:?}">(1e-4), "0.0001"},
        {fmt<"{:?}">(9.9e-5), "9.9e-5"},
        {fmt<"{:?}">(-1.5e300), "-1.5e300"},
        {fmt<"{:?}">(0.0), "0.0"},
        {fmt<"{:?}">(-0.0), "-0.0"},
        {fmt<"{:?}">(NaN), "NaN"},
        {fmt<"{:?}">(INF), "inf"},
        {fmt<"{:?}">(-INF), "-inf"},
        {fmt<"{:?}">(5e-324), "5e-324"},
        {fmt<"{:?}">(0.3), "0.3"},
        {fmt<"{:+?}">(2.0), "+2.0"},
        {fmt<"{:.2?}">(1.0), "1.00"},
        {fmt<"{:.0?}">(1e16), "10000000000000000"},
        {fmt<"{:?}">(1e16f), "1e16"},
        {fmt<"{:?}">(1e15f), "1000000000000000.0"},
        {fmt<"{:?}">(1e-5f), "1e-5"},
        {fmt<"{:?}">(0.3f), "0.3"},
        {fmt<"{:?}">(16777216.0f), "16777216.0"},
        // The threshold is compared in the value's own type.
        {fmt<"{:?}">(9.99999e-5f), "9.99999e-5"},
        {fmt<"{:?}">(1e-4f), "0.0001"},
    };
    check_cases(cases);
}

TEST_CASE(exact_fixed) {
    const Case cases[] = {
        {fmt<"{:.2}">(0.125), "0.12"},
        {fmt<"{:.2}">(0.375), "0.38"},
        {fmt<"{:.0}">(2.5), "2"},
        {fmt<"{:.0}">(0.5), "1"},  // a tie with no digit kept rounds up
        {fmt<"{:.0}">(-0.5), "-1"},
        {fmt<"{:.0}">(1.5), "2"},
        {fmt<"{:.2}">(9.995), "9.99"},  // the stored value is below 9.995
        {fmt<"{:.1}">(0.25), "0.2"},
        {fmt<"{:.3}">(1e-7), "0.000"},
        {fmt<"{:.3}">(-1e-7), "-0.000"},
        {fmt<"{:.0}">(0.4), "0"},
        {fmt<"{:.0}">(0.96), "1"},
        {fmt<"{:.1}">(9.96), "10.0"},
        {fmt<"{:.6}">(1.0), "1.000000"},
        {fmt<"{:.3}">(0.0), "0.000"},
        {fmt<"{:.3}">(-0.0), "-0.000"},
        {fmt<"{:.0}">(0.0), "0"},
        {fmt<"{:.3}">(NaN), "NaN"},
        {fmt<"{:.3}">(-INF), "-inf"},
        {fmt<"{:+.1}">(0.04), "+0.0"},
        {fmt<"{:.20}">(0.1), "0.10000000000000000555"},
        {fmt<"{:.10}">(0.1f), "0.1000000015"},
        {fmt<"{:.1}">(16777217.0f), "16777216.0"},
    };
    check_cases(cases);
    // Large values and precisions print the stored value's exact digits.
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    static char want[4096];
    Out a = fmt<"{:.0}">(1e300);
    ::snprintf(want, sizeof want, "%.0f", 1e300);
    CHECK_EQ(a.len, usize{301});
    CHECK_EQ(a.str(), Str::from_c_str(want));
    Out b = fmt<"{:.1000}">(1e300);
    ::snprintf(want, sizeof want, "%.1000f", 1e300);
    CHECK_EQ(b.str(), Str::from_c_str(want));
    Out c = fmt<"{:.1100}">(5e-324);
    ::snprintf(want, sizeof want, "%.1100f", 5e-324);
    CHECK_EQ(c.str(), Str::from_c_str(want));
}

TEST_CASE(scientific) {
    const Case cases[] = {
        {fmt<"{:e}">(1234.5), "1.2345e3"},
        {fmt<"{:.2e}">(1234.5), "1.23e3"},
        {fmt<"{:e}">(0.0), "0e0"},
        {fmt<"{:.3e}">(0.0), "0.000e0"},
        {fmt<"{:e}">(-0.0), "-0e0"},
        {fmt<"{:E}">(1e-10), "1E-10"},
        {fmt<"{:e}">(1.0), "1e0"},
        {fmt<"{:e}">(0.3), "3e-1"},
        {fmt<"{:e}">(1e21), "1e21"},
        {fmt<"{:e}">(5e-324), "5e-324"},
        {fmt<"{:e}">(__DBL_MAX__), "1.7976931348623157e308"},
        {fmt<"{:.0e}">(123456.0), "1e5"},
        {fmt<"{:.0e}">(1.5), "2e0"},
        {fmt<"{:.0e}">(2.5), "2e0"},
        {fmt<"{:.0e}">(9.5), "1e1"},
        {fmt<"{:.3e}">(9.9996), "1.000e1"},
        {fmt<"{:.4E}">(1.0), "1.0000E0"},
        {fmt<"{:e}">(NaN), "NaN"},
        {fmt<"{:+E}">(INF), "+inf"},
        {fmt<"{:+e}">(1.0), "+1e0"},
        {fmt<"{:e}">(1e-45f), "1e-45"},
        {fmt<"{:E}">(0.3f), "3E-1"},
        {fmt<"{:.2e}">(0.3f), "3.00e-1"},
        {fmt<"{:.10e}">(0.3f), "3.0000001192e-1"},
    };
    check_cases(cases);
    // More digits than the value has: its exact digits, then zeros.
    Out big = fmt<"{:.2000e}">(1.0);
    CHECK_EQ(big.len, usize{2 + 2000 + 2});
}

TEST_CASE(padding_and_flags) {
    const Case cases[] = {
        {fmt<"{:8}">(3.5), "     3.5"},
        {fmt<"{:<8}">(3.5), "3.5     "},
        {fmt<"{:^8}">(3.5), "  3.5   "},
        {fmt<"{:*>8}">(3.5), "*****3.5"},
        {fmt<"{:08}">(-3.5), "-00003.5"},
        {fmt<"{:08}">(3.5), "000003.5"},
        {fmt<"{:+08.2}">(3.14159), "+0003.14"},
        {fmt<"{:*<08}">(-3.5), "-00003.5"},  // zero padding overrides fill and alignment
        {fmt<"{:2}">(123.5), "123.5"},       // width is a minimum
        {fmt<"{:010e}">(1234.5), "001.2345e3"},
        {fmt<"{:>10?}">(1.0), "       1.0"},
        {fmt<"{:^9.1e}">(-1500.0), " -1.5e3  "},
        {fmt<"{:8}">(NaN), "     NaN"},
        {fmt<"{:08}">(-INF), "-0000inf"},
        {fmt<"{:08}">(NaN), "00000NaN"},
        {fmt<"{:1$}">(2.5, 6), "   2.5"},
        {fmt<"{:.*}">(3, 2.0), "2.000"},
        {fmt<"{:>2$.*}">(1, 0.25, 6), "   0.2"},
        {fmt<"{:é>6}">(1.5f), "ééé1.5"},
    };
    check_cases(cases);
}

// Renderers restore the formatter's settings and pass sink errors on.
TEST_CASE(settings_restored_and_errors_passed_on) {
    BufSink sink;
    Formatter f(sink);
    u32 flags = (1u << core::fmt::FLAG_SIGN_AWARE_ZERO_PAD) | (1u << core::fmt::FLAG_SIGN_PLUS);
    f.set_flags(flags);
    f.set_fill(U'*');
    f.set_align(Alignment::Left);
    f.set_width(core::Some(usize{12}));
    CHECK(core::fmt::Display<f64>::fmt(-2.5, f).is_ok());
    CHECK(core::fmt::LowerExp<f32>::fmt(2.5f, f).is_ok());
    CHECK_EQ(Str(sink.buf, sink.len), "-000000002.5+0000002.5e0");
    CHECK(f.flags() == flags && f.fill() == U'*' && f.align() == core::Some(Alignment::Left) &&
          f.width() == core::Some(usize{12}) && f.precision().is_none());

    for (int after = 0; after < 4; ++after) {
        BufSink failing;
        failing.fail_after = after;
        Formatter g(failing);
        g.set_width(core::Some(usize{10}));
        CHECK(core::fmt::Display<f64>::fmt(-12.5, g).is_err());
        CHECK(core::fmt::Debug<f32>::fmt(1.0f, g).is_err());
        CHECK(core::fmt::UpperExp<f64>::fmt(1e-10, g).is_err());
        CHECK(g.width() == core::Some(usize{10}) && g.fill() == U' ');
    }
    // Without width the whole number is one write: a refusal leaves nothing,
    // and a sink that takes one write gets all of it.
    for (int after = 0; after < 2; ++after) {
        BufSink once;
        once.fail_after = after;
        CHECK_EQ(core::fmt::write<"{}">(once, -12.5).is_err(), after == 0);
        CHECK_EQ(core::fmt::write<"{:e}">(once, 12.5).is_err(), true);
        CHECK_EQ(Str(once.buf, once.len), after == 0 ? Str("") : Str("-12.5"));
    }
}

// ------------------------------------------------------ against musl

// musl's "%.*e" output as this library writes it: the exponent without
// "+" and without leading zeros.
void musl_exp(char (&out)[1500], f64 v, int precision, bool upper) {
    char text[1500];
    int n = ::snprintf(text, sizeof text, upper ? "%.*E" : "%.*e", precision, v);
    char* e = ::strchr(text, upper ? 'E' : 'e');
    int x = ::atoi(e + 1);
    usize head = static_cast<usize>(e - text) + 1;  // through the 'e'
    ::memcpy(out, text, head);
    char tail[16];
    int t = ::snprintf(tail, sizeof tail, "%s%d", x < 0 ? "-" : "", x < 0 ? -x : x);
    ::memcpy(out + head, tail, static_cast<usize>(t) + 1);
    (void)n;
}

int random_precision(Rng& rng) {
    u64 r = rng.below(100);
    if (r < 85) return static_cast<int>(rng.below(21));
    if (r < 98) return static_cast<int>(rng.below(60));
    return static_cast<int>(rng.below(1100));
}

// 0.5 with precision 0 is the one documented difference: a tie with no
// digit kept rounds up here and to even in C.
bool is_empty_tie(f64 v, int precision) { return precision == 0 && (v == 0.5 || v == -0.5); }

TEST_CASE(exact_modes_match_musl) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    Rng rng{11};
    static char want[1500];
    int mismatches = 0;
    for (int i = 0; i < 40000; ++i) {
        f64 v = rng.finite();
        int p = random_precision(rng);
        if (is_empty_tie(v, p)) continue;
        Out fixed = fmt<"{:.*}">(p, v);
        ::snprintf(want, sizeof want, "%.*f", p, v);
        if (!(fixed.str() == Str::from_c_str(want)) && mismatches++ < 5)
            ::fprintf(stderr, "%a with precision %d: got %s, want %s\n", v, p, fixed.text, want);

        int q = random_precision(rng);
        Out exp = fmt<"{:.*e}">(q, v);
        musl_exp(want, v, q, false);
        if (!(exp.str() == Str::from_c_str(want)) && mismatches++ < 5)
            ::fprintf(stderr, "%a in LowerExp with precision %d: got %s, want %s\n", v, q, exp.text, want);
    }
    for (int i = 0; i < 20000; ++i) {
        f32 v = rng.finite_f32();
        int p = random_precision(rng);
        if (is_empty_tie(v, p)) continue;
        Out fixed = fmt<"{:.*}">(p, v);
        ::snprintf(want, sizeof want, "%.*f", p, static_cast<f64>(v));
        if (!(fixed.str() == Str::from_c_str(want)) && mismatches++ < 5)
            ::fprintf(stderr, "f32 %a with precision %d: got %s, want %s\n", static_cast<f64>(v), p, fixed.text, want);
        Out exp = fmt<"{:.*E}">(p, v);
        musl_exp(want, static_cast<f64>(v), p, true);
        if (!(exp.str() == Str::from_c_str(want)) && mismatches++ < 5)
            ::fprintf(stderr, "f32 %a in UpperExp with precision %d: got %s, want %s\n", static_cast<f64>(v), p,
                      exp.text, want);
    }
    CHECK_EQ(mismatches, 0);
    // The documented tie, against C's rounding to even.
    ::snprintf(want, sizeof want, "%.0f", 0.5);
    CHECK_EQ(Str::from_c_str(want), "0");
    CHECK_EQ(fmt<"{:.0}">(0.5).str(), "1");
}

// Unpadded shortest and exact output is assembled in one buffer; a
// width of 1 (never reached) takes the parts layout instead. Both must give
// the same text, in every notation, for values from 5e-324 (324 places) to
// 1.8e308 (309 digits), powers of ten and signs, and exact precisions that
// round to zero or keep 400 places.
TEST_CASE(unpadded_output_matches_the_padded_layout) {
    Rng rng{21};
    int failures = 0;
    auto same = [&](const Out& a, const Out& b) {
        if (a.str() != b.str() && failures++ < 5) ::fprintf(stderr, "%s vs %s\n", a.text, b.text);
    };
    auto check = [&](f64 v) {
        f32 w = static_cast<f32>(v);
        same(fmt<"{}">(v), fmt<"{:1}">(v));
        same(fmt<"{:?}">(v), fmt<"{:1?}">(v));
        same(fmt<"{:e}">(v), fmt<"{:1e}">(v));
        same(fmt<"{:+E}">(v), fmt<"{:+1E}">(v));
        same(fmt<"{:+}">(w), fmt<"{:+1}">(w));
        same(fmt<"{:?}">(w), fmt<"{:1?}">(w));
        same(fmt<"{:e}">(w), fmt<"{:1e}">(w));
        same(fmt<"{:.6}">(v), fmt<"{:1.6}">(v));
        same(fmt<"{:.0}">(v), fmt<"{:1.0}">(v));
        same(fmt<"{:+.17?}">(v), fmt<"{:+1.17?}">(v));
        same(fmt<"{:.400}">(v), fmt<"{:1.400}">(v));
        same(fmt<"{:.401}">(v), fmt<"{:1.401}">(v));
        same(fmt<"{:.3}">(w), fmt<"{:1.3}">(w));
        same(fmt<"{:.0e}">(v), fmt<"{:1.0e}">(v));
        same(fmt<"{:+.3e}">(v), fmt<"{:+1.3e}">(v));
        same(fmt<"{:.17e}">(v), fmt<"{:1.17e}">(v));
        same(fmt<"{:.400E}">(v), fmt<"{:1.400E}">(v));
        same(fmt<"{:.401e}">(v), fmt<"{:1.401e}">(v));
        same(fmt<"{:.5e}">(w), fmt<"{:1.5e}">(w));
    };
    const f64 fixed[] = {
        0x1p-1074,   -0x1p-1074,      __DBL_MAX__,      -__DBL_MAX__,     0.0, -0.0, 1.0, -1.5, 0.1, 1e-5, 1e16, 1e21,
        123456789.0, __builtin_inf(), -__builtin_inf(), __builtin_nan("")};
    for (f64 v : fixed) check(v);
    f64 p = 1;
    for (int i = 0; i < 40; ++i, p *= 10) {
        check(p);
        check(1 / p);
    }
    for (int i = 0; i < 20000; ++i) check(rng.finite());
    CHECK_EQ(failures, 0);
}

// Fixed precisions up to 19 on values whose scaled product fits 127 bits
// are rounded by integer arithmetic; the padded layout runs the digit
// generators. Both must agree on exact ties (multiples of 2^-k), on values
// either side of the 2^64 and 2^127 limits, on short decimals, on large
// values with fractions and on integers, at every precision from 0 to 20. ZEPH_LONG_TESTS=1 runs 10^7 values and every
// finite f32 (at a precision taken from its bits).
TEST_CASE(unpadded_fixed_precision_matches_the_digit_generators) {
    const bool long_run = ::getenv("ZEPH_LONG_TESTS") != nullptr;
    Rng rng{22};
    int failures = 0;
    auto check = [&](f64 v, usize p) {
        Out a = fmt<"{:.*}">(p, v), b = fmt<"{:1.*}">(p, v);
        if (a.str() != b.str() && failures++ < 5) ::fprintf(stderr, "%a at %zu: %s vs %s\n", v, p, a.text, b.text);
    };
    auto value = [&]() -> f64 {
        switch (rng.below(6)) {
            case 5: return 1e12 + static_cast<f64>(rng.next() >> 11) * 0x1p-53 * 1e25;
            case 0: return __builtin_ldexp(static_cast<f64>(rng.below(1u << 20)), -static_cast<int>(rng.below(30)));
            case 1: return static_cast<f64>(rng.next() >> 11) * 0x1p-53 * 1e6;
            case 2: return static_cast<f64>(rng.next() >> rng.below(64));
            case 3: return __builtin_ldexp(1.0, 64 - static_cast<int>(rng.below(70))) * (1 + rng.below(3)) / 2;
            default: return rng.finite();
        }
    };
    const int count = long_run ? 10000000 : 5000;
    for (int i = 0; i < count; ++i) {
        f64 v = value();
        for (usize p = 0; p <= 20; ++p) check(v, p);
    }
    const u32 step = long_run ? 1 : 999983;
    for (u32 bits = 0; bits < 0x7F800000u; bits += step) {
        f32 w = __builtin_bit_cast(f32, bits);
        usize p = bits % 21;
        Out a = fmt<"{:.*}">(p, w), b = fmt<"{:1.*}">(p, w);
        if (a.str() != b.str() && failures++ < 5) ::fprintf(stderr, "f32 %a at %zu: %s vs %s\n", w, p, a.text, b.text);
    }
    CHECK_EQ(failures, 0);
}

// Shortest output reads back to the same bits, in every shortest form.
TEST_CASE(shortest_round_trips_through_strtod) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    Rng rng{12};
    int failures = 0;
    auto check = [&](const Out& out, f64 v) {
        f64 back = ::strtod(out.text, nullptr);
        if (__builtin_bit_cast(u64, back) != __builtin_bit_cast(u64, v) && failures++ < 5)
            ::fprintf(stderr, "%a printed as %s reads back as %a\n", v, out.text, back);
    };
    for (int i = 0; i < 60000; ++i) {
        f64 v = rng.finite();
        check(fmt<"{}">(v), v);
        check(fmt<"{:?}">(v), v);
        check(fmt<"{:e}">(v), v);
    }
    CHECK_EQ(failures, 0);
}

// The text of the shortest digits of f32 v, checked: it reads back to v,
// and neither candidate with one digit less does.
bool check_f32_shortest(f32 v) {
    Out out = fmt<"{:e}">(v);
    if (::strtof(out.text, nullptr) != v) return false;
    // "d.ddde-x": the digits and the exponent.
    char digits[16];
    usize n = 0;
    const char* p = out.text[0] == '-' ? out.text + 1 : out.text;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int x = ::atoi(p + 1);
    if (n == 1) return true;
    // Truncated, and truncated plus one unit, at n - 1 digits.
    char text[48];
    ::snprintf(text, sizeof text, "%s%c.%.*se%d", v < 0 ? "-" : "", digits[0], static_cast<int>(n - 2), digits + 1, x);
    if (::strtof(text, nullptr) == v) return false;
    u64 t = 0;
    for (usize i = 0; i + 1 < n; ++i) t = t * 10 + static_cast<u64>(digits[i] - '0');
    ::snprintf(text, sizeof text, "%s%lue%d", v < 0 ? "-" : "", t + 1, x - static_cast<int>(n - 2));
    return ::strtof(text, nullptr) != v;
}

TEST_CASE(f32_shortest_round_trips_through_strtof) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    int failures = 0;
    // Every 4099th bit pattern, about a million values of every magnitude.
    for (u64 bits = 0; bits < (u64{1} << 32); bits += 4099) {
        f32 v = __builtin_bit_cast(f32, static_cast<u32>(bits));
        if (!__builtin_isfinite(v) || v == 0) continue;
        Out d = fmt<"{}">(v);
        if (::strtof(d.text, nullptr) != v || !check_f32_shortest(v)) {
            if (failures++ < 5) ::fprintf(stderr, "f32 %a printed as %s\n", static_cast<f64>(v), d.text);
        }
    }
    CHECK_EQ(failures, 0);
}

// ------------------------------------------------------- full f32 sweep

struct SweepSlice {
    u64 begin, end;
    u64 failures;
};

void* sweep_worker(void* arg) {
    SweepSlice* s = static_cast<SweepSlice*>(arg);
    for (u64 bits = s->begin; bits < s->end; ++bits) {
        f32 v = __builtin_bit_cast(f32, static_cast<u32>(bits));
        if (!__builtin_isfinite(v) || v == 0) continue;
        if (!check_f32_shortest(v) && s->failures++ < 5)
            ::fprintf(stderr, "f32 bits %08lx (%a) fails\n", bits, static_cast<f64>(v));
    }
    return nullptr;
}

TEST_CASE(every_f32_on_request) {
    if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
    const char* sweep = ::getenv("ZEPH_FLOAT_SWEEP_F32");
    if (sweep == nullptr || ::strcmp(sweep, "1") != 0) {
        ::fprintf(stderr, "     (set ZEPH_FLOAT_SWEEP_F32=1 to check every f32)\n");
        return;
    }
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    usize threads = cpus > 0 && cpus < 64 ? static_cast<usize>(cpus) : 8;
    static SweepSlice slices[64];
    static pthread_t ids[64];
    u64 total = u64{1} << 32;
    for (usize i = 0; i < threads; ++i) {
        slices[i] = SweepSlice{total * i / threads, total * (i + 1) / threads, 0};
        CHECK(::pthread_create(&ids[i], nullptr, sweep_worker, &slices[i]) == 0);
    }
    u64 failures = 0;
    for (usize i = 0; i < threads; ++i) {
        ::pthread_join(ids[i], nullptr);
        failures += slices[i].failures;
    }
    CHECK_EQ(failures, u64{0});
}

}  // namespace
