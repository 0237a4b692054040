// The clocks: zeph::time::Instant (monotonic, for measuring intervals) and
// zeph::time::SystemTime (the wall clock, comparable with UNIX_EPOCH and file
// times), plus core::time::Duration under the name zeph::time::Duration.
//
//     Instant start = Instant::now();
//     work();
//     Duration took = start.elapsed();                      // never negative
//
//     SystemTime t = SystemTime::now();
//     Result<Duration, SystemTimeError> r = t.duration_since(UNIX_EPOCH);
//
// Instant reads CLOCK_BOOTTIME, which keeps counting while the machine is
// suspended and never goes backwards. A difference of two Instants saturates
// at zero; one of two SystemTimes is a SystemTimeError when negative, since
// the wall clock can be set back. Adding or subtracting a Duration checks
// for overflow: checked_add/checked_sub return None, the operators panic at
// the position of the operator's expression. Reading a clock panics if the
// kernel refuses, which it does not for these clocks.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "core/time/duration.hpp"
#include "zeph/sys/unix/time.hpp"

namespace zeph::time {

using core::Option;
using core::time::Duration;
using core::time::FromFloatSecsError;
using core::time::FromFloatSecsErrorKind;
using core::time::TryFromFloatSecsError;

class Instant {
public:
    using Inner = sys::unix_::time::Timespec;

    ZEPH_EXPORT static Instant now();

    // self - earlier, or zero when `earlier` is later (the three are one operation).
    ZEPH_EXPORT Duration duration_since(Instant earlier) const;
    Duration saturating_duration_since(Instant earlier) const { return duration_since(earlier); }
    // self - earlier, or None when `earlier` is later.
    ZEPH_EXPORT Option<Duration> checked_duration_since(Instant earlier) const;
    // now() - self, saturating at zero.
    ZEPH_EXPORT Duration elapsed() const;

    ZEPH_EXPORT Option<Instant> checked_add(Duration d) const;
    ZEPH_EXPORT Option<Instant> checked_sub(Duration d) const;

    inline Instant& operator+=(core::time::internal::TrackedDuration d);
    inline Instant& operator-=(core::time::internal::TrackedDuration d);

    static constexpr Instant from_inner(Inner t) { return Instant(t); }
    constexpr Inner into_inner() const { return t_; }

    friend constexpr bool operator==(Instant a, Instant b) { return a.t_ == b.t_; }
    friend constexpr bool operator!=(Instant a, Instant b) { return a.t_ != b.t_; }
    friend constexpr bool operator<(Instant a, Instant b) { return a.t_ < b.t_; }
    friend constexpr bool operator>(Instant a, Instant b) { return a.t_ > b.t_; }
    friend constexpr bool operator<=(Instant a, Instant b) { return a.t_ <= b.t_; }
    friend constexpr bool operator>=(Instant a, Instant b) { return a.t_ >= b.t_; }

private:
    constexpr explicit Instant(Inner t) : t_(t) {}

    Inner t_;
};

class SystemTimeError;

class SystemTime {
public:
    using Inner = sys::unix_::time::Timespec;

    static const SystemTime UNIX_EPOCH;

    ZEPH_EXPORT static SystemTime now();

    // self - earlier, or a SystemTimeError holding earlier - self when
    // `earlier` is later.
    ZEPH_EXPORT core::Result<Duration, SystemTimeError> duration_since(SystemTime earlier) const;
    // now().duration_since(self): an error when self lies in the future.
    ZEPH_EXPORT core::Result<Duration, SystemTimeError> elapsed() const;

    ZEPH_EXPORT Option<SystemTime> checked_add(Duration d) const;
    ZEPH_EXPORT Option<SystemTime> checked_sub(Duration d) const;

    inline SystemTime& operator+=(core::time::internal::TrackedDuration d);
    inline SystemTime& operator-=(core::time::internal::TrackedDuration d);

    static constexpr SystemTime from_inner(Inner t) { return SystemTime(t); }
    constexpr Inner into_inner() const { return t_; }

    friend constexpr bool operator==(SystemTime a, SystemTime b) { return a.t_ == b.t_; }
    friend constexpr bool operator!=(SystemTime a, SystemTime b) { return a.t_ != b.t_; }
    friend constexpr bool operator<(SystemTime a, SystemTime b) { return a.t_ < b.t_; }
    friend constexpr bool operator>(SystemTime a, SystemTime b) { return a.t_ > b.t_; }
    friend constexpr bool operator<=(SystemTime a, SystemTime b) { return a.t_ <= b.t_; }
    friend constexpr bool operator>=(SystemTime a, SystemTime b) { return a.t_ >= b.t_; }

private:
    constexpr explicit SystemTime(Inner t) : t_(t) {}

