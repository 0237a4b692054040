/*
 * Reads the two clocks and does their checked arithmetic, with both types wrapping a Timespec that
 * does the actual work. Differences come back as a result whose error side holds the distance the
 * other way; Instant discards that distance, while SystemTime passes it on inside its error. The
 * debug and display functions at the end serve the formatter traits declared in the header.
 */
#include "zeph/time.hpp"

#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"

namespace zeph::time {

using sys::unix_::time::Timespec;

// ------------------------------------------------------------------ Instant

Instant Instant::now() { return Instant(Timespec::now(CLOCK_BOOTTIME)); }

// With self at 3s and earlier at 5s the checked form gives None, so the answer is zero, not a
// negative or wrapped duration.
Duration Instant::duration_since(Instant earlier) const {
    return checked_duration_since(earlier).unwrap_or(Duration::ZERO);
}

Option<Duration> Instant::checked_duration_since(Instant earlier) const { return t_.sub_timespec(earlier.t_).ok(); }

Duration Instant::elapsed() const { return now().duration_since(*this); }

// The map runs only when the addition fits, so an overflow stays None; the panicking operators
// rely on that.
Option<Instant> Instant::checked_add(Duration d) const { return t_.checked_add_duration(d).map(&Instant::from_inner); }

Option<Instant> Instant::checked_sub(Duration d) const { return t_.checked_sub_duration(d).map(&Instant::from_inner); }

// ------------------------------------------------------------------ SystemTime

SystemTime SystemTime::now() { return SystemTime(Timespec::now(CLOCK_REALTIME)); }

core::Result<Duration, SystemTimeError> SystemTime::duration_since(SystemTime earlier) const {
    // Both sides are non-negative durations: 12s minus 10s is Ok(2s), 10s minus 12s is Err(2s).
    // Only the side tells which time was later.
    core::Result<Duration, Duration> r = t_.sub_timespec(earlier.t_);
    if (r.is_err()) return core::Err(SystemTimeError(r.unwrap_err_unchecked()));
    return core::Ok(r.unwrap_unchecked());
}

// The fresh reading is the first operand, so an error means self is still ahead of the wall clock,
// for example after the clock was set back.
core::Result<Duration, SystemTimeError> SystemTime::elapsed() const { return now().duration_since(*this); }

Option<SystemTime> SystemTime::checked_add(Duration d) const {
    return t_.checked_add_duration(d).map(&SystemTime::from_inner);
}

Option<SystemTime> SystemTime::checked_sub(Duration d) const {
    return t_.checked_sub_duration(d).map(&SystemTime::from_inner);
}

// ------------------------------------------------------------------ formatting

core::fmt::Result debug_instant(Instant t, core::fmt::Formatter& f) {
    const Timespec inner = t.into_inner();
    const core::i64 sec = inner.tv_sec(), nsec = inner.tv_nsec();
    return f.debug_struct_field2_finish("Instant", "tv_sec", sec, "tv_nsec", nsec);
}

core::fmt::Result debug_system_time(SystemTime t, core::fmt::Formatter& f) {
    const Timespec inner = t.into_inner();
    const core::i64 sec = inner.tv_sec(), nsec = inner.tv_nsec();
    return f.debug_struct_field2_finish("SystemTime", "tv_sec", sec, "tv_nsec", nsec);
}

core::fmt::Result debug_system_time_error(SystemTimeError e, core::fmt::Formatter& f) {
    const Duration d = e.duration();
    return f.debug_tuple_field1_finish("SystemTimeError", d);
}

// The text is fixed: the error's duration is left out here and appears only in the Debug form.
core::fmt::Result display_system_time_error(SystemTimeError, core::fmt::Formatter& f) {
    return f.write_fmt(core::fmt::format_args<"second time provided was later than self">());
}

}  // namespace zeph::time
