// zeph::sync::Condvar: waiting, with a zeph::sync::Mutex held, until
// another thread signals that something changed.
//
//     constinit Mutex<bool> ready(false);
//     constinit Condvar changed;
//
//     auto guard = changed.wait_while(ready.lock().unwrap(), [](bool& r) { return !r; }).unwrap();
//     ...
//     *ready.lock().unwrap() = true;
//     changed.notify_one();
//
// A wait takes the guard (by move), unlocks the mutex while it sleeps and
// hands the guard back with the mutex locked again. Waits can return without
// a notification, so plain `wait` belongs in a loop over the condition;
// `wait_while` is that loop. `wait_timeout` returns the guard together with
// a WaitTimeoutResult whose `timed_out()` says whether the time ran out;
// Duration::MAX waits without a limit. Every wait reports poisoning like
// Mutex::lock: the guard comes back inside a PoisonError when the mutex is
// poisoned (a `wait_while` stops waiting at the first wake-up that finds it
// poisoned).
//
// The condition variable is one 32-bit futex word with no destructor; it
// may be used with different mutexes over its life. Notifying costs one
// increment and one system call, whether or not anyone waits.
//
// Debug: "Condvar { .. }"; WaitTimeoutResult's is "WaitTimeoutResult(true)".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/time/duration.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/sync/poison.hpp"
#include "zeph/sys/unix/locks/futex_condvar.hpp"
#include "zeph/time.hpp"

namespace zeph::sync {

// Whether a timed wait ended because its time ran out.
class WaitTimeoutResult {
public:
    explicit constexpr WaitTimeoutResult(bool timed_out) : timed_out_(timed_out) {}
    constexpr bool timed_out() const { return timed_out_; }

private:
    bool timed_out_;
};

// What a timed wait returns: the guard, locked again, and how the wait ended.
template <class T> struct WaitTimeout {
    MutexGuard<T> guard;
    WaitTimeoutResult result;
};

class Condvar {
public:
    constexpr Condvar() : inner_() {}
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    // Sleeps until notified (or spuriously woken).
    template <class T> LockResult<MutexGuard<T>> wait(MutexGuard<T> guard) const {
        inner_.wait(guard.lock_->inner_);
        const bool poisoned = guard.lock_->poison_.get();
        return poison::result(core::move(guard), poisoned);
    }

    // Sleeps while condition(value) holds; returns at once when it does not.
    template <class T, class P> LockResult<MutexGuard<T>> wait_while(MutexGuard<T> guard, P condition) const {
        while (condition(*guard)) {
            inner_.wait(guard.lock_->inner_);
            if (guard.lock_->poison_.get()) return core::Err(PoisonError<MutexGuard<T>>(core::move(guard)));
        }
        return core::Ok(core::move(guard));
    }

    // Sleeps until notified, spuriously woken, or `timeout` has passed.
    template <class T>
    LockResult<WaitTimeout<T>> wait_timeout(MutexGuard<T> guard, core::time::Duration timeout) const {
        const bool woken = inner_.wait_timeout(guard.lock_->inner_, timeout);
        const bool poisoned = guard.lock_->poison_.get();
        return poison::result(WaitTimeout<T>{core::move(guard), WaitTimeoutResult(!woken)}, poisoned);
    }

    // Sleeps while condition(value) holds, for at most `timeout` in all; timed
    // out only when the condition still held when the time ran out.
    template <class T, class P> LockResult<WaitTimeout<T>> wait_timeout_while(MutexGuard<T> guard,
                                                                              core::time::Duration timeout,
                                                                              P condition) const {
        const time::Instant start = time::Instant::now();
        for (;;) {
            if (!condition(*guard)) return core::Ok(WaitTimeout<T>{core::move(guard), WaitTimeoutResult(false)});
            const core::Option<core::time::Duration> left = timeout.checked_sub(start.elapsed());
            if (left.is_none()) return core::Ok(WaitTimeout<T>{core::move(guard), WaitTimeoutResult(true)});
            const bool woken = inner_.wait_timeout(guard.lock_->inner_, left.unwrap_unchecked());
            if (guard.lock_->poison_.get())
                return core::Err(
                    PoisonError<WaitTimeout<T>>(WaitTimeout<T>{core::move(guard), WaitTimeoutResult(!woken)}));
        }
    }

    // Wakes one waiting thread, if any.
    void notify_one() const { inner_.notify_one(); }
    // Wakes every waiting thread.
    void notify_all() const { inner_.notify_all(); }

private:
    mutable sys::unix_::locks::futex_condvar::Condvar inner_;
};

}  // namespace zeph::sync

template <> struct core::fmt::Debug<zeph::sync::Condvar> {
    static Result fmt(const zeph::sync::Condvar&, Formatter& f) {
        return f.debug_struct("Condvar").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::sync::WaitTimeoutResult> {
    static Result fmt(zeph::sync::WaitTimeoutResult r, Formatter& f) {
        return f.debug_tuple_field1_finish("WaitTimeoutResult", r.timed_out());
    }
};
