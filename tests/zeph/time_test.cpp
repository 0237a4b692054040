/*
 * Exercises time arithmetic on three levels: raw timespecs, the two clock types wrapped around
 * them, and the conversions used for futex deadlines and socket timeouts. Most checks use fixed
 * values built by the short helpers, so carries, borrows and the limits of signed seconds can be
 * stated exactly. Live clock reads are only compared with bounds. Overflow shows up as None from
 * the checked operations and as a panic from the operators; the panicking cases run in a child
 * process, which the parent then inspects.
 */
#include "zeph/time.hpp"

#include <signal.h>
#include <time.h>

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/sys/unix/time.hpp"

using core::i64;
using core::None;
using core::Option;
using core::Str;
using core::u32;
using core::u64;
using core::usize;
using zeph::sys::unix_::time::Timespec;
using zeph::time::Duration;
using zeph::time::Instant;
using zeph::time::SystemTime;
using zeph::time::SystemTimeError;
using zeph::time::UNIX_EPOCH;

namespace {

// All 64 bits set, shifted right by one, leaves 2^63 - 1.
constexpr i64 I64_MAX = static_cast<i64>(~u64{0} >> 1);
// Built by subtraction because 2^63 itself does not fit in an i64 and so could not be written and
// then negated.
constexpr i64 I64_MIN = -I64_MAX - 1;
constexpr u64 U64_MAX = ~u64{0};

Timespec ts(i64 sec, i64 nsec) { return Timespec::new_(sec, nsec); }
Duration d(u64 secs, u32 nanos) { return Duration::new_(secs, nanos); }
SystemTime st(i64 sec, i64 nsec) { return SystemTime::from_inner(ts(sec, nsec)); }

}  // namespace

namespace zt {
// Durations print in round brackets and timespecs in square ones, so the output tells the two
// apart.
inline Shown show(Duration v) { return show(zt::render<"({}, {})">(v.secs(), v.nanos())); }
inline Shown show(Timespec t) { return show(zt::render<"[{}, {}]">(t.tv_sec(), t.tv_nsec())); }
inline Shown show(SystemTime t) { return show(t.into_inner()); }
// Must stay below the overloads above: the element types live outside zt, so the inner call finds
// only those already declared here.
template <class T> Shown show(const Option<T>& v) { return v.is_some() ? show(v.unwrap_unchecked()) : show("None"); }
}  // namespace zt

TEST_CASE(sub_timespec_is_exact_in_both_directions) {
    struct Case {
        Timespec a, b;
        Duration diff;  // |a - b|
        // Not consulted when the values are equal; both directions must then be Ok.
        bool a_is_later;
    };
    // The first row borrows: 5 s 100 ns minus 3 s 200 ns is 2 s less 100 ns, which is 1 s
    // 999'999'900 ns. At the extremes, I64_MAX - I64_MIN is exactly U64_MAX seconds, and a borrow
    // there leaves U64_MAX - 1.
    const Case cases[] = {
        {ts(5, 100), ts(3, 200), d(1, 999'999'900), true},
        {ts(3, 200), ts(3, 200), Duration::ZERO, true},
        {ts(3, 200), ts(3, 100), d(0, 100), true},
        {ts(-1, 999'999'999), ts(0, 0), d(0, 1), false},
        {ts(-5, 0), ts(5, 0), d(10, 0), false},
        // Far apart: the seconds differ by 2^63 or more, beyond the signed range.
        {ts(0, 0), ts(I64_MIN, 0), d(u64{1} << 63, 0), true},
        {ts(I64_MAX, 999'999'999), ts(I64_MIN, 0), d(U64_MAX, 999'999'999), true},
        {ts(I64_MAX, 0), ts(I64_MIN, 999'999'999), d(U64_MAX - 1, 1), true},
        {ts(I64_MIN, 0), ts(I64_MAX, 999'999'999), d(U64_MAX, 999'999'999), false},
        {ts(I64_MIN, 1), ts(I64_MAX, 0), d(U64_MAX - 1, 999'999'999), false},
    };
    for (const Case& c : cases) {
        core::Result<Duration, Duration> forward = c.a.sub_timespec(c.b);
        core::Result<Duration, Duration> backward = c.b.sub_timespec(c.a);
        if (c.diff.is_zero()) {
            CHECK(forward.is_ok() && backward.is_ok());
        } else {
            CHECK_EQ(forward.is_ok(), c.a_is_later);
            CHECK_EQ(backward.is_ok(), !c.a_is_later);
        }
        // Ok and Err both carry the distance as a positive duration, so either side must equal
        // diff; the variant alone tells the direction.
        CHECK_EQ(forward.is_ok() ? forward.unwrap_unchecked() : forward.unwrap_err_unchecked(), c.diff);
        CHECK_EQ(backward.is_ok() ? backward.unwrap_unchecked() : backward.unwrap_err_unchecked(), c.diff);
    }
}

