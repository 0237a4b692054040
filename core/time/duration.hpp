// core::time::Duration: a span of time, whole seconds (64 bits) and
// nanoseconds past them (always below one second).
//
//     Duration d = Duration::from_millis(1500);        // 1.5s
//     Duration e = d + Duration::new_(2, 0);           // panics on overflow
//     Option<Duration> f = d.checked_sub(e);           // None: it would be negative
//     core::fmt::write<"{:?} {:.2?}">(sink, d, e);     // "1.5s 3.50s"
//
// Every operation that produces a Duration normalizes it, so a value never
// holds 10^9 nanoseconds or more. The operators (+ - * / and their in-place
// forms) panic on overflow and on division by zero, at the position of the
// operator's expression (g++ records the start of its last token); the
// checked_ forms return None instead and the saturating_ forms clamp to ZERO
// or MAX. Multiplying by a floating-point factor is spelled mul_f64/mul_f32:
// `d * 2.5` does not compile, rather than truncate the factor.
//
// Debug renders a unit-scaled decimal: 1.5s, 1.5ms, 1.234µs, 17ns, 0ns. The
// unit follows the value's size; a precision ({:.3?}) rounds half up into
// that unit (2.000s for 1.9996 s) or pads with zeros; a width pads with the
// fill, left-aligned unless asked otherwise (unlike numbers), and the '0'
// flag has no effect; '+' prints a leading plus.
//
// Conversions from floating-point seconds (try_from_secs_f64 and friends)
// are exact up to the final rounding, to the nearest nanosecond with ties to
// even; they fail on negative input, -infinity included
// (FromFloatSecsErrorKind::Negative; -0.0 is zero), and on values of 2^64
// seconds or more, infinity and NaN (OverflowOrNan). The from_secs_f64 forms
// panic with the error's text.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"

namespace core::time {

inline constexpr u32 NANOS_PER_SEC = 1'000'000'000;
inline constexpr u32 NANOS_PER_MILLI = 1'000'000;
inline constexpr u32 NANOS_PER_MICRO = 1'000;
inline constexpr u64 MILLIS_PER_SEC = 1'000;
inline constexpr u64 MICROS_PER_SEC = 1'000'000;

class FromFloatSecsError;

namespace internal {
struct TrackedDuration;
struct TrackedFactor;
}  // namespace internal

class Duration {
public:
    // Zero.
    constexpr Duration() : secs_(0), nanos_(0) {}

    static const Duration ZERO;
    static const Duration MAX;  // 2^64 - 1 s and 999 999 999 ns
    static const Duration SECOND;
    static const Duration MILLISECOND;
    static const Duration MICROSECOND;
    static const Duration NANOSECOND;

    // `secs` seconds and `nanos` nanoseconds, the whole seconds in `nanos`
    // carried into the seconds. Panics with "overflow in Duration::new" when
    // the carry overflows them.
    static constexpr Duration new_(u64 secs, u32 nanos, std::source_location caller = std::source_location::current()) {
        if (ZEPH_LIKELY(nanos < NANOS_PER_SEC)) return Duration(secs, nanos);
        u64 carried = 0;
        if (__builtin_add_overflow(secs, static_cast<u64>(nanos / NANOS_PER_SEC), &carried))
            option::expect_failed("overflow in Duration::new", caller);
        return Duration(carried, nanos % NANOS_PER_SEC);
    }
    static constexpr Duration from_secs(u64 secs) { return Duration(secs, 0); }
    static constexpr Duration from_millis(u64 millis) {
        return Duration(millis / MILLIS_PER_SEC, static_cast<u32>(millis % MILLIS_PER_SEC) * NANOS_PER_MILLI);
    }
    static constexpr Duration from_micros(u64 micros) {
        return Duration(micros / MICROS_PER_SEC, static_cast<u32>(micros % MICROS_PER_SEC) * NANOS_PER_MICRO);
    }
    static constexpr Duration from_nanos(u64 nanos) {
        return Duration(nanos / NANOS_PER_SEC, static_cast<u32>(nanos % NANOS_PER_SEC));
    }

