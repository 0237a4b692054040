// The Linux layer's time point, and the conversions of a Duration into the
// kernel's time formats.
//
// Timespec is a clock reading as clock_gettime gives it: signed seconds since
// the clock's origin (negative before 1970 on the wall clock) and nanoseconds
// past them. Both public clocks (zeph/time.hpp) wrap one. Values built here
// keep 0 <= tv_nsec < 10^9; a C timespec converts without checks, and the
// arithmetic stays free of undefined behaviour whatever it holds.
//
//     Timespec t = Timespec::now(CLOCK_MONOTONIC);          // panics if the clock fails
//     Option<Timespec> later = t.checked_add_duration(d);   // None on overflow
//     Result<Duration, Duration> r = later.unwrap().sub_timespec(t);  // Ok(d)
//
// futex_deadline turns a relative timeout into an absolute CLOCK_MONOTONIC
// deadline (None: too far away, wait without one); timeout_to_timeval and
// timeval_to_timeout convert socket time-outs. The socket layer refuses a
// zero time-out itself, before converting.
#pragma once

#include <sys/time.h>
#include <time.h>

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/time/duration.hpp"

namespace zeph::sys::unix_::time {

using core::i64;
using core::Option;
using core::time::Duration;

class Timespec {
public:
    // The clock's origin.
    static constexpr Timespec zero() { return Timespec(0, 0); }
    // A point from its fields; the caller keeps 0 <= tv_nsec < 10^9.
    static constexpr Timespec new_(i64 tv_sec, i64 tv_nsec) { return Timespec(tv_sec, tv_nsec); }
    // Field by field, as the C library or the kernel filled it in.
    static constexpr Timespec from(const ::timespec& t) { return Timespec(t.tv_sec, t.tv_nsec); }

    // Reads `clock` (a CLOCK_* id). A failing clock panics with the unwrap
    // message and the OS error; the clocks the library reads always exist.
    static Timespec now(::clockid_t clock) {
        ::timespec t;
        if (ZEPH_UNLIKELY(::clock_gettime(clock, &t) != 0)) clock_failed();
        return from(t);
    }

    constexpr i64 tv_sec() const { return tv_sec_; }
    constexpr i64 tv_nsec() const { return tv_nsec_; }
    constexpr ::timespec to_timespec() const {
        ::timespec t{};
        t.tv_sec = tv_sec_;
        t.tv_nsec = tv_nsec_;
        return t;
    }

    // Ok(self - other) when self >= other, else Err(other - self). Exact for
    // any two points, even 2^64 - 1 seconds apart.
    constexpr core::Result<Duration, Duration> sub_timespec(const Timespec& other) const {
        if (*this >= other) return core::Ok(distance(*this, other));
        return core::Err(distance(other, *this));
    }

    // self + d and self - d; None when the seconds leave the signed 64-bit
    // range. The nanoseconds are summed in 64 bits, since tv_nsec may come
    // from a C timespec unchecked.
    constexpr Option<Timespec> checked_add_duration(const Duration& d) const {
        if (d.secs() > static_cast<core::u64>(I64_MAX)) return core::None;
        i64 secs = 0, nsec = 0;
        if (__builtin_add_overflow(tv_sec_, static_cast<i64>(d.secs()), &secs)) return core::None;
        if (__builtin_add_overflow(tv_nsec_, static_cast<i64>(d.nanos()), &nsec)) return core::None;
        if (nsec >= NANOS) {
            nsec -= NANOS;
            if (__builtin_add_overflow(secs, i64{1}, &secs)) return core::None;
        }
        return Timespec(secs, nsec);
    }
    constexpr Option<Timespec> checked_sub_duration(const Duration& d) const {
        if (d.secs() > static_cast<core::u64>(I64_MAX)) return core::None;
        i64 secs = 0, nsec = 0;
        if (__builtin_sub_overflow(tv_sec_, static_cast<i64>(d.secs()), &secs)) return core::None;
        if (__builtin_sub_overflow(tv_nsec_, static_cast<i64>(d.nanos()), &nsec)) return core::None;
        if (nsec < 0) {
            nsec += NANOS;
            if (__builtin_sub_overflow(secs, i64{1}, &secs)) return core::None;
        }
        return Timespec(secs, nsec);
    }

    // Ordered by seconds (signed), then nanoseconds.
    friend constexpr bool operator==(const Timespec& a, const Timespec& b) {
        return a.tv_sec_ == b.tv_sec_ && a.tv_nsec_ == b.tv_nsec_;
    }
    friend constexpr bool operator!=(const Timespec& a, const Timespec& b) { return !(a == b); }
    friend constexpr bool operator<(const Timespec& a, const Timespec& b) {
        return a.tv_sec_ < b.tv_sec_ || (a.tv_sec_ == b.tv_sec_ && a.tv_nsec_ < b.tv_nsec_);
    }
    friend constexpr bool operator>(const Timespec& a, const Timespec& b) { return b < a; }
    friend constexpr bool operator<=(const Timespec& a, const Timespec& b) { return !(b < a); }
    friend constexpr bool operator>=(const Timespec& a, const Timespec& b) { return !(a < b); }

private:
    static constexpr i64 I64_MAX = static_cast<i64>(~core::u64{0} >> 1);
    static constexpr i64 NANOS = core::time::NANOS_PER_SEC;

    constexpr Timespec(i64 tv_sec, i64 tv_nsec) : tv_sec_(tv_sec), tv_nsec_(tv_nsec) {}

    // later - earlier, for later >= earlier. The true difference of the
    // seconds lies in [0, 2^64): unsigned arithmetic gives it exactly, where
    // the signed subtraction would overflow for points more than 2^63
    // seconds apart.
    static constexpr Duration distance(const Timespec& later, const Timespec& earlier) {
        core::u64 secs = static_cast<core::u64>(later.tv_sec_) - static_cast<core::u64>(earlier.tv_sec_);
        core::u64 nsec = 0;
        if (later.tv_nsec_ >= earlier.tv_nsec_) {
            nsec = static_cast<core::u64>(later.tv_nsec_) - static_cast<core::u64>(earlier.tv_nsec_);
        } else {
            // The seconds differ (the points are ordered), so the borrow is safe.
            secs -= 1;
            nsec = static_cast<core::u64>(later.tv_nsec_) + NANOS - static_cast<core::u64>(earlier.tv_nsec_);
        }
        // Below 10^9 for valid points; a value from outside is carried by new_.
        return Duration::new_(secs, static_cast<core::u32>(nsec));
    }

    // Panics with "called `Result::unwrap()` on an `Err` value" and the OS
    // error of errno.
    [[noreturn]] ZEPH_EXPORT ZEPH_COLD static void clock_failed();

    i64 tv_sec_;
    i64 tv_nsec_;
};

// The absolute CLOCK_MONOTONIC time `timeout` from now, for a timed futex
// wait; None when that is not representable, and the wait has no deadline.
ZEPH_EXPORT Option<Timespec> futex_deadline(const Duration& timeout);

// A socket time-out as the kernel takes it: None is {0, 0} (block without
// limit); otherwise the seconds, clamped to 2^63 - 1, and the microseconds,
// at least 1 µs in all so that a short time-out never reads as no limit.
ZEPH_EXPORT ::timeval timeout_to_timeval(Option<Duration> timeout);
// A socket time-out read back: {0, 0} is None.
ZEPH_EXPORT Option<Duration> timeval_to_timeout(const ::timeval& tv);

}  // namespace zeph::sys::unix_::time
