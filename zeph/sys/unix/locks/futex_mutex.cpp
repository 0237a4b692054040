#include "zeph/sys/unix/locks/futex_mutex.hpp"

#include "zeph/sys/unix/futex.hpp"
#include "zeph/sys/unix/locks/spin.hpp"

namespace zeph::sys::unix_::locks::futex_mutex {

namespace {

constexpr u32 UNLOCKED = 0;
constexpr u32 LOCKED = 1;
constexpr u32 CONTENDED = 2;

// Spins while the lock is held by a thread that nobody waits for: it may be
// released in a moment. Stops at once on UNLOCKED, and on CONTENDED, where
// others already sleep and spinning would only race with them.
u32 spin(const u32* futex) {
    return internal::spin_while(futex, [](u32 state) { return state == LOCKED; });
}

}  // namespace

void Mutex::lock_contended() {
    u32 state = spin(&futex_);

    // Free after the spin: take it without marking contention, as the fast
    // path would.
    if (state == UNLOCKED) {
        if (__atomic_compare_exchange_n(&futex_, &state, LOCKED, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
    }

    for (;;) {
        // Marking the word CONTENDED and taking the lock are one swap: if the
        // old value was UNLOCKED the lock is ours (in the contended state,
        // since others may still sleep), otherwise our unlocker will wake us.
        if (state != CONTENDED && __atomic_exchange_n(&futex_, CONTENDED, __ATOMIC_ACQUIRE) == UNLOCKED) return;
        futex::futex_wait(&futex_, CONTENDED, core::None);
        state = spin(&futex_);
    }
}

void Mutex::wake() { (void)futex::futex_wake(&futex_); }

}  // namespace zeph::sys::unix_::locks::futex_mutex
