// zeph::sync::RwLock<T>: a value that many threads may read at once, or one
// thread may write, with poisoning.
//
//     constinit zeph::sync::RwLock<Config> config;
//     {
//         auto r = config.read().unwrap();    // shared: *r is const
//         use(r->name);
//     }
//     config.write().unwrap()->name = "new";  // exclusive, until the guard dies
//
// The lock is the library's futex reader-writer lock (two 32-bit words),
// then the poison flag, then the value. Writers are preferred: once a writer
// waits, new readers wait behind it, so a thread that read-locks twice while
// a writer waits deadlocks. `try_read` and `try_write` never wait.
//
// Poisoning: a write guard destroyed while its thread unwinds a panic that
// started after it locked poisons the lock. A read guard gives shared access
// only; it cannot leave the value half-changed and does not poison. Every
// lock operation reports a poisoned lock by returning its guard inside a
// PoisonError.
//
// As with Mutex, locking works through a const RwLock; `get_mut` and
// `into_inner` bypass the lock and need the only access. Guards can be moved
// but not copied, and must be destroyed on the thread that locked.
//
// Debug: "RwLock { data: 5, poisoned: false, .. }", with "<locked>" in
// place of the value while it is write-locked (or a writer waits).
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"
#include "zeph/sync/poison.hpp"
#include "zeph/sys/unix/locks/futex_rwlock.hpp"

namespace zeph::sync {

namespace internal {
using RawRwLock = sys::unix_::locks::futex_rwlock::RwLock;
}  // namespace internal

template <class T> class RwLock;

template <class T> class [[nodiscard]] RwLockReadGuard {
public:
    RwLockReadGuard(RwLockReadGuard&& other) : lock_(other.lock_) { other.lock_ = nullptr; }
    RwLockReadGuard(const RwLockReadGuard&) = delete;
    RwLockReadGuard& operator=(const RwLockReadGuard&) = delete;
    // Releases what this guard held, then takes over the other's access.
    RwLockReadGuard& operator=(RwLockReadGuard&& other) {
        if (this != &other) {
            release();
            lock_ = other.lock_;
            other.lock_ = nullptr;
        }
        return *this;
    }

    // Inline, so that the unlock's fast path costs no call.
    ZEPH_ALWAYS_INLINE ~RwLockReadGuard() { release(); }

    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    explicit RwLockReadGuard(const RwLock<T>& lock) : lock_(&lock) {}

    ZEPH_ALWAYS_INLINE void release() {
        if (lock_ != nullptr) lock_->inner_.read_unlock();
        lock_ = nullptr;
    }

    const RwLock<T>* lock_;
};

template <class T> class [[nodiscard]] RwLockWriteGuard {
public:
    RwLockWriteGuard(RwLockWriteGuard&& other) : lock_(other.lock_), poison_(other.poison_) { other.lock_ = nullptr; }
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(const RwLockWriteGuard&) = delete;
    // Releases what this guard held, then takes over the other's access.
    RwLockWriteGuard& operator=(RwLockWriteGuard&& other) {
        if (this != &other) {
            release();
            lock_ = other.lock_;
            poison_ = other.poison_;
            other.lock_ = nullptr;
        }
        return *this;
    }

    // Inline, so that the unlock's fast path costs no call.
    ZEPH_ALWAYS_INLINE ~RwLockWriteGuard() { release(); }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    explicit RwLockWriteGuard(const RwLock<T>& lock) : lock_(&lock), poison_(lock.poison_.guard()) {}

    ZEPH_ALWAYS_INLINE void release() {
        if (lock_ != nullptr) {
            lock_->poison_.done(poison_);
            lock_->inner_.write_unlock();
            lock_ = nullptr;
        }
    }

    const RwLock<T>* lock_;
    poison::Guard poison_;
};

template <class T> class RwLock {
public:
    constexpr RwLock() requires __is_constructible(T) : inner_(), poison_(), data_() {}
    constexpr explicit RwLock(T value) : inner_(), poison_(), data_(core::move(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // Waits for shared access.
    ZEPH_ALWAYS_INLINE LockResult<RwLockReadGuard<T>> read() const {
        inner_.read();
        return poison::result(RwLockReadGuard<T>(*this), poison_.get());
    }
    // Shared access only if it is available without waiting.
    ZEPH_ALWAYS_INLINE TryLockResult<RwLockReadGuard<T>> try_read() const {
        if (!inner_.try_read()) return core::Err(TryLockError<RwLockReadGuard<T>>::would_block());
        return poison::to_try(poison::result(RwLockReadGuard<T>(*this), poison_.get()));
    }

    // Waits for exclusive access.
    ZEPH_ALWAYS_INLINE LockResult<RwLockWriteGuard<T>> write() const {
        inner_.write();
        return write_result();
    }
    // Exclusive access only if nobody holds the lock.
    ZEPH_ALWAYS_INLINE TryLockResult<RwLockWriteGuard<T>> try_write() const {
        if (!inner_.try_write()) return core::Err(TryLockError<RwLockWriteGuard<T>>::would_block());
        return poison::to_try(write_result());
    }

    bool is_poisoned() const { return poison_.get(); }
    void clear_poison() const { poison_.clear(); }

    // Moves the value out; no other thread may use the lock meanwhile.
    LockResult<T> into_inner() && { return poison::result(core::move(data_), poison_.get()); }
    // The value without locking; no other thread may use the lock meanwhile.
    LockResult<T*> get_mut() { return poison::result(&data_, poison_.get()); }

private:
    friend class RwLockReadGuard<T>;
    friend class RwLockWriteGuard<T>;

    ZEPH_ALWAYS_INLINE LockResult<RwLockWriteGuard<T>> write_result() const {
        RwLockWriteGuard<T> guard(*this);
        return poison::result(core::move(guard), poison_.get());
    }

    mutable internal::RawRwLock inner_;
    poison::Flag poison_;
    mutable T data_;
};

}  // namespace zeph::sync

template <class T>
requires core::fmt::implements<core::fmt::Debug, T>
struct core::fmt::Debug<zeph::sync::RwLock<T>> {
    static Result fmt(const zeph::sync::RwLock<T>& l, Formatter& f) {
        return zeph::sync::poison::debug_lock(f, "RwLock", l,
                                              [](const zeph::sync::RwLock<T>& x) { return x.try_read(); });
    }
};

// A guard shows the value it guards.
template <class T>
requires core::fmt::implements<core::fmt::Debug, T>
struct core::fmt::Debug<zeph::sync::RwLockReadGuard<T>>
    : zeph::sync::poison::DebugGuard<zeph::sync::RwLockReadGuard<T>, T> {
};
template <class T>
requires core::fmt::implements<core::fmt::Debug, T>
struct core::fmt::Debug<zeph::sync::RwLockWriteGuard<T>>
    : zeph::sync::poison::DebugGuard<zeph::sync::RwLockWriteGuard<T>, T> {
};
