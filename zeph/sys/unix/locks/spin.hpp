// The bounded spin of the locks' contended paths, before they sleep.
#pragma once

#include "core/base.hpp"

namespace zeph::sys::unix::locks::internal {

// Rounds of spinning before a contended path goes to sleep: long enough to
// outlast a short critical section on another core, short enough (about a
// microsecond) that a thread waiting for a long one sleeps soon.
inline constexpr int SPIN_ROUNDS = 100;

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

}  // namespace zeph::sys::unix::locks::internal
