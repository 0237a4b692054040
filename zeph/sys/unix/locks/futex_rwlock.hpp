// The library's internal reader-writer lock: two 32-bit futex words, no
// owner, no poisoning (the public zeph RwLock adds those). Constant-
// initialized, no destructor, nothing that depends on its address.
//
//     constinit RwLock lock;
//     lock.read();  ...  lock.read_unlock();     // shared
//     lock.write(); ...  lock.write_unlock();    // exclusive
//
// Writers are preferred: once a writer waits, new readers wait too, even
// while the lock is only read-locked, and an unlock wakes one writer before
// any reader. Readers are woken all at once. A thread that read-locks twice
// while a writer waits deadlocks; so does a write lock taken twice.
//
// `state` packs a count and two waiting bits:
//
// | bits   | name            | meaning                                            |
// |--------|-----------------|----------------------------------------------------|
// | 0–29   | count (MASK)    | 0 unlocked; 1 … 0x3FFF FFFE that many readers;     |
// |        |                 | 0x3FFF FFFF (WRITE_LOCKED) one writer              |
// | 30     | READERS_WAITING | readers sleep on `state`                           |
// | 31     | WRITERS_WAITING | writers sleep on `writer_notify`                   |
//
// | transition                                   | by                                       |
// |----------------------------------------------|------------------------------------------|
// | count n → n + 1, no waiting bit set          | read (a read-lockable state only)        |
// | count n → n − 1                              | read_unlock; the last reader wakes a      |
// |                                              | waiting writer                           |
// | count 0 → WRITE_LOCKED                       | write; a writer that has slept also sets |
// |                                              | WRITERS_WAITING (others may still sleep) |
// | count WRITE_LOCKED → 0                       | write_unlock; wakes when a bit is set    |
// | set READERS_WAITING / WRITERS_WAITING        | a reader / writer about to sleep         |
// | WRITERS_WAITING (alone) → 0                  | wake: one writer                         |
// | both bits → READERS_WAITING                  | wake: one writer; if none was asleep,    |
// |                                              | then on to the next row                  |
// | READERS_WAITING → 0                          | wake: all readers                        |
//
// The waiting bits are cleared only by the wake step, on an unlocked count.
// `writer_notify` is a wrapping counter, incremented before every writer
// wake-up: a writer that read it before sleeping cannot miss the wake-up.
//
// While the process has one thread, the uncontended locks and every unlock
// make their transitions with a plain load and store instead of an atomic
// instruction (zeph/sys/unix/single_thread.hpp), as the mutex does.
#pragma once

#include "core/base.hpp"
#include "zeph/sys/unix/single_thread.hpp"

namespace zeph::sys::unix_::locks::futex_rwlock {

using core::u32;

inline constexpr u32 READ_LOCKED = 1;
inline constexpr u32 MASK = (u32{1} << 30) - 1;
inline constexpr u32 WRITE_LOCKED = MASK;
inline constexpr u32 MAX_READERS = MASK - 1;
inline constexpr u32 READERS_WAITING = u32{1} << 30;
inline constexpr u32 WRITERS_WAITING = u32{1} << 31;

constexpr bool is_unlocked(u32 state) { return (state & MASK) == 0; }
constexpr bool is_write_locked(u32 state) { return (state & MASK) == WRITE_LOCKED; }
constexpr bool has_readers_waiting(u32 state) { return (state & READERS_WAITING) != 0; }
constexpr bool has_writers_waiting(u32 state) { return (state & WRITERS_WAITING) != 0; }
constexpr bool has_reached_max_readers(u32 state) { return (state & MASK) == MAX_READERS; }
// A new reader never overtakes a waiting writer, nor waiting readers.
constexpr bool is_read_lockable(u32 state) {
    return (state & MASK) < MAX_READERS && !has_readers_waiting(state) && !has_writers_waiting(state);
}

class RwLock {
public:
    constexpr RwLock() : state_(0), writer_notify_(0) {}
    // Not copyable, so that a lock is never duplicated by accident; moving
    // relocates the words and is allowed only while it is unlocked.
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;
    RwLock(RwLock&&) = default;
    RwLock& operator=(RwLock&&) = default;