    Inner t_;
};

inline constexpr SystemTime SystemTime::UNIX_EPOCH = SystemTime(sys::unix_::time::Timespec::zero());
// 1970-01-01 00:00:00 UTC.
inline constexpr SystemTime UNIX_EPOCH = SystemTime::UNIX_EPOCH;

// A SystemTime difference that came out negative: how far the second time
// lies after the first.
class SystemTimeError {
public:
    constexpr explicit SystemTimeError(Duration d) : d_(d) {}

    constexpr Duration duration() const { return d_; }
    static constexpr core::Str description() { return "other time was not earlier than self"; }

    friend constexpr bool operator==(SystemTimeError a, SystemTimeError b) { return a.d_ == b.d_; }

private:
    Duration d_;
};

namespace internal {

inline constexpr core::Str ADD_OVERFLOW = "overflow when adding duration to instant";
inline constexpr core::Str SUB_OVERFLOW = "overflow when subtracting duration from instant";

template <class T> T add_or_panic(T t, core::time::internal::TrackedDuration d) {
    Option<T> r = t.checked_add(d.value);
    if (ZEPH_UNLIKELY(r.is_none())) core::option::expect_failed(ADD_OVERFLOW, d.caller);
    return r.unwrap_unchecked();
}
template <class T> T sub_or_panic(T t, core::time::internal::TrackedDuration d) {
    Option<T> r = t.checked_sub(d.value);
    if (ZEPH_UNLIKELY(r.is_none())) core::option::expect_failed(SUB_OVERFLOW, d.caller);
    return r.unwrap_unchecked();
}

}  // namespace internal

// The two clocks share the same messages: both say "instant".
inline Instant operator+(Instant t, core::time::internal::TrackedDuration d) { return internal::add_or_panic(t, d); }
inline Instant operator-(Instant t, core::time::internal::TrackedDuration d) { return internal::sub_or_panic(t, d); }
inline Duration operator-(Instant a, Instant b) { return a.duration_since(b); }
inline Instant& Instant::operator+=(core::time::internal::TrackedDuration d) { return *this = *this + d; }
inline Instant& Instant::operator-=(core::time::internal::TrackedDuration d) { return *this = *this - d; }

inline SystemTime operator+(SystemTime t, core::time::internal::TrackedDuration d) {
    return internal::add_or_panic(t, d);
}
inline SystemTime operator-(SystemTime t, core::time::internal::TrackedDuration d) {
    return internal::sub_or_panic(t, d);
}
inline SystemTime& SystemTime::operator+=(core::time::internal::TrackedDuration d) { return *this = *this + d; }
inline SystemTime& SystemTime::operator-=(core::time::internal::TrackedDuration d) { return *this = *this - d; }

// Debug: Instant { tv_sec: 12, tv_nsec: 5 }, SystemTime { tv_sec: .., tv_nsec: .. },
// SystemTimeError(1.5s). Display of the error: "second time provided was
// later than self", without padding.
ZEPH_EXPORT core::fmt::Result debug_instant(Instant t, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_system_time(SystemTime t, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_system_time_error(SystemTimeError e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result display_system_time_error(SystemTimeError e, core::fmt::Formatter& f);

}  // namespace zeph::time

template <> struct core::fmt::Debug<zeph::time::Instant> {
    static Result fmt(zeph::time::Instant t, Formatter& f) { return zeph::time::debug_instant(t, f); }
};
template <> struct core::fmt::Debug<zeph::time::SystemTime> {
    static Result fmt(zeph::time::SystemTime t, Formatter& f) { return zeph::time::debug_system_time(t, f); }
};
template <> struct core::fmt::Debug<zeph::time::SystemTimeError> {
    static Result fmt(zeph::time::SystemTimeError e, Formatter& f) { return zeph::time::debug_system_time_error(e, f); }
};
template <> struct core::fmt::Display<zeph::time::SystemTimeError> {
    static Result fmt(zeph::time::SystemTimeError e, Formatter& f) {
        return zeph::time::display_system_time_error(e, f);
    }
};
