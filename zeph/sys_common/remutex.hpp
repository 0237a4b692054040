// zeph::sys_common::remutex::ReentrantMutex<T>: a lock that the thread
// holding it may take again, for a value shared between nested calls of one
// thread (the standard output streams: a print inside a Display form that is
// itself being printed).
//
//     constinit ReentrantMutex<Stream> out(Stream{});
//     auto outer = out.lock();
//     auto inner = out.lock();        // same thread: no wait, count 2
//     inner->flush();                 // shared access only
//
// The guards give const access only: two guards of one thread may be alive
// at once, so the value must take care of its own interior changes. The lock
// is released when the outermost guard is destroyed. `try_lock` never waits
// (not even briefly): the exit clean-up of the standard streams uses it.
// Guards can be moved but not copied, and must be destroyed on the thread
// that locked. No poisoning.
//
// Fields, in this order: `owner` (the identity of the owning thread, 0 when
// unowned), the value, the futex mutex, `lock_count`. A thread's identity is
// its thread pointer: unique among live threads and never 0. Only the owner
// finds its own identity in `owner`, so relaxed loads and stores suffice:
// any other thread reads some other value and goes to the futex lock, which
// orders everything else.
//
// More than 2^32 - 1 nested locks panic with "lock count overflow in
// reentrant mutex".
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"

namespace zeph::sys_common::remutex {

using core::u32;
using core::usize;

// The calling thread's identity, never 0: its thread pointer, which the
// x86-64 TLS ABI keeps at %fs:0 (the thread control block points to
// itself). Each live thread has its own; reading it is one load, where the
// address of a thread-local variable of a shared library costs a call.
ZEPH_ALWAYS_INLINE usize current_thread_unique_ptr() {
    usize self;
    __asm__("mov %%fs:0, %0" : "=r"(self));
    return self;
}

// The failure of a nested lock beyond the count's range.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void lock_count_overflow();

template <class T> class ReentrantMutex;

template <class T> class [[nodiscard]] ReentrantMutexGuard {
public:
    ReentrantMutexGuard(ReentrantMutexGuard&& other) : lock_(other.lock_) { other.lock_ = nullptr; }
    ReentrantMutexGuard(const ReentrantMutexGuard&) = delete;
    ReentrantMutexGuard& operator=(const ReentrantMutexGuard&) = delete;
    ReentrantMutexGuard& operator=(ReentrantMutexGuard&&) = delete;

    // Inline, so that the unlock's fast path costs no call.
    ZEPH_ALWAYS_INLINE ~ReentrantMutexGuard() {
        if (lock_ != nullptr) lock_->unlock();
    }

    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class ReentrantMutex<T>;
    explicit ReentrantMutexGuard(const ReentrantMutex<T>& lock) : lock_(&lock) {}

    const ReentrantMutex<T>* lock_;
};

template <class T> class ReentrantMutex {
public:
    constexpr ReentrantMutex() requires __is_constructible(T) : owner_(0), data_(), mutex_(), lock_count_(0) {}
    constexpr explicit ReentrantMutex(T value) : owner_(0), data_(core::move(value)), mutex_(), lock_count_(0) {}
    ReentrantMutex(const ReentrantMutex&) = delete;
    ReentrantMutex& operator=(const ReentrantMutex&) = delete;

    // Waits unless this thread holds the lock already.
    ReentrantMutexGuard<T> lock() const {
        const usize me = current_thread_unique_ptr();
        if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) == me) {
            increment_lock_count();
        } else {
            mutex_.lock();
            __atomic_store_n(&owner_, me, __ATOMIC_RELAXED);
            lock_count_ = 1;
        }
        return ReentrantMutexGuard<T>(*this);
    }

    // The lock if this thread holds it already or it is free; None at once
    // otherwise.
    core::Option<ReentrantMutexGuard<T>> try_lock() const {
        const usize me = current_thread_unique_ptr();
        if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) == me) {
            increment_lock_count();
        } else if (mutex_.try_lock()) {
            __atomic_store_n(&owner_, me, __ATOMIC_RELAXED);
            lock_count_ = 1;
        } else {
            return core::None;
        }
        return core::Option<ReentrantMutexGuard<T>>(ReentrantMutexGuard<T>(*this));
    }

private:
    friend class ReentrantMutexGuard<T>;

    void increment_lock_count() const {
        if (ZEPH_UNLIKELY(__builtin_add_overflow(lock_count_, 1u, &lock_count_))) {
            lock_count_ = ~u32{0};
            lock_count_overflow();
        }
    }

    void unlock() const {
        if (--lock_count_ == 0) {
            __atomic_store_n(&owner_, 0, __ATOMIC_RELAXED);
            mutex_.unlock();
        }
    }

    mutable usize owner_;
    T data_;
    mutable sys::unix_::locks::futex_mutex::Mutex mutex_;
    mutable u32 lock_count_;
};

}  // namespace zeph::sys_common::remutex
