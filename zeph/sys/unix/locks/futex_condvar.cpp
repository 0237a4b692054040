#include "zeph/sys/unix/locks/futex_condvar.hpp"

#include "zeph/sys/unix/futex.hpp"

namespace zeph::sys::unix_::locks::futex_condvar {

// The increments need no ordering of their own: the waiter's sleep is
// decided by the kernel's compare on the word, and the data the waiter acts
// on is published through the mutex.
void Condvar::notify_one() {
    __atomic_fetch_add(&futex_, 1, __ATOMIC_RELAXED);
    (void)futex::futex_wake(&futex_);
}

void Condvar::notify_all() {
    __atomic_fetch_add(&futex_, 1, __ATOMIC_RELAXED);
    futex::futex_wake_all(&futex_);
}

void Condvar::wait(Mutex& mutex) { (void)wait_optional_timeout(mutex, core::None); }

bool Condvar::wait_timeout(Mutex& mutex, core::time::Duration timeout) { return wait_optional_timeout(mutex, timeout); }

bool Condvar::wait_optional_timeout(Mutex& mutex, core::Option<core::time::Duration> timeout) {
    // Read before unlocking (the unlock's release keeps the load before it):
    // a notification after the unlock has moved the word past `seq`, and the
    // kernel then refuses to sleep.
    const u32 seq = __atomic_load_n(&futex_, __ATOMIC_RELAXED);
    mutex.unlock();
    const bool woken = futex::futex_wait(&futex_, seq, timeout);
    mutex.lock();
    return woken;
}

}  // namespace zeph::sys::unix_::locks::futex_condvar
