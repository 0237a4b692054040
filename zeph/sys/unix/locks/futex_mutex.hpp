// The library's internal exclusive lock: one 32-bit futex word, no owner, no
// poisoning (the public zeph Mutex adds those). It is constant-initialized,
// needs no destructor and holds nothing that depends on its address, so it
// may be relocated while unlocked.
//
//     constinit Mutex lock;        // all-zero: unlocked
//     lock.lock();  ...  lock.unlock();
//
// Not reentrant: a thread that locks it twice deadlocks. Unlocking from a
// thread other than the locker is not detected.
//
// The futex word:
//
// | value | state                                         |
// |-------|-----------------------------------------------|
// | 0     | unlocked                                      |
// | 1     | locked, no other thread waits                 |
// | 2     | locked, other threads may be waiting          |
//
// | transition | by                                                          |
// |------------|-------------------------------------------------------------|
// | 0 → 1      | lock (compare-exchange), or a contended lock finding it free |
// | 1 → 2      | a contended lock about to sleep (swap)                      |
// | 0 → 2      | a lock taken by a thread that has been waiting (swap)        |
// | 1 → 0      | unlock, no system call                                      |
// | 2 → 0      | unlock, then one sleeper is woken                           |
//
// A thread that takes the lock from the waiting loop leaves the word at 2
// (it cannot know whether others still sleep), so its unlock wakes one
// thread even if none remains: a spurious wake-up at worst, never a lost one.
//
// While the process has one thread, lock and unlock make the same
// transitions with a plain load and store instead of an atomic instruction
// (zeph/sys/unix/single_thread.hpp): nothing can contend, and a thread
// started later sees the word through its creation. The word is therefore
// not meant for memory shared with another process.
#pragma once

#include "core/base.hpp"
#include "zeph/sys/unix/single_thread.hpp"

namespace zeph::sys::unix_::locks::futex_mutex {

using core::u32;

class Mutex {
public:
    constexpr Mutex() : futex_(0) {}
    // Not copyable, so that a lock is never duplicated by accident; moving
    // relocates the word and is allowed only while it is unlocked.
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    Mutex(Mutex&&) = default;
    Mutex& operator=(Mutex&&) = default;

    // Uncontended: one compare-exchange (a load and a store while the
    // thread is alone), no system call.
    ZEPH_ALWAYS_INLINE void lock() {
        if (single_thread::is_only_thread() && __atomic_load_n(&futex_, __ATOMIC_ACQUIRE) == 0) {
            __atomic_store_n(&futex_, 1, __ATOMIC_RELAXED);
            return;
        }
        u32 expected = 0;
        if (!__atomic_compare_exchange_n(&futex_, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            lock_contended();
    }

    // Takes the lock only if it is free; never sleeps.
    ZEPH_ALWAYS_INLINE bool try_lock() {
        if (single_thread::is_only_thread()) {
            if (__atomic_load_n(&futex_, __ATOMIC_ACQUIRE) != 0) return false;
            __atomic_store_n(&futex_, 1, __ATOMIC_RELAXED);
            return true;
        }
        u32 expected = 0;
        return __atomic_compare_exchange_n(&futex_, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    }

    // One swap (a load and a store while the thread is alone); a system call
    // only when threads may be waiting.
    ZEPH_ALWAYS_INLINE void unlock() {
        if (single_thread::is_only_thread() && __atomic_load_n(&futex_, __ATOMIC_RELAXED) == 1) {
            __atomic_store_n(&futex_, 0, __ATOMIC_RELEASE);
            return;
        }
        if (__atomic_exchange_n(&futex_, 0, __ATOMIC_RELEASE) == 2) wake();
    }

    // The slow paths, out of line so that every call site stays small.
    ZEPH_EXPORT ZEPH_NOINLINE void lock_contended();
    ZEPH_EXPORT ZEPH_NOINLINE void wake();

private:
    u32 futex_;
};

}  // namespace zeph::sys::unix_::locks::futex_mutex