    // Uncontended: one load and one compare-exchange, no system call.
    ZEPH_ALWAYS_INLINE void read() {
        if (single_thread::is_only_thread()) {
            const u32 state = __atomic_load_n(&state_, __ATOMIC_ACQUIRE);
            if (ZEPH_LIKELY(is_read_lockable(state)))
                return __atomic_store_n(&state_, state + READ_LOCKED, __ATOMIC_RELAXED);
        }
        u32 state = __atomic_load_n(&state_, __ATOMIC_RELAXED);
        if (!is_read_lockable(state) || !__atomic_compare_exchange_n(&state_, &state, state + READ_LOCKED, true,
                                                                     __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            read_contended();
    }

    // Takes a read lock only when `read` would get it without waiting.
    ZEPH_ALWAYS_INLINE bool try_read() {
        u32 state = __atomic_load_n(&state_, __ATOMIC_RELAXED);
        while (is_read_lockable(state)) {
            if (__atomic_compare_exchange_n(&state_, &state, state + READ_LOCKED, true, __ATOMIC_ACQUIRE,
                                            __ATOMIC_RELAXED))
                return true;
        }
        return false;
    }

    ZEPH_ALWAYS_INLINE void read_unlock() {
        const u32 state = release(READ_LOCKED);
        // Readers wait on a read-locked lock only behind a waiting writer, so
        // the last reader out has only a writer to wake.
        if ((state & ~READERS_WAITING) == WRITERS_WAITING) wake_writer_or_readers(state);
    }

    ZEPH_ALWAYS_INLINE void write() {
        if (single_thread::is_only_thread() && __atomic_load_n(&state_, __ATOMIC_ACQUIRE) == 0)
            return __atomic_store_n(&state_, WRITE_LOCKED, __ATOMIC_RELAXED);
        u32 expected = 0;
        if (!__atomic_compare_exchange_n(&state_, &expected, WRITE_LOCKED, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            write_contended();
    }

    // Takes the write lock only when the count is zero; keeps the waiting bits.
    ZEPH_ALWAYS_INLINE bool try_write() {
        u32 state = __atomic_load_n(&state_, __ATOMIC_RELAXED);
        while (is_unlocked(state)) {
            if (__atomic_compare_exchange_n(&state_, &state, state | WRITE_LOCKED, true, __ATOMIC_ACQUIRE,
                                            __ATOMIC_RELAXED))
                return true;
        }
        return false;
    }

    ZEPH_ALWAYS_INLINE void write_unlock() {
        const u32 state = release(WRITE_LOCKED);
        if (has_readers_waiting(state) || has_writers_waiting(state)) wake_writer_or_readers(state);
    }

    // The slow paths, out of line so that every call site stays small.
    ZEPH_EXPORT ZEPH_NOINLINE void read_contended();
    ZEPH_EXPORT ZEPH_NOINLINE void write_contended();
    // Clears waiting bits of an unlocked `state` and wakes whom they name:
    // one writer first, else all readers.
    ZEPH_EXPORT ZEPH_NOINLINE void wake_writer_or_readers(u32 state);

private:
    // Takes `held` off the state and returns the new state: a plain load and
    // store while the thread is alone, else one atomic subtraction.
    ZEPH_ALWAYS_INLINE u32 release(u32 held) {
        if (single_thread::is_only_thread()) {
            const u32 state = __atomic_load_n(&state_, __ATOMIC_RELAXED) - held;
            __atomic_store_n(&state_, state, __ATOMIC_RELEASE);
            return state;
        }
        return __atomic_sub_fetch(&state_, held, __ATOMIC_RELEASE);
    }

    // One writer, woken through writer_notify; true when one was asleep.
    bool wake_writer();

    u32 state_;
    u32 writer_notify_;
};

}  // namespace zeph::sys::unix_::locks::futex_rwlock
