// Reading the clocks: Instant::now and SystemTime::now against the raw
// clock_gettime call they wrap, and Instant::elapsed against a raw read and
// subtraction; the Debug rendering of a Duration against snprintf of the
// same number.
//
// Instant reads CLOCK_BOOTTIME; the raw CLOCK_MONOTONIC read is the usual
// baseline for a monotonic clock, the raw CLOCK_BOOTTIME read the exact one.
#include <stdio.h>
#include <time.h>

#include "bench/harness/bench.hpp"
#include "bench/harness/sinks.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/time.hpp"

using core::u64;
using core::usize;
using zeph::time::Duration;
using zeph::time::Instant;
using zeph::time::SystemTime;

namespace {

ZEPH_ALWAYS_INLINE ::timespec raw_now(::clockid_t clock) {
    ::timespec t;
    ::clock_gettime(clock, &t);
    return t;
}

using BufSink = zb::BufSink<64, zb::ShortCopy::memcpy>;

}  // namespace

int zeph_main() {
    zb::compare(
        "now, monotonic baseline", "Instant::now", [] { zb::do_not_optimize(Instant::now()); },
        "clock_gettime(MONOTONIC)", [] { zb::do_not_optimize(raw_now(CLOCK_MONOTONIC)); });
    zb::compare(
        "now, same clock", "Instant::now", [] { zb::do_not_optimize(Instant::now()); }, "clock_gettime(BOOTTIME)",
        [] { zb::do_not_optimize(raw_now(CLOCK_BOOTTIME)); });
    zb::compare(
        "wall clock", "SystemTime::now", [] { zb::do_not_optimize(SystemTime::now()); }, "clock_gettime(REALTIME)",
        [] { zb::do_not_optimize(raw_now(CLOCK_REALTIME)); });

    const Instant start = Instant::now();
    const ::timespec raw_start = raw_now(CLOCK_BOOTTIME);
    zb::compare(
        "elapsed", "Instant::elapsed", [&] { zb::do_not_optimize(start.elapsed()); }, "clock_gettime + subtract",
        [&] {
            const ::timespec t = raw_now(CLOCK_BOOTTIME);
            long sec = t.tv_sec - raw_start.tv_sec, nsec = t.tv_nsec - raw_start.tv_nsec;
            if (nsec < 0) nsec += 1000000000, --sec;
            zb::do_not_optimize(sec);
            zb::do_not_optimize(nsec);
        });

    // A typical measured interval, rendered with three decimals.
    const Duration interval = Duration::new_(0, 12'345'678);
    BufSink sink;
    zb::compare(
        "Duration {:.3?}", "zeph",
        [&] {
            sink.len = 0;
            zb::do_not_optimize(core::fmt::write<"{:.3?}">(sink, interval));
            zb::do_not_optimize(sink.buf[0]);
        },
        "snprintf %.3fms",
        [&] {
            zb::do_not_optimize(::snprintf(sink.buf, sizeof sink.buf, "%.3fms", 12.345678));
            zb::do_not_optimize(sink.buf[0]);
        });
    return 0;
}
