// The bounded spin of the locks' contended paths, before they sleep.
#pragma once

#include "core/base.hpp"

namespace zeph::sys::unix_::locks::internal {

// Rounds of spinning before a contended path goes to sleep. A round is one
// load and a pause hint, about 25 ns on current x86-64 cores, so ten rounds
// cover a hand-off of the lock between cores (which a thread that sleeps at
// once pays for with a wake-up: a mutex-and-condvar hand-off measured ten
// times slower without spinning) and little more. Under steady contention
// each further round only delays the sleep that lets the holder run on: on
// many cores the throughput of 2, 4 and 8 contending threads fell with every
// bound above ten measured (30, 60, 100); pinned to two cores the bound made
// no measurable difference.
inline constexpr int SPIN_ROUNDS = 10;

// Reloads *word (relaxed) while keep_spinning(value) holds, at most
// SPIN_ROUNDS times with a pause hint between loads, and returns the last
// value seen. Only loads: the cache line stays shared among the spinners and
// the lock holder's release is not slowed down.
template <class Pred> ZEPH_ALWAYS_INLINE core::u32 spin_while(const core::u32* word, Pred keep_spinning) {
    int rounds = SPIN_ROUNDS;
    for (;;) {
        const core::u32 value = __atomic_load_n(word, __ATOMIC_RELAXED);
        if (!keep_spinning(value) || rounds == 0) return value;
        __builtin_ia32_pause();
        --rounds;
    }
}

}  // namespace zeph::sys::unix_::locks::internal