    // The whole seconds and the nanoseconds past them.
    constexpr u64 secs() const { return secs_; }
    constexpr u32 nanos() const { return nanos_; }
    constexpr u64 as_secs() const { return secs_; }
    constexpr u32 subsec_nanos() const { return nanos_; }
    constexpr u32 subsec_micros() const { return nanos_ / NANOS_PER_MICRO; }
    constexpr u32 subsec_millis() const { return nanos_ / NANOS_PER_MILLI; }
    // The whole length in one unit (never overflows: 128 bits).
    constexpr u128 as_millis() const { return u128{secs_} * MILLIS_PER_SEC + nanos_ / NANOS_PER_MILLI; }
    constexpr u128 as_micros() const { return u128{secs_} * MICROS_PER_SEC + nanos_ / NANOS_PER_MICRO; }
    constexpr u128 as_nanos() const { return u128{secs_} * NANOS_PER_SEC + nanos_; }
    constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }

    // Checked arithmetic: None on overflow, on a negative difference and on
    // division by zero.
    constexpr Option<Duration> checked_add(Duration rhs) const {
        u64 secs = 0;
        if (__builtin_add_overflow(secs_, rhs.secs_, &secs)) return None;
        u32 nanos = nanos_ + rhs.nanos_;  // below 2 * 10^9
        if (nanos >= NANOS_PER_SEC) {
            nanos -= NANOS_PER_SEC;
            if (__builtin_add_overflow(secs, u64{1}, &secs)) return None;
        }
        return Duration(secs, nanos);
    }
    constexpr Option<Duration> checked_sub(Duration rhs) const {
        if (secs_ < rhs.secs_) return None;
        if (nanos_ >= rhs.nanos_) return Duration(secs_ - rhs.secs_, nanos_ - rhs.nanos_);
        if (secs_ == rhs.secs_) return None;
        return Duration(secs_ - rhs.secs_ - 1, nanos_ + NANOS_PER_SEC - rhs.nanos_);
    }
    constexpr Option<Duration> checked_mul(u32 k) const {
        const u64 total_nanos = u64{nanos_} * k;  // below 2^62
        u64 secs = 0;
        if (__builtin_mul_overflow(secs_, u64{k}, &secs)) return None;
        if (__builtin_add_overflow(secs, total_nanos / NANOS_PER_SEC, &secs)) return None;
        return Duration(secs, static_cast<u32>(total_nanos % NANOS_PER_SEC));
    }
    constexpr Option<Duration> checked_div(u32 k) const {
        if (k == 0) return None;
        const u64 carry = secs_ % k;  // below 2^32, so carry * 10^9 fits 64 bits
        const u64 nanos = nanos_ / k + carry * NANOS_PER_SEC / k;
        return Duration(secs_ / k, static_cast<u32>(nanos));
    }

    // (ZERO and MAX are not yet usable here, inside the class.)
    constexpr Duration saturating_add(Duration rhs) const { return checked_add(rhs).unwrap_or(max_value()); }
    constexpr Duration saturating_sub(Duration rhs) const { return checked_sub(rhs).unwrap_or(Duration()); }
    constexpr Duration saturating_mul(u32 k) const { return checked_mul(k).unwrap_or(max_value()); }
    // The distance between the two, whichever is larger.
    constexpr Duration abs_diff(Duration other) const {
        return *this >= other ? checked_sub(other).unwrap_unchecked() : other.checked_sub(*this).unwrap_unchecked();
    }

    // Floating-point seconds (rounded to the float's precision).
    constexpr f64 as_secs_f64() const { return static_cast<f64>(secs_) + static_cast<f64>(nanos_) / 1e9; }
    constexpr f32 as_secs_f32() const { return static_cast<f32>(secs_) + static_cast<f32>(nanos_) / 1e9f; }

