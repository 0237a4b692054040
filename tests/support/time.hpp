// Clocks and waits for tests that involve time or other threads.
//
//     const u64 start = zt_support::now_ns();
//     zt_support::sleep_ms(20);                               // the whole time, across signals
//     CHECK(zt_support::eventually([&] { return woken; }));   // polls for up to ten seconds
//
// Prefer `eventually` on an observable state to a fixed sleep: a sleep that
// is long enough on an idle machine is too short under valgrind on two cores.
#pragma once

#include <time.h>

#include "core/base.hpp"

namespace zt_support {

// The monotonic clock, in nanoseconds.
inline core::u64 now_ns() {
    ::timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<core::u64>(t.tv_sec) * 1'000'000'000 + static_cast<core::u64>(t.tv_nsec);
}

// Sleeps `ms` milliseconds, resuming after interruptions.
inline void sleep_ms(long ms) {
    ::timespec t{ms / 1000, (ms % 1000) * 1'000'000};
    while (::nanosleep(&t, &t) != 0) {
    }
}

// The nanoseconds that `body()` took.
template <class F> core::u64 elapsed_ns(F&& body) {
    const core::u64 start = now_ns();
    body();
    return now_ns() - start;
}

// Polls `done()` every 100 µs for up to ten seconds; false if it never held.
template <class P> bool eventually(P&& done) {
    const core::u64 give_up = now_ns() + 10'000'000'000;
    while (!done()) {
        if (now_ns() > give_up) return false;
        ::timespec t{0, 100'000};
        ::nanosleep(&t, nullptr);
    }
    return true;
}

}  // namespace zt_support
