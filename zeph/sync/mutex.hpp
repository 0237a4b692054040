// zeph::sync::Mutex<T>: a value that one thread at a time may use, with
// poisoning.
//
//     constinit zeph::sync::Mutex<u64> hits(0);     // constant-initialized
//     {
//         auto guard = hits.lock().unwrap();         // panics if poisoned
//         *guard += 1;
//     }                                              // unlocked here
//
//     auto r = hits.try_lock();                      // never waits
//     if (r.is_err() && r.unwrap_err_unchecked().is_would_block()) ...
//
// The lock is the library's futex mutex (one 32-bit word), followed by the
// poison flag and the value; no allocation, no destructor work, and lock and
// unlock are one atomic instruction each when uncontended. A MutexGuard is
// the held lock: dereference it for the value; its destructor unlocks. It
// can be moved (a moved-from guard holds nothing) but not copied, and must
// be destroyed on the thread that locked. Not reentrant: locking twice on
// one thread deadlocks.
//
// Locking is an operation of a shared Mutex, so `lock` and `try_lock` are
// const: a `const Mutex&` is as usable as a `Mutex&`. `get_mut` and
// `into_inner` bypass the lock and need the caller to have the only access.
//
// Poisoning (zeph/sync/poison.hpp): a guard destroyed while its thread
// unwinds a panic that started after it locked sets the flag; `lock` and
// `try_lock` then return the guard inside a PoisonError.
//
// Debug: "Mutex { data: 5, poisoned: false, .. }", with "<locked>" in place
// of the value when the lock cannot be taken at once.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"
#include "zeph/sync/poison.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"

namespace zeph::sync {

namespace internal {
using RawMutex = sys::unix_::locks::futex_mutex::Mutex;
}  // namespace internal

template <class T> class Mutex;
class Condvar;

template <class T> class [[nodiscard]] MutexGuard {
public:
    MutexGuard(MutexGuard&& other) : lock_(other.lock_), poison_(other.poison_) { other.lock_ = nullptr; }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    // Unlocks what this guard held, then takes over the other's lock: the
    // loop `g = cv.wait_timeout(move(g), d)...` reassigns its guard.
    MutexGuard& operator=(MutexGuard&& other) {
        if (this != &other) {
            release();
            lock_ = other.lock_;
            poison_ = other.poison_;
            other.lock_ = nullptr;
        }
        return *this;
    }

    // Inline, so that the unlock's fast path costs no call.
    ZEPH_ALWAYS_INLINE ~MutexGuard() { release(); }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class Mutex<T>;
    friend class Condvar;

    // Called with the lock just taken.
    explicit MutexGuard(const Mutex<T>& lock) : lock_(&lock), poison_(lock.poison_.guard()) {}

    ZEPH_ALWAYS_INLINE void release() {
        if (lock_ != nullptr) {
            lock_->poison_.done(poison_);
            lock_->inner_.unlock();
            lock_ = nullptr;
        }
    }

    const Mutex<T>* lock_;
    poison::Guard poison_;
};

template <class T> class Mutex {
public:
    constexpr Mutex() requires __is_constructible(T) : inner_(), poison_(), data_() {}
    constexpr explicit Mutex(T value) : inner_(), poison_(), data_(core::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits for the lock. Err holds the guard as well when poisoned.
    ZEPH_ALWAYS_INLINE LockResult<MutexGuard<T>> lock() const {
        inner_.lock();
        return guard_result();
    }

    // Takes the lock only if it is free: WouldBlock otherwise, Poisoned
    // (with the guard) when it was free but poisoned.
    ZEPH_ALWAYS_INLINE TryLockResult<MutexGuard<T>> try_lock() const {
        if (!inner_.try_lock()) return core::Err(TryLockError<MutexGuard<T>>::would_block());
        return poison::to_try(guard_result());
    }

    bool is_poisoned() const { return poison_.get(); }
    // Declares the value repaired.
    void clear_poison() const { poison_.clear(); }

    // Moves the value out, reporting the poison state; the Mutex keeps a
    // moved-from value. No other thread may use the Mutex meanwhile.
    LockResult<T> into_inner() && { return poison::result(core::move(data_), poison_.get()); }

    // The value without locking. No other thread may use the Mutex meanwhile.
    LockResult<T*> get_mut() { return poison::result(&data_, poison_.get()); }

private:
    friend class MutexGuard<T>;
    friend class Condvar;

    ZEPH_ALWAYS_INLINE LockResult<MutexGuard<T>> guard_result() const {
        MutexGuard<T> guard(*this);
        return poison::result(core::move(guard), poison_.get());
    }

    mutable internal::RawMutex inner_;
    poison::Flag poison_;
    mutable T data_;
};

}  // namespace zeph::sync

template <class T>
requires core::fmt::implements<core::fmt::Debug, T>
struct core::fmt::Debug<zeph::sync::Mutex<T>> {
    static Result fmt(const zeph::sync::Mutex<T>& m, Formatter& f) {
        return zeph::sync::poison::debug_lock(f, "Mutex", m,
                                              [](const zeph::sync::Mutex<T>& l) { return l.try_lock(); });
    }
};

// A guard shows the value it guards.
template <class T>
requires core::fmt::implements<core::fmt::Debug, T>
struct core::fmt::Debug<zeph::sync::MutexGuard<T>> : zeph::sync::poison::DebugGuard<zeph::sync::MutexGuard<T>, T> {
};
template <class T>
requires core::fmt::implements<core::fmt::Display, T>
struct core::fmt::Display<zeph::sync::MutexGuard<T>> : zeph::sync::poison::DisplayGuard<zeph::sync::MutexGuard<T>, T> {
};