    // From floating-point seconds; see the header comment for rounding and errors.
    ZEPH_EXPORT static Result<Duration, FromFloatSecsError> try_from_secs_f64(f64 secs);
    ZEPH_EXPORT static Result<Duration, FromFloatSecsError> try_from_secs_f32(f32 secs);
    // The same, panicking with the error's description.
    ZEPH_EXPORT static Duration from_secs_f64(f64 secs, std::source_location caller = std::source_location::current());
    ZEPH_EXPORT static Duration from_secs_f32(f32 secs, std::source_location caller = std::source_location::current());

    // Scaled by a float through from_secs_f64/f32 (which panic when the result
    // is negative, too large or NaN).
    ZEPH_EXPORT Duration mul_f64(f64 k, std::source_location caller = std::source_location::current()) const;
    ZEPH_EXPORT Duration mul_f32(f32 k, std::source_location caller = std::source_location::current()) const;
    ZEPH_EXPORT Duration div_f64(f64 k, std::source_location caller = std::source_location::current()) const;
    ZEPH_EXPORT Duration div_f32(f32 k, std::source_location caller = std::source_location::current()) const;
    // The ratio of two durations.
    ZEPH_EXPORT f64 div_duration_f64(Duration rhs) const;
    ZEPH_EXPORT f32 div_duration_f32(Duration rhs) const;

    // In-place operators; on a panic the left operand is left as it was.
    constexpr Duration& operator+=(internal::TrackedDuration rhs);
    constexpr Duration& operator-=(internal::TrackedDuration rhs);
    constexpr Duration& operator*=(internal::TrackedFactor k);
    constexpr Duration& operator/=(internal::TrackedFactor k);

    friend constexpr bool operator==(Duration a, Duration b) { return a.secs_ == b.secs_ && a.nanos_ == b.nanos_; }
    friend constexpr bool operator!=(Duration a, Duration b) { return !(a == b); }
    friend constexpr bool operator<(Duration a, Duration b) {
        return a.secs_ < b.secs_ || (a.secs_ == b.secs_ && a.nanos_ < b.nanos_);
    }
    friend constexpr bool operator>(Duration a, Duration b) { return b < a; }
    friend constexpr bool operator<=(Duration a, Duration b) { return !(b < a); }
    friend constexpr bool operator>=(Duration a, Duration b) { return !(a < b); }

private:
    // Callers guarantee nanos < 10^9.
    constexpr Duration(u64 secs, u32 nanos) : secs_(secs), nanos_(nanos) {}
    static constexpr Duration max_value() { return Duration(~u64{0}, NANOS_PER_SEC - 1); }

    u64 secs_;
    u32 nanos_;
};

inline constexpr Duration Duration::ZERO = Duration(0, 0);
inline constexpr Duration Duration::MAX = max_value();
inline constexpr Duration Duration::SECOND = Duration(1, 0);
inline constexpr Duration Duration::MILLISECOND = Duration(0, NANOS_PER_MILLI);
inline constexpr Duration Duration::MICROSECOND = Duration(0, NANOS_PER_MICRO);
inline constexpr Duration Duration::NANOSECOND = Duration(0, 1);

// Why a float did not convert into a Duration.
enum class FromFloatSecsErrorKind : u8 { Negative, OverflowOrNan };

class FromFloatSecsError {
public:
    constexpr explicit FromFloatSecsError(FromFloatSecsErrorKind kind) : kind_(kind) {}

    constexpr FromFloatSecsErrorKind kind() const { return kind_; }
    // "can not convert float seconds to Duration: value is negative", or
    // "... value is either too big or NaN"; also the Display text.
    ZEPH_EXPORT Str description() const;

    friend constexpr bool operator==(FromFloatSecsError a, FromFloatSecsError b) { return a.kind_ == b.kind_; }

private:
    FromFloatSecsErrorKind kind_;
};

// The name under which the conversions' error is also known.
using TryFromFloatSecsError = FromFloatSecsError;

namespace internal {

// Operands that remember where they were written. Overloaded operators take
// no default arguments, so the operators take these instead of a plain
// Duration or u32: the implicit conversion runs the constructor at the
// caller's expression, where its default argument records the position. It
// costs nothing until a check fails.
struct TrackedDuration {
    Duration value;
    std::source_location caller;

