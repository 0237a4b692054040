#include "zeph/sys/unix/locks/futex_rwlock.hpp"

#include "core/panicking.hpp"
#include "zeph/sys/unix/futex.hpp"
#include "zeph/sys/unix/locks/spin.hpp"

namespace zeph::sys::unix_::locks::futex_rwlock {

namespace {

bool compare_exchange(u32* word, u32& expected, u32 desired, int success_order) {
    return __atomic_compare_exchange_n(word, &expected, desired, false, success_order, __ATOMIC_RELAXED);
}

// A reader spins only while a writer holds the lock and nobody waits yet;
// once someone waits, the reader must queue behind (or with) them.
u32 spin_read(const u32* state) {
    return internal::spin_while(state, [](u32 s) { return s == WRITE_LOCKED; });
}

// A writer spins while the lock is held and no other writer waits: a waiting
// writer would be woken before it anyway.
u32 spin_write(const u32* state) {
    return internal::spin_while(state, [](u32 s) { return !is_unlocked(s) && !has_writers_waiting(s); });
}

}  // namespace

void RwLock::read_contended() {
    u32 state = spin_read(&state_);
    for (;;) {
        if (is_read_lockable(state)) {
            if (compare_exchange(&state_, state, state + READ_LOCKED, __ATOMIC_ACQUIRE)) return;
            continue;
        }
        // One more reader would turn the count into the writer value.
        if (ZEPH_UNLIKELY(has_reached_max_readers(state)))
            core::panicking::panic("too many active read locks on RwLock");

        if (!has_readers_waiting(state)) {
            if (!compare_exchange(&state_, state, state | READERS_WAITING, __ATOMIC_RELAXED)) continue;
        }
        // The kernel sleeps only if the state is still what we marked; any
        // change (an unlock, the bit cleared) returns at once.
        futex::futex_wait(&state_, state | READERS_WAITING, core::None);
        state = spin_read(&state_);
    }
}

void RwLock::write_contended() {
    u32 state = spin_write(&state_);
    // After sleeping once, a writer cannot know whether other writers still
    // sleep, so it takes the lock with WRITERS_WAITING kept set: its unlock
    // then wakes the next writer (or, if none was asleep, the readers).
    u32 other_writers_waiting = 0;
    for (;;) {
        if (is_unlocked(state)) {
            if (compare_exchange(&state_, state, state | WRITE_LOCKED | other_writers_waiting, __ATOMIC_ACQUIRE))
                return;
            continue;
        }
        if (!has_writers_waiting(state)) {
            if (!compare_exchange(&state_, state, state | WRITERS_WAITING, __ATOMIC_RELAXED)) continue;
        }
        other_writers_waiting = WRITERS_WAITING;

        // Read the counter before re-checking the state: an unlock between
        // the two increments the counter, and the wait below returns at once.
        const u32 seq = __atomic_load_n(&writer_notify_, __ATOMIC_ACQUIRE);
        state = __atomic_load_n(&state_, __ATOMIC_RELAXED);
        if (is_unlocked(state) || !has_writers_waiting(state)) continue;

        futex::futex_wait(&writer_notify_, seq, core::None);
        state = spin_write(&state_);
    }
}

void RwLock::wake_writer_or_readers(u32 state) {
    if (ZEPH_UNLIKELY(!is_unlocked(state))) core::panicking::panic("assertion failed: is_unlocked(state)");

    // Only writers wait: wake one. If the bits changed meanwhile (a new
    // reader or writer set one), handle what is there now.
    if (state == WRITERS_WAITING) {
        if (compare_exchange(&state_, state, 0, __ATOMIC_RELAXED)) {
            wake_writer();
            return;
        }
    }

    // Both wait: the writer goes first and the readers keep their bit. When
    // no writer was actually asleep (it was still on its way to sleep and
    // will see the cleared bit), the readers are woken instead.
    if (state == (READERS_WAITING | WRITERS_WAITING)) {
        if (!compare_exchange(&state_, state, READERS_WAITING, __ATOMIC_RELAXED)) return;
        if (wake_writer()) return;
        state = READERS_WAITING;
    }

    if (state == READERS_WAITING) {
        if (compare_exchange(&state_, state, 0, __ATOMIC_RELAXED)) futex::futex_wake_all(&state_);
    }
}

bool RwLock::wake_writer() {
    __atomic_fetch_add(&writer_notify_, 1, __ATOMIC_RELEASE);
    return futex::futex_wake(&writer_notify_);
}

}  // namespace zeph::sys::unix_::locks::futex_rwlock
