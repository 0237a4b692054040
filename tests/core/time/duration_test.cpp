/*
 * Tests a time span held as whole seconds in 64 bits plus nanoseconds below one billion. Most
 * tests are tables of a computed value beside the expected one, walked by a loop at the end; the
 * edges of interest are the carry between the two parts and the largest value. Text keeps rendered
 * output so tables can hold it, and d builds the spans. Operations that panic run in a child, with
 * operands at namespace scope, and are checked for message and source position.
 */
#include "core/time/duration.hpp"

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::None;
using core::Option;
using core::Str;
using core::u128;
using core::u32;
using core::u64;
using core::usize;
using core::time::Duration;
using core::time::FromFloatSecsError;
using core::time::FromFloatSecsErrorKind;

namespace {

// The largest seconds count, 2^64 - 1; one more second, even a carried one, overflows.
constexpr u64 U64_MAX = ~u64{0};

// A rendering that keeps its own copy, so that a table can hold many.
struct Text {
    char buf[160];
    // At most sizeof buf. The bytes have no terminator, so read them through str().
    usize len;
    Str str() const { return Str(buf, len); }
    friend bool operator==(const Text& a, const char* b) { return a.str() == Str::from_c_str(b); }
};

// Renders with the format S into a local sink, then copies the bytes out so the result outlives
// that sink.
template <core::fmt::FixedString S, class... Args> Text text(const Args&... args) {
    zt::TestSink sink;
    Text t{};
    // A failed rendering is turned into empty text, so that it does not match an expected string
    // by way of partial output.
    if (core::fmt::write<S>(sink, args...).is_err()) sink.clear();
    // Output past 160 bytes is cut. The longest rendering here, with 80 decimals, takes 84.
    t.len = sink.len < sizeof t.buf ? sink.len : sizeof t.buf;
    __builtin_memcpy(t.buf, sink.buf, t.len);
    return t;
}

// Goes through new_, so nanos of a full second or more would carry into secs.
Duration d(u64 secs, u32 nanos) { return Duration::new_(secs, nanos); }

}  // namespace

namespace zt {
inline Shown show(const Text& t) { return show(t.str()); }
// Prints the stored pair, as in (1, 500000000), so the output does not depend on the debug
// formatting tested further down.
inline Shown show(Duration v) { return show(text<"({}, {})">(v.secs(), v.nanos()).str()); }
inline Shown show(Option<Duration> v) { return v.is_some() ? show(v.unwrap_unchecked()) : show("None"); }
}  // namespace zt