TEST_CASE(checked_duration_arithmetic_on_timespecs) {
    // One more than I64_MAX, the smallest whole number of seconds that signed seconds cannot hold.
    const Duration two_to_63 = Duration::from_secs(u64{1} << 63);
    struct Case {
        Option<Timespec> got;
        Option<Timespec> want;
    };
    // Nanoseconds count forward even before zero: {-1, 500'000'000} is half a second before it, so
    // adding 500'000'000 ns carries to {0, 0}. At the lower limit, I64_MIN + 1 less one second
    // still fits, but one more nanosecond borrows a second that is not there.
    const Case cases[] = {
        {ts(1, 999'999'999).checked_add_duration(d(0, 1)), ts(2, 0)},
        {ts(-1, 500'000'000).checked_add_duration(d(0, 500'000'000)), ts(0, 0)},
        {ts(0, 0).checked_add_duration(d(I64_MAX, 999'999'999)), ts(I64_MAX, 999'999'999)},
        {ts(I64_MIN, 0).checked_add_duration(d(U64_MAX >> 1, 0)), ts(-1, 0)},
        {ts(0, 0).checked_add_duration(two_to_63), None},
        {ts(I64_MIN, 0).checked_add_duration(two_to_63), None},  // would fit, but the duration alone does not
        {ts(I64_MAX, 999'999'999).checked_add_duration(d(0, 1)), None},
        {ts(I64_MAX, 0).checked_add_duration(d(1, 0)), None},
        {ts(2, 0).checked_sub_duration(d(0, 1)), ts(1, 999'999'999)},
        {ts(0, 0).checked_sub_duration(d(0, 1)), ts(-1, 999'999'999)},
        {ts(0, 0).checked_sub_duration(d(I64_MAX, 0)), ts(-I64_MAX, 0)},
        {ts(I64_MIN, 0).checked_sub_duration(d(0, 1)), None},
        {ts(I64_MIN + 1, 0).checked_sub_duration(d(1, 0)), ts(I64_MIN, 0)},
        {ts(I64_MIN + 1, 0).checked_sub_duration(d(1, 1)), None},
        {ts(I64_MAX, 0).checked_sub_duration(two_to_63), None},
    };
    for (const Case& c : cases) CHECK_EQ(c.got, c.want);

    // A C timespec converts unchecked; its nanoseconds are summed in 64 bits,
    // not truncated, and an overflowing sum is refused rather than wrapped.
    ::timespec raw{};
    raw.tv_sec = 0;
    raw.tv_nsec = (i64{1} << 32) + 5;
    // 2^32 + 5 is 4'294'967'301. A single second is carried, leaving 3'294'967'301 ns, still above
    // a billion. Cut to 32 bits, the input would have been 5 with no carry.
    CHECK_EQ(Timespec::from(raw).checked_add_duration(d(0, 0)), ts(1, (i64{1} << 32) + 5 - 1'000'000'000));
    raw.tv_nsec = I64_MAX;
    CHECK(Timespec::from(raw).checked_add_duration(d(0, 1)).is_none());
    raw.tv_nsec = I64_MIN;
    CHECK(Timespec::from(raw).checked_sub_duration(d(0, 1)).is_none());

    // Ordering is by signed seconds, then nanoseconds.
    CHECK(ts(-1, 999'999'999) < ts(0, 0));
    CHECK(ts(I64_MIN, 0) < ts(I64_MAX, 0));
    CHECK(ts(3, 1) > ts(3, 0) && ts(3, 1) != ts(3, 0) && Timespec::zero() == ts(0, 0));
    const ::timespec back = ts(-7, 3).to_timespec();
    CHECK(back.tv_sec == -7 && back.tv_nsec == 3);
}

TEST_CASE(instants_are_ordered_and_differences_saturate) {
    const Instant a = Instant::now();
    const Instant b = Instant::now();
    // Not strictly less: two reads in a row may return the same value.
    CHECK(a <= b);
    CHECK(b.checked_duration_since(a).is_some());
    // The added nanosecond makes the right side later than a even if both reads were equal.
    CHECK_EQ(a.duration_since(b + Duration::NANOSECOND), Duration::ZERO);
    CHECK_EQ(a - (b + Duration::SECOND), Duration::ZERO);
    CHECK_EQ(a.saturating_duration_since(b + Duration::SECOND), Duration::ZERO);
    CHECK(a.checked_duration_since(b + Duration::NANOSECOND).is_none());
    // The clock is read again here, after b, so the elapsed time cannot be shorter than b - a.
    CHECK(a.elapsed() >= b - a);

    // CLOCK_BOOTTIME, as the kernel reports it.
    ::timespec before{}, after{};
    ::clock_gettime(CLOCK_BOOTTIME, &before);
    const Timespec now = Instant::now().into_inner();
    ::clock_gettime(CLOCK_BOOTTIME, &after);
    // The library's read happened between the two raw ones, so on the same clock it must lie
    // between them, ends included.
    CHECK(Timespec::from(before) <= now && now <= Timespec::from(after));

    Instant t = Instant::from_inner(ts(10, 500'000'000));
    // 500'000'000 + 600'000'000 ns exceeds a second: one is carried and 100'000'000 remain.
    CHECK_EQ((t + d(1, 600'000'000)).into_inner(), ts(12, 100'000'000));
    // 10.5 s - 11 s is -0.5 s, stored as -1 s plus 500'000'000 ns.
    CHECK_EQ((t - d(11, 0)).into_inner(), ts(-1, 500'000'000));
    CHECK_EQ((t + d(2, 0)) - t, d(2, 0));
    t += Duration::SECOND;
    CHECK_EQ(t.into_inner(), ts(11, 500'000'000));
    t -= d(0, 500'000'001);
    CHECK_EQ(t.into_inner(), ts(10, 999'999'999));
    CHECK(t.checked_add(Duration::from_secs(u64{1} << 63)).is_none());
    CHECK(Instant::from_inner(ts(I64_MIN, 0)).checked_sub(Duration::NANOSECOND).is_none());
}

TEST_CASE(system_time_differences_fail_when_negative) {
    const SystemTime now = SystemTime::now();
    CHECK(now > UNIX_EPOCH);
    CHECK(SystemTime::UNIX_EPOCH == UNIX_EPOCH);
    core::Result<Duration, SystemTimeError> since_epoch = now.duration_since(UNIX_EPOCH);
    // 1.6 billion seconds is a little over 50 years, so this also needs a host whose clock is set.
    CHECK(since_epoch.is_ok() && since_epoch.unwrap_unchecked().secs() > 1'600'000'000);

    core::Result<Duration, SystemTimeError> r = st(1, 0).duration_since(st(2, 500'000'000));
    CHECK(r.is_err());
    // The error holds how far the argument lies ahead, 2.5 s - 1 s, as a positive duration.
    CHECK_EQ(r.unwrap_err().duration(), d(1, 500'000'000));
    CHECK_EQ(st(2, 500'000'000).duration_since(st(1, 0)).unwrap(), d(1, 500'000'000));

    // Before the epoch.
    const SystemTime before = st(-1, 500'000'000);
    // Half a second before the epoch, not one and a half, since the nanoseconds add to the -1.
    CHECK_EQ(before.duration_since(UNIX_EPOCH).unwrap_err().duration(), d(0, 500'000'000));
    CHECK_EQ(UNIX_EPOCH.duration_since(before).unwrap(), d(0, 500'000'000));
    CHECK(before.elapsed().is_ok());
    // The hour leaves room for time passing between the read of now and the one inside elapsed.
    CHECK((now + Duration::from_secs(3600)).elapsed().is_err());

    CHECK_EQ((UNIX_EPOCH - Duration::NANOSECOND).into_inner(), ts(-1, 999'999'999));
    SystemTime t = UNIX_EPOCH;
    t += d(1, 0);
    t -= d(0, 1);
    CHECK_EQ(t.into_inner(), ts(0, 999'999'999));
    // The seconds of Duration::MAX exceed I64_MAX, so the sum is refused.
    CHECK(UNIX_EPOCH.checked_add(Duration::MAX).is_none());
    CHECK_EQ(UNIX_EPOCH.checked_sub(d(5, 0)), st(-5, 0));
}

TEST_CASE(debug_and_display_forms) {
    using zt::render;
    CHECK_EQ(render<"{:?}">(Instant::from_inner(ts(12, 5))), "Instant { tv_sec: 12, tv_nsec: 5 }");
    CHECK_EQ(render<"{:?}">(st(-3, 999'999'999)), "SystemTime { tv_sec: -3, tv_nsec: 999999999 }");
    CHECK_EQ(render<"{:#?}">(UNIX_EPOCH), "SystemTime {\n    tv_sec: 0,\n    tv_nsec: 0,\n}");

    const SystemTimeError e = st(1, 0).duration_since(st(2, 500'000'000)).unwrap_err();
    // Debug shows the stored distance, while Display below is a fixed sentence without it.
    CHECK_EQ(render<"{:?}">(e), "SystemTimeError(1.5s)");
    CHECK_EQ(render<"{}">(e), "second time provided was later than self");
    // The text is 40 characters long, so honouring the width of 45 would put five spaces in front.
    CHECK_EQ(render<"[{:>45}]">(e), "[second time provided was later than self]");  // no padding
    CHECK_EQ(SystemTimeError::description(), "other time was not earlier than self");
}

namespace {

// The operands are globals because only a lambda that captures nothing converts to the plain
// function pointer in the table.
Instant g_instant = Instant::from_inner(Timespec::new_(100, 0));
SystemTime g_time = SystemTime::from_inner(Timespec::new_(100, 0));
// Too many seconds for a timespec by itself, so both adding and subtracting it fail whatever the
// starting value.
Duration g_huge = Duration::from_secs(u64{1} << 63);

}  // namespace

// Both clocks panic with the instant messages, at the operator's last token.
TEST_CASE(clock_operators_panic_on_overflow) {
    struct Case {
        // Line of the table row, handed to macro_site with the site text; keep each __LINE__ on
        // the same line as its lambda.
        unsigned from_line;
        void (*raise)();
        Str message;
        const char* site;
    };
    const Str ADD = "overflow when adding duration to instant";
    const Str SUB = "overflow when subtracting duration from instant";
    // The site text runs from the right operand to the end of the statement, so rows wrapped in
    // (void)(...) include the closing bracket.
    const Case cases[] = {
        {__LINE__, [] { (void)(g_instant + g_huge); }, ADD, "g_huge);"},
        {__LINE__, [] { g_instant += g_huge; }, ADD, "g_huge;"},
        {__LINE__, [] { (void)(g_instant - g_huge); }, SUB, "g_huge);"},
        {__LINE__, [] { g_instant -= g_huge; }, SUB, "g_huge;"},
        {__LINE__, [] { (void)(g_time + g_huge); }, ADD, "g_huge);"},
        {__LINE__, [] { g_time += g_huge; }, ADD, "g_huge;"},
        {__LINE__, [] { (void)(g_time - g_huge); }, SUB, "g_huge);"},
        {__LINE__, [] { g_time -= g_huge; }, SUB, "g_huge;"},
    };
    for (const Case& c : cases) {
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::macro_site(__FILE__, c.from_line, c.site));
    }
}

// A clock the kernel refuses: the unwrap message with the OS error's Debug form.
TEST_CASE(failed_clock_read_panics_with_the_os_error) {
    // 1234 is not a valid clock id, so the kernel answers EINVAL, which is the code 22 expected
    // below.
    zt::ChildResult r = zt::run_in_child([] { (void)Timespec::now(1234); });
    CHECK(r.exited && r.status == 101);
    CHECK(zt::contains(r.err_str(),
                       "panicked at 'called `Result::unwrap()` on an `Err` value: Os { code: 22, kind: InvalidInput, "
                       "message: \"Invalid argument\" }', "));
    // Only the file is matched, without a line number, so edits to that source do not break the
    // check.
    CHECK(zt::contains(r.err_str(), "zeph/sys/unix/time.cpp:"));
}

TEST_CASE(futex_deadlines_and_socket_timeouts) {
    ::timespec before{};
    ::clock_gettime(CLOCK_MONOTONIC, &before);
    Option<Timespec> deadline = zeph::sys::unix_::time::futex_deadline(d(2, 0));
    CHECK(deadline.is_some());
    if (deadline.is_some()) {
        // The raw read came before the deadline was computed, so the gap is at least the 2 s asked
        // for; the upper bound tolerates just under a second of delay. Both sides must be on
        // CLOCK_MONOTONIC for the difference to mean anything.
        Duration ahead = deadline.unwrap_unchecked().sub_timespec(Timespec::from(before)).unwrap();
        CHECK(ahead >= d(2, 0) && ahead < d(3, 0));
    }
    // Too far away for a timespec: no deadline at all.
    CHECK(zeph::sys::unix_::time::futex_deadline(Duration::MAX).is_none());

    using zeph::sys::unix_::time::timeout_to_timeval;
    using zeph::sys::unix_::time::timeval_to_timeout;
    struct Case {
        Option<Duration> timeout;
        i64 sec, usec;
    };
    // Microseconds are cut, not rounded: 1'999 ns gives 1, and 999'999'999 ns gives 999'999 rather
    // than an invalid 1'000'000. Seconds beyond the signed range are clamped to I64_MAX, while the
    // microseconds are kept.
    const Case cases[] = {
        {None, 0, 0},
        {d(0, 500), 0, 1},  // below 1 µs: never the unlimited {0, 0}
        {d(0, 1'999), 0, 1},
        {d(1, 999'999'999), 1, 999'999},
        {d(0, 0), 0, 1},  // refused by the socket layer before it gets here
        {Duration::from_secs(U64_MAX), I64_MAX, 0},
        {Duration::MAX, I64_MAX, 999'999},
    };
    for (const Case& c : cases) {
        const ::timeval tv = timeout_to_timeval(c.timeout);
        CHECK_EQ(static_cast<i64>(tv.tv_sec), c.sec);
        CHECK_EQ(static_cast<i64>(tv.tv_usec), c.usec);
    }

    ::timeval tv{};
    // {0, 0} means no timeout, the inverse of the None row above.
    CHECK(timeval_to_timeout(tv).is_none());
    tv.tv_sec = 2;
    tv.tv_usec = 500;
    CHECK_EQ(timeval_to_timeout(tv), d(2, 500'000));
    tv.tv_sec = 0;
    tv.tv_usec = 1;
    // The smallest timeout reads back as 1'000 ns, so one set as 500 ns does not come back
    // unchanged.
    CHECK_EQ(timeval_to_timeout(tv), d(0, 1'000));
}
