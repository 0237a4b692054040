// The library's internal condition variable: one 32-bit futex word, used
// with the internal Mutex. Constant-initialized, no destructor; it may be
// used with different mutexes over its life.
//
//     m.lock();
//     while (!ready) cv.wait(m);          // unlocks m while asleep
//     m.unlock();
//     ...
//     m.lock(); ready = true; m.unlock();
//     cv.notify_one();
//
// A wait may return without a notification (spuriously), so callers wait in
// a loop on their own condition. The caller must hold the mutex; it holds it
// again when the wait returns, also after a time-out.
//
// The word is a wrapping sequence number:
//
// | transition | by                                                        |
// |------------|-----------------------------------------------------------|
// | n → n + 1  | notify_one (then wakes one sleeper), notify_all (all)     |
//
// A waiter reads n before it unlocks the mutex and sleeps only while the word
// is still n, so a notification sent between its unlock and its sleep is
// never lost.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/time/duration.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"

namespace zeph::sys::unix_::locks::futex_condvar {

using core::u32;
using futex_mutex::Mutex;

class Condvar {
public:
    constexpr Condvar() : futex_(0) {}
    // Not copyable, so that it is never duplicated by accident; moving
    // relocates the word and is allowed only while nobody waits on it.
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;
    Condvar(Condvar&&) = default;
    Condvar& operator=(Condvar&&) = default;

    // Each is one increment and one system call.
    ZEPH_EXPORT void notify_one();
    ZEPH_EXPORT void notify_all();

    // Unlocks `mutex`, sleeps until notified (or spuriously), locks it again.
    ZEPH_EXPORT void wait(Mutex& mutex);
    // The same, for at most `timeout`: false when it passed without a
    // wake-up, true otherwise. Duration::MAX waits without a limit.
    ZEPH_EXPORT bool wait_timeout(Mutex& mutex, core::time::Duration timeout);

private:
    bool wait_optional_timeout(Mutex& mutex, core::Option<core::time::Duration> timeout);

    u32 futex_;
};

}  // namespace zeph::sys::unix_::locks::futex_condvar