TEST_CASE(construction_normalizes_and_accessors_read_back) {
    struct Case {
        Duration got;
        u64 secs;
        u32 nanos;
    };
    // Nanoseconds of a second or more carry: 0xFFFFFFFF is 4,294,967,295 ns, giving 4 s and
    // 294,967,295 ns. U64_MAX - 4 seconds with 4,000,000,000 ns lands exactly on the largest
    // second. U64_MAX milliseconds leave a remainder of 615, hence 615,000,000 ns.
    const Case cases[] = {
        {Duration::new_(1, 1'500'000'000), 2, 500'000'000},
        {Duration::new_(0, 0xFFFF'FFFF), 4, 294'967'295},
        {Duration::new_(U64_MAX, 999'999'999), U64_MAX, 999'999'999},
        {Duration::new_(U64_MAX - 4, 4'000'000'000u), U64_MAX, 0},
        {Duration::from_secs(7), 7, 0},
        {Duration::from_millis(1500), 1, 500'000'000},
        {Duration::from_millis(U64_MAX), U64_MAX / 1000, 615'000'000},
        {Duration::from_micros(1'000'001), 1, 1'000},
        {Duration::from_nanos(U64_MAX), 18'446'744'073, 709'551'615},
        {Duration(), 0, 0},
        {Duration::MAX, U64_MAX, 999'999'999},
        {Duration::MILLISECOND, 0, 1'000'000},
    };
    for (const Case& c : cases) {
        CHECK_EQ(c.got.secs(), c.secs);
        CHECK_EQ(c.got.nanos(), c.nanos);
    }

    const Duration x = d(3, 123'456'789);
    // The smaller units truncate: 123,456,789 ns is 123 ms, with the rest dropped. The subsec
    // forms leave out the 3 whole seconds, which the as forms below include.
    CHECK_EQ(x.subsec_millis(), 123u);
    CHECK_EQ(x.subsec_micros(), 123'456u);
    CHECK_EQ(x.as_millis(), u128{3123});
    CHECK_EQ(x.as_micros(), u128{3'123'456});
    CHECK_EQ(x.as_nanos(), u128{3'123'456'789});
    // The widening to 128 bits must come before the multiplication, as the product needs 94 bits.
    CHECK_EQ(Duration::MAX.as_nanos(), u128{U64_MAX} * 1'000'000'000 + 999'999'999);
    CHECK(Duration::ZERO.is_zero() && !Duration::NANOSECOND.is_zero());

    // Usable in constant expressions.
    static_assert(Duration::from_millis(2500) == Duration::new_(2, 500'000'000));
    static_assert((Duration::SECOND + Duration::MILLISECOND).nanos() == 1'000'000);
    // Overflow has to yield none during constant evaluation too; a panic there would not compile.
    static_assert(Duration::MAX.checked_add(Duration::NANOSECOND).is_none());
}

TEST_CASE(ordering_compares_seconds_then_nanoseconds) {
    // The smaller span has the larger nanoseconds, so comparing those first would give the wrong
    // order.
    CHECK(d(1, 999'999'999) < d(2, 0));
    CHECK(d(2, 1) > d(2, 0));
    CHECK(d(2, 0) <= d(2, 0) && d(2, 0) >= d(2, 0));
    CHECK(d(2, 0) != d(2, 1));
    CHECK(Duration::ZERO < Duration::NANOSECOND);
}

TEST_CASE(checked_arithmetic) {
    struct Case {
        Option<Duration> got;
        Option<Duration> want;
    };
    const Duration max = Duration::MAX;
    // Some traces. (2^63 - 1 s, 999,999,999 ns) times 2 gives 1,999,999,998 ns, which carries 1
    // into 2^64 - 2 and just fits. U64_MAX / 3 is exact, so times 3 the seconds fit, but
    // 1,200,000,000 ns carries one more and fails. U64_MAX is 0xFFFFFFFF times 4,294,967,297, so
    // that division leaves no seconds, and 999,999,999 ns divided by it truncates to 0.
    const Case cases[] = {
        // Addition carries nanoseconds; overflow in either step fails.
        {d(0, 1).checked_add(d(0, 999'999'999)), d(1, 0)},
        {d(1, 600'000'000).checked_add(d(2, 600'000'000)), d(4, 200'000'000)},
        {max.checked_add(Duration::NANOSECOND), None},
        {max.checked_add(Duration::SECOND), None},
        {d(U64_MAX, 0).checked_add(d(0, 999'999'999)), max},
        // Subtraction borrows; a negative result fails, also when only the
        // nanoseconds are larger.
        {d(5, 100).checked_sub(d(3, 200)), d(1, 999'999'900)},
        {d(3, 200).checked_sub(d(3, 200)), Duration::ZERO},
        {d(3, 100).checked_sub(d(3, 200)), None},
        {d(2, 0).checked_sub(d(3, 0)), None},
        {max.checked_sub(max), Duration::ZERO},
        // Multiplication: nanoseconds first, then the seconds in 128 bits.
        {d(0, 600'000'000).checked_mul(5), d(3, 0)},
        {d(1, 500'000'000).checked_mul(0xFFFF'FFFF), d(6'442'450'942, 500'000'000)},
        {d(u64{1} << 63, 0).checked_mul(2), None},
        {d((u64{1} << 63) - 1, 999'999'999).checked_mul(2), d(U64_MAX, 999'999'998)},
        {d(U64_MAX / 3, 400'000'000).checked_mul(3), None},  // only the carried second overflows
        {d((u64{1} << 63) - 1, 499'999'999).checked_mul(2), d(U64_MAX - 1, 999'999'998)},
        {d(U64_MAX, 0).checked_mul(1), d(U64_MAX, 0)},
        {max.checked_mul(0), Duration::ZERO},
        // Division carries the seconds' remainder into the nanoseconds.
        {d(1, 0).checked_div(3), d(0, 333'333'333)},
        {d(7, 0).checked_div(2), d(3, 500'000'000)},
        {max.checked_div(0xFFFF'FFFF), d(4'294'967'297, 0)},
        {d(4'294'967'294, 999'999'999).checked_div(0xFFFF'FFFF), d(0, 999'999'999)},
        {max.checked_div(1), max},
        {d(1, 0).checked_div(0), None},
    };
    // Whole options are compared, so a failed operation is distinct from one that yields zero.
    for (const Case& c : cases) CHECK_EQ(c.got, c.want);

    // Where the checked form gives none, the saturating form stops at the limit: MAX for sums and
    // products, ZERO for differences.
    CHECK_EQ(max.saturating_add(Duration::NANOSECOND), max);
    CHECK_EQ(d(1, 0).saturating_add(d(1, 0)), d(2, 0));
    CHECK_EQ(d(1, 0).saturating_sub(d(2, 0)), Duration::ZERO);
    CHECK_EQ(d(3, 0).saturating_sub(d(1, 1)), d(1, 999'999'999));
    CHECK_EQ(max.saturating_mul(2), max);
    // 5.000000002 - 2.000000005 = 2.999999997, which borrows a second. The next line swaps the
    // operands and must give the same span.
    CHECK_EQ(d(2, 5).abs_diff(d(5, 2)), d(2, 999'999'997));
    CHECK_EQ(d(5, 2).abs_diff(d(2, 5)), d(2, 999'999'997));
}

TEST_CASE(operators_compute_like_the_checked_forms) {
    Duration x = d(1, 600'000'000);
    CHECK_EQ(x + d(0, 400'000'000), d(2, 0));
    // 600,000,000 ns is less than 700,000,000, so a second is borrowed: 1.6 - 0.7 = 0.9.
    CHECK_EQ(x - d(0, 700'000'000), d(0, 900'000'000));
    CHECK_EQ(x * 3, d(4, 800'000'000));
    CHECK_EQ(3u * x, x * 3u);
    CHECK_EQ(x / 4, d(0, 400'000'000));
    // From here each step works on the result of the one before, so their order matters: 1.6, 2.6,
    // 1.9, 3.8, 0.475 seconds.
    x += Duration::SECOND;
    CHECK_EQ(x, d(2, 600'000'000));
    x -= d(0, 700'000'000);
    CHECK_EQ(x, d(1, 900'000'000));
    x *= 2;
    CHECK_EQ(x, d(3, 800'000'000));
    x /= 8;
    CHECK_EQ(x, d(0, 475'000'000));
}

namespace {

// These stand at namespace scope because the table's function pointers need lambdas without
// captures. Each case runs in its own child process, so a compound assignment in one does not
// change the operands of the next.
Duration g_max = Duration::MAX;
Duration g_one_ns = Duration::NANOSECOND;
// Equal seconds with g_large, so only the nanoseconds make the difference negative.
Duration g_small = Duration::new_(3, 100);
Duration g_large = Duration::new_(3, 200);
// 2^63 seconds, so doubling gives 2^64, one more than the seconds can hold.
Duration g_big = Duration::from_secs(u64{1} << 63);
u32 g_two = 2;
u32 g_zero = 0;
u64 g_max_secs = U64_MAX;
u32 g_billion = 1'000'000'000;

}  // namespace

// Each operator panics through the expect path with its message, at the
// operator's expression: g++ records the start of the expression's last
// token, the right operand here.
TEST_CASE(operators_panic_with_their_messages_at_the_caller) {
    struct Case {
        // The row's own line; the position is looked up from here on by the text in site.
        unsigned from_line;
        void (*raise)();
        Str message;
        const char* site;  // starts where g++ records the position
    };
    // Plain and compound forms of an operator must give the same message. With the scalar on the
    // left, the last token is g_big, so the expected position moves with it.
    const Case cases[] = {
        {__LINE__, [] { (void)(g_max + g_one_ns); }, "overflow when adding durations", "g_one_ns);"},
        {__LINE__, [] { g_max += g_one_ns; }, "overflow when adding durations", "g_one_ns;"},
        {__LINE__, [] { (void)(g_small - g_large); }, "overflow when subtracting durations", "g_large);"},
        {__LINE__, [] { g_small -= g_large; }, "overflow when subtracting durations", "g_large;"},
        {__LINE__, [] { (void)(g_big * g_two); }, "overflow when multiplying duration by scalar", "g_two);"},
        {__LINE__, [] { (void)(g_two * g_big); }, "overflow when multiplying duration by scalar", "g_big);"},
        {__LINE__, [] { g_big *= g_two; }, "overflow when multiplying duration by scalar", "g_two;"},
        {__LINE__, [] { (void)(g_big / g_zero); }, "divide by zero error when dividing duration by scalar", "g_zero);"},
        {__LINE__, [] { g_big /= g_zero; }, "divide by zero error when dividing duration by scalar", "g_zero;"},
    };
    for (const Case& c : cases) {
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::macro_site(__FILE__, c.from_line, c.site));
    }

    // A function call records its '('.
    const unsigned from = __LINE__;
    // One billion nanoseconds carry exactly one second, which U64_MAX seconds cannot take.
    zt::ChildResult r = zt::run_in_child([] { (void)Duration::new_(g_max_secs, g_billion); });
    CHECK_PANIC(r, "overflow in Duration::new", zt::site_of(__FILE__, from, "Duration::new_("));
}

TEST_CASE(debug_picks_the_unit_and_prints_the_needed_digits) {
    struct Case {
        Text got;
        const char* want;
    };
    // The unit is the largest one with a nonzero whole part, so 999,999 ns stays in microseconds
    // and 1,000,000 ns becomes 1ms; zero falls to ns. Trailing zeros of the fraction are dropped,
    // but zeros inside it stay, as in 60.000000001s. The bytes C2 B5 are the micro sign in UTF-8.
    // The + flag puts a sign on zero as well.
    const Case cases[] = {
        {text<"{:?}">(d(1, 500'000'000)), "1.5s"},
        {text<"{:?}">(d(1, 0)), "1s"},
        {text<"{:?}">(d(0, 1'500'000)), "1.5ms"},
        {text<"{:?}">(d(0, 1'234)), "1.234\xC2\xB5s"},
        {text<"{:?}">(d(0, 17)), "17ns"},
        {text<"{:?}">(Duration::ZERO), "0ns"},
        {text<"{:?}">(d(0, 999)), "999ns"},
        {text<"{:?}">(d(0, 1'000)), "1\xC2\xB5s"},
        {text<"{:?}">(d(0, 999'999)), "999.999\xC2\xB5s"},
        {text<"{:?}">(d(0, 1'000'000)), "1ms"},
        {text<"{:?}">(d(0, 999'999'999)), "999.999999ms"},
        {text<"{:?}">(d(0, 100'000'001)), "100.000001ms"},
        {text<"{:?}">(d(60, 1)), "60.000000001s"},
        {text<"{:?}">(Duration::MAX), "18446744073709551615.999999999s"},
        {text<"{:+?}">(d(1, 0)), "+1s"},
        {text<"{:+?}">(Duration::ZERO), "+0ns"},
    };
    for (const Case& c : cases) CHECK_EQ(c.got, c.want);
}

TEST_CASE(debug_precision_rounds_half_up_within_the_unit) {
    struct Case {
        Text got;
        const char* want;
    };
    // A carry can run through the whole number: 1.9996 s to three places is 2.000s. Half goes up,
    // so 2.005 s to two places, with the precision passed as an argument before the value, is
    // 2.01s. Without a digit to drop nothing rounds: MAX to nine places keeps its seconds, while
    // eight places carry to 18446744073709551616, which no 64-bit integer holds.
    const Case cases[] = {
        {text<"{:.3?}">(d(1, 500'000'000)), "1.500s"},
        {text<"{:.0?}">(d(1, 500'000'000)), "2s"},
        {text<"{:.0?}">(d(1, 499'999'999)), "1s"},
        {text<"{:.1?}">(d(1, 250'000'000)), "1.3s"},  // half up, not to even
        {text<"{:.1?}">(d(1, 249'999'999)), "1.2s"},
        {text<"{:.3?}">(d(1, 999'600'000)), "2.000s"},
        {text<"{:.3?}">(d(1, 999'400'000)), "1.999s"},
        {text<"{:.2?}">(d(0, 999'999'999)), "1000.00ms"},  // the unit is not re-chosen
        {text<"{:.0?}">(d(0, 999'500)), "1000\xC2\xB5s"},
        {text<"{:.5?}">(d(0, 1'234)), "1.23400\xC2\xB5s"},
        {text<"{:.12?}">(d(1, 500'000'000)), "1.500000000000s"},
        {text<"{:.9?}">(d(0, 1)), "1.000000000ns"},
        {text<"{:.0?}">(d(0, 17)), "17ns"},
        {text<"{:.*?}">(2, d(2, 5'000'000)), "2.01s"},
        // Rounding into the largest seconds value carries to 2^64.
        {text<"{:.0?}">(Duration::MAX), "18446744073709551616s"},
        {text<"{:.8?}">(Duration::MAX), "18446744073709551616.00000000s"},
        {text<"{:.9?}">(Duration::MAX), "18446744073709551615.999999999s"},
        {text<"{:.0?}">(d(U64_MAX, 499'999'999)), "18446744073709551615s"},
        {text<"{:+.0?}">(Duration::MAX), "+18446744073709551616s"},
    };
    for (const Case& c : cases) CHECK_EQ(c.got, c.want);

    // Precision beyond the buffer's nine digits appends zeros.
    Text long_zeros = text<"{:.80?}">(d(0, 1'500'000));
    // One digit, the point, 80 decimals and the two letters of the unit.
    CHECK_EQ(long_zeros.len, usize{1 + 1 + 80 + 2});
    CHECK(zt::contains(long_zeros.str(), "1.50000000000000000000000000000000000000000000000000"));
    CHECK(zt::contains(long_zeros.str(), "000ms"));
}

TEST_CASE(debug_width_pads_left_aligned_by_default) {
    struct Case {
        Text got;
        const char* want;
    };
    // Centering puts the odd space on the right: 1s in width 7 gets 2 before and 3 after. A +
    // before the alignment sign is the fill, giving +++1s; after it, it is the sign flag, giving
    // +1s behind two spaces. Width counts characters, so a two-byte fill is used once per missing
    // column. A width below the text's length changes nothing, and 1$ takes the width from
    // argument 1.
    const Case cases[] = {
        {text<"{:6?}">(d(1, 0)), "1s    "},
        {text<"{:>6?}">(d(1, 0)), "    1s"},
        {text<"{:^7?}">(d(1, 0)), "  1s   "},
        {text<"{:*^8?}">(d(1, 0)), "***1s***"},
        {text<"{:>10?}">(d(0, 1'234)), "   1.234\xC2\xB5s"},  // "µs" counts as two characters
        {text<"{:\xC3\xA9<7?}">(d(0, 17)), "17ns\xC3\xA9\xC3\xA9\xC3\xA9"},
        {text<"{:08?}">(d(1, 0)), "1s      "},  // no zero padding
        {text<"{:+>5?}">(d(1, 0)), "+++1s"},
        {text<"{:>+5?}">(d(1, 0)), "  +1s"},
        {text<"{:2?}">(d(1, 500'000'000)), "1.5s"},
        {text<"{:>9.3?}">(d(1, 500'000'000)), "   1.500s"},
        {text<"{:>20.12?}">(d(1, 0)), "     1.000000000000s"},
        {text<"{:<24.0?}">(Duration::MAX), "18446744073709551616s   "},
        {text<"{:>1$?}">(d(0, 5), 5), "  5ns"},
    };
    for (const Case& c : cases) CHECK_EQ(c.got, c.want);
}

// A failing write at any point ends the rendering with the error.
TEST_CASE(debug_returns_the_sinks_error) {
    struct Case {
        core::fmt::Result (*render)(zt::TestSink&);
        // Must be exact: the loop below fails if a rendering makes more or fewer calls than this.
        int writes;  // sink calls of a successful rendering
    };
    const Case cases[] = {
        {[](zt::TestSink& s) { return core::fmt::write<"{:?}">(s, d(1, 0)); }, 1},
        {[](zt::TestSink& s) { return core::fmt::write<"{:^12.2?}">(s, d(1, 0)); }, 3},
        {[](zt::TestSink& s) { return core::fmt::write<"{:>20.12?}">(s, d(1, 0)); }, 4},
    };
    for (const Case& c : cases) {
        zt::TestSink sink;
        // Tries each point of failure and then one success. For 3 writes, limits 0, 1 and 2 must
        // return an error and limit 3 must not.
        for (int after = 0; after <= c.writes; ++after) {
            // The sink is shared by all rounds, so each starts by dropping the output of the last.
            sink.clear();
            sink.fail_after = after;
            CHECK_EQ(c.render(sink).is_err(), after < c.writes);
        }
    }
}

TEST_CASE(float_seconds_convert_exactly_then_round_to_nearest) {
    struct Case {
        double secs;
        u64 want_secs;
        u32 want_nanos;
    };
    // Rounding looks at the exact binary value. 1/1024 s is 976,562.5 ns and goes down to the even
    // 976,562, while 3/1024 s is 2,929,687.5 ns and goes up to 2,929,688. This differs from the
    // debug precision above, where half goes up. Negative zero is accepted as zero.
    // 4503599627370495.5 is 2^52 - 0.5, the largest double with a fraction, so the whole and
    // fractional parts are both at their limit.
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {1.5, 1, 500'000'000},
        {0.1, 0, 100'000'000},  // 0.1000000000000000055...
        {1e-9, 0, 1},
        {4e-10, 0, 0},
        {6e-10, 0, 1},
        {1.0 / 1024, 0, 976'562},    // 976562.5 ns: ties to even
        {3.0 / 1024, 0, 2'929'688},  // 2929687.5 ns
        {5e-324, 0, 0},
        {86400.25, 86400, 250'000'000},
        {4503599627370495.5, 4503599627370495, 500'000'000},
        {18446744073709549568.0, 18446744073709549568u, 0},  // the largest double below 2^64
    };
    for (const Case& c : cases) {
        core::Result<Duration, FromFloatSecsError> r = Duration::try_from_secs_f64(c.secs);
        CHECK(r.is_ok());
        // unwrap_unchecked needs a success, so the value is read only after is_ok.
        if (r.is_ok()) CHECK_EQ(r.unwrap_unchecked(), d(c.want_secs, c.want_nanos));
    }

    struct FloatCase {
        float secs;
        u64 want_secs;
        u32 want_nanos;
    };
    // The float is not first taken for its decimal spelling: 0.1f is 100,000,001.49 ns and rounds
    // down to 100,000,001. The largest float below 2^64 is 2^64 - 2^40.
    const FloatCase float_cases[] = {
        {0.1f, 0, 100'000'001},  // 0.100000001490116...
        {1.5f, 1, 500'000'000},
        {-0.0f, 0, 0},
        {18446742974197923840.0f, 18446742974197923840u, 0},  // the largest float below 2^64
        {1e-45f, 0, 0},
    };
    for (const FloatCase& c : float_cases) {
        core::Result<Duration, FromFloatSecsError> r = Duration::try_from_secs_f32(c.secs);
        CHECK(r.is_ok());
        if (r.is_ok()) CHECK_EQ(r.unwrap_unchecked(), d(c.want_secs, c.want_nanos));
    }

    // Exact comparison works because these results, such as 1.5 and 2.25, are representable in
    // binary.
    CHECK_EQ(d(1, 500'000'000).as_secs_f64() == 1.5, true);
    CHECK_EQ(d(2, 250'000'000).as_secs_f32() == 2.25f, true);
    CHECK_EQ(d(1, 0).mul_f64(2.5), d(2, 500'000'000));
    CHECK_EQ(d(1, 0).div_f64(4.0), d(0, 250'000'000));
    CHECK_EQ(d(2, 0).mul_f32(0.5f), d(1, 0));
    // Dividing by a duration gives a plain ratio: 2 s over 0.5 s is 4.
    CHECK_EQ(d(2, 0).div_duration_f64(d(0, 500'000'000)) == 4.0, true);
    CHECK_EQ(d(3, 0).div_duration_f32(d(1, 500'000'000)) == 2.0f, true);
}

TEST_CASE(float_seconds_errors) {
    const FromFloatSecsErrorKind NEG = FromFloatSecsErrorKind::Negative;
    const FromFloatSecsErrorKind BIG = FromFloatSecsErrorKind::OverflowOrNan;
    struct Case {
        double secs;
        FromFloatSecsErrorKind want;
    };
    // The sign counts before rounding, so -1e-300 is negative, though -0.0 is accepted above. NaN
    // is reported as OverflowOrNan with either sign, so the sign bit alone does not decide. 2^64
    // is the first whole second out of range.
    const Case cases[] = {
        {-1.0, NEG},
        {-1e-300, NEG},  // negative even though it rounds to zero
        {-__builtin_inf(), NEG},
        {__builtin_inf(), BIG},
        {__builtin_nan(""), BIG},
        {-__builtin_nan(""), BIG},
        {18446744073709551616.0, BIG},  // 2^64
        {1e300, BIG},
    };
    for (const Case& c : cases) {
        core::Result<Duration, FromFloatSecsError> r = Duration::try_from_secs_f64(c.secs);
        CHECK(r.is_err());
        if (r.is_err()) CHECK(r.unwrap_err_unchecked().kind() == c.want);
    }
    // 2^64 is a power of two, so the float holds it exactly and tests the same limit.
    CHECK(Duration::try_from_secs_f32(18446744073709551616.0f).is_err());
    CHECK(Duration::try_from_secs_f32(-1.0f).unwrap_err().kind() == NEG);
    CHECK(Duration::try_from_secs_f32(__builtin_nanf("")).unwrap_err().kind() == BIG);

    const FromFloatSecsError negative(NEG), overflow(BIG);
    CHECK_EQ(negative.description(), "can not convert float seconds to Duration: value is negative");
    CHECK_EQ(overflow.description(), "can not convert float seconds to Duration: value is either too big or NaN");
    CHECK_EQ(text<"{}">(negative), "can not convert float seconds to Duration: value is negative");
    // Precision 3 cuts the text to its first three characters, then width 8 adds five spaces
    // before them.
    CHECK_EQ(text<"[{:>8.3}]">(overflow), "[     can]");  // through pad: precision and width apply
    CHECK_EQ(text<"{:?}">(negative), "FromFloatSecsError { kind: Negative }");
    CHECK_EQ(text<"{:?}">(overflow), "FromFloatSecsError { kind: OverflowOrNan }");
    CHECK_EQ(text<"{:#?}">(overflow), "FromFloatSecsError {\n    kind: OverflowOrNan,\n}");
}

namespace {

// Read by the lambdas below, which cannot capture locals.
double g_negative = -1.0;
double g_nan = __builtin_nan("");
float g_negative_f32 = -2.0f;
Duration g_second = Duration::SECOND;

}  // namespace

TEST_CASE(float_conversions_panic_with_the_error_text_at_the_caller) {
    struct Case {
        unsigned from_line;
        void (*raise)();
        Str message;
        const char* site;
    };
    // The scaling forms fail through their result: 1 s times -1.0 is negative, and 1 s divided by
    // 0.0 is infinite, which gets the text for too big or NaN.
    const Case cases[] = {
        {__LINE__, [] { (void)Duration::from_secs_f64(g_negative); },
         "can not convert float seconds to Duration: value is negative", "Duration::from_secs_f64("},
        {__LINE__, [] { (void)Duration::from_secs_f64(g_nan); },
         "can not convert float seconds to Duration: value is either too big or NaN", "Duration::from_secs_f64("},
        {__LINE__, [] { (void)Duration::from_secs_f32(g_negative_f32); },
         "can not convert float seconds to Duration: value is negative", "Duration::from_secs_f32("},
        {__LINE__, [] { (void)g_second.mul_f64(g_negative); },
         "can not convert float seconds to Duration: value is negative", "g_second.mul_f64("},
        {__LINE__, [] { (void)g_second.div_f64(0.0); },
         "can not convert float seconds to Duration: value is either too big or NaN", "g_second.div_f64("},
    };
    for (const Case& c : cases) {
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::site_of(__FILE__, c.from_line, c.site));
    }
}