    constexpr TrackedDuration(Duration d, std::source_location where = std::source_location::current())
        : value(d), caller(where) {}
};

struct TrackedFactor {
    u32 value;
    std::source_location caller;

    constexpr TrackedFactor(u32 k, std::source_location where = std::source_location::current())
        : value(k), caller(where) {}
    // A float factor would be truncated: mul_f64/div_f64 say what they do.
    template <class F>
    requires(is_same_v<F, f64> || is_same_v<F, f32> || is_same_v<F, long double>)
        TrackedFactor(F, std::source_location = std::source_location::current())
    = delete;
};

inline constexpr Str ADD_OVERFLOW = "overflow when adding durations";
inline constexpr Str SUB_OVERFLOW = "overflow when subtracting durations";
inline constexpr Str MUL_OVERFLOW = "overflow when multiplying duration by scalar";
inline constexpr Str DIV_BY_ZERO = "divide by zero error when dividing duration by scalar";

}  // namespace internal

constexpr Duration operator+(Duration a, internal::TrackedDuration b) {
    Option<Duration> r = a.checked_add(b.value);
    if (ZEPH_UNLIKELY(r.is_none())) option::expect_failed(internal::ADD_OVERFLOW, b.caller);
    return r.unwrap_unchecked();
}
constexpr Duration operator-(Duration a, internal::TrackedDuration b) {
    Option<Duration> r = a.checked_sub(b.value);
    if (ZEPH_UNLIKELY(r.is_none())) option::expect_failed(internal::SUB_OVERFLOW, b.caller);
    return r.unwrap_unchecked();
}
constexpr Duration operator*(Duration a, internal::TrackedFactor k) {
    Option<Duration> r = a.checked_mul(k.value);
    if (ZEPH_UNLIKELY(r.is_none())) option::expect_failed(internal::MUL_OVERFLOW, k.caller);
    return r.unwrap_unchecked();
}
constexpr Duration operator*(internal::TrackedFactor k, Duration a) {
    Option<Duration> r = a.checked_mul(k.value);
    if (ZEPH_UNLIKELY(r.is_none())) option::expect_failed(internal::MUL_OVERFLOW, k.caller);
    return r.unwrap_unchecked();
}
constexpr Duration operator/(Duration a, internal::TrackedFactor k) {
    Option<Duration> r = a.checked_div(k.value);
    if (ZEPH_UNLIKELY(r.is_none())) option::expect_failed(internal::DIV_BY_ZERO, k.caller);
    return r.unwrap_unchecked();
}

constexpr Duration& Duration::operator+=(internal::TrackedDuration rhs) { return *this = *this + rhs; }
constexpr Duration& Duration::operator-=(internal::TrackedDuration rhs) { return *this = *this - rhs; }
constexpr Duration& Duration::operator*=(internal::TrackedFactor k) { return *this = *this * k; }
constexpr Duration& Duration::operator/=(internal::TrackedFactor k) { return *this = *this / k; }

// The Debug rendering described at the top of this header.
ZEPH_EXPORT fmt::Result debug_duration(Duration d, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result display_from_float_secs_error(FromFloatSecsError e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_from_float_secs_error(FromFloatSecsError e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_from_float_secs_error_kind(FromFloatSecsErrorKind kind, fmt::Formatter& f);

}  // namespace core::time

template <> struct core::fmt::Debug<core::time::Duration> {
    static Result fmt(time::Duration d, Formatter& f) { return time::debug_duration(d, f); }
};
template <> struct core::fmt::Display<core::time::FromFloatSecsError> {
    static Result fmt(time::FromFloatSecsError e, Formatter& f) { return time::display_from_float_secs_error(e, f); }
};
template <> struct core::fmt::Debug<core::time::FromFloatSecsError> {
    static Result fmt(time::FromFloatSecsError e, Formatter& f) { return time::debug_from_float_secs_error(e, f); }
};
template <> struct core::fmt::Debug<core::time::FromFloatSecsErrorKind> {
    static Result fmt(time::FromFloatSecsErrorKind kind, Formatter& f) {
        return time::debug_from_float_secs_error_kind(kind, f);
    }
};
