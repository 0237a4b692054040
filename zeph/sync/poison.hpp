// Lock poisoning: how a lock remembers that a thread panicked while holding
// it, and the errors that report it.
//
//     auto r = mutex.lock();
//     if (r.is_err()) {                      // a holder panicked earlier
//         auto guard = core::move(r).unwrap_err().into_inner();   // the lock is held anyway
//         repair(*guard);
//     }
//
// Every zeph::sync::Mutex and the write side of every RwLock carries a
// poison flag. A guard records at acquisition whether its thread was already
// panicking; when it is destroyed while its thread is panicking and was not
// at acquisition (the panic started while the lock was held), it sets the
// flag. The flag stays set until `clear_poison`. Poisoning is reported, never
// enforced: the operations that return a guard return it inside a
// PoisonError when the flag is set, with the lock held either way.
//
// LockResult<G> is core::Result<G, PoisonError<G>>; TryLockResult<G> is
// core::Result<G, TryLockError<G>>, whose error is Poisoned (holding a
// PoisonError) or WouldBlock (the lock was taken by someone else).
//
// Texts: PoisonError's Display is "poisoned lock: another task failed
// inside", its Debug "PoisonError { .. }" (the guard is not shown);
// TryLockError's Display is that text or "try_lock failed because the
// operation would block", its Debug "Poisoned(..)" or "WouldBlock".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "zeph/panicking.hpp"

namespace zeph::sync {

namespace poison {

// What a guard remembers: whether its thread was panicking when it locked.
struct Guard {
    bool panicking;
};

// One byte, read and written with relaxed atomics: the lock it belongs to
// orders everything else. Mutable, since a shared lock is poisoned through
// shared access.
class Flag {
public:
    constexpr Flag() : failed_(0) {}
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

    // Called by the lock holder right after locking.
    ZEPH_ALWAYS_INLINE Guard guard() const { return Guard{panicking::panicking()}; }

    // Called by the lock holder right before unlocking: a panic that began
    // while the lock was held poisons it. Inline, it is one load and test
    // of the process-wide panic count when no thread panics.
    ZEPH_ALWAYS_INLINE void done(const Guard& guard) const {
        if (ZEPH_UNLIKELY(!guard.panicking && panicking::panicking())) set();
    }

    // Sets the flag; out of line, being off the path of every unlock.
    ZEPH_NOINLINE void set() const { __atomic_store_n(&failed_, 1, __ATOMIC_RELAXED); }

    bool get() const { return __atomic_load_n(&failed_, __ATOMIC_RELAXED) != 0; }
    void clear() const { __atomic_store_n(&failed_, 0, __ATOMIC_RELAXED); }

private:
    mutable core::u8 failed_;
};

// The fixed texts and forms, shared by every instantiation.
inline constexpr core::Str POISONED_TEXT = "poisoned lock: another task failed inside";
inline constexpr core::Str WOULD_BLOCK_TEXT = "try_lock failed because the operation would block";
ZEPH_EXPORT core::fmt::Result debug_poison_error(core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result display_try_lock_error(bool would_block, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_try_lock_error(bool would_block, core::fmt::Formatter& f);
// The text "<locked>", shown by the Debug forms of locks in place of a value
// they cannot reach without waiting; `value` is ignored.
ZEPH_EXPORT core::fmt::Result debug_locked_placeholder(const void* value, core::fmt::Formatter& f);

}  // namespace poison

// A lock was poisoned; carries what the operation would have returned
// (usually the guard, with the lock held).
template <class T> class PoisonError {
public:
    explicit constexpr PoisonError(T inner) : inner_(core::move(inner)) {}

    // The guard (or value), to go on in spite of the poison.
    constexpr T into_inner() && { return core::move(inner_); }
    constexpr const T& get_ref() const { return inner_; }
    constexpr T& get_mut() { return inner_; }

    static constexpr core::Str description() { return poison::POISONED_TEXT; }

private:
    T inner_;
};

// Why a non-blocking lock attempt failed.
template <class T> class TryLockError {
public:
    // A poisoned lock was taken: converts implicitly, as the error of a
    // blocking attempt is also one of a non-blocking one.
    constexpr TryLockError(PoisonError<T> error) : poisoned_(core::move(error)) {}
    static constexpr TryLockError would_block() { return TryLockError(); }

    constexpr bool is_poisoned() const { return poisoned_.is_some(); }
    constexpr bool is_would_block() const { return poisoned_.is_none(); }
    // The PoisonError of a Poisoned error; None for WouldBlock.
    constexpr core::Option<PoisonError<T>> into_poisoned() && { return core::move(poisoned_); }
    constexpr core::Option<const PoisonError<T>&> poisoned() const { return poisoned_.as_ref(); }

    constexpr core::Str description() const { return is_poisoned() ? poison::POISONED_TEXT : poison::WOULD_BLOCK_TEXT; }

private:
    constexpr TryLockError() : poisoned_() {}

    core::Option<PoisonError<T>> poisoned_;
};

template <class T> using LockResult = core::Result<T, PoisonError<T>>;
template <class T> using TryLockResult = core::Result<T, TryLockError<T>>;

namespace poison {

// Ok(value), or Err(PoisonError(value)) when `poisoned`.
template <class T> ZEPH_ALWAYS_INLINE LockResult<T> result(T value, bool poisoned) {
    if (ZEPH_UNLIKELY(poisoned)) return core::Err(PoisonError<T>(core::move(value)));
    return core::Ok(core::move(value));
}

// A LockResult as a TryLockResult.
template <class T> ZEPH_ALWAYS_INLINE TryLockResult<T> to_try(LockResult<T>&& r) {
    if (r.is_ok()) return core::Ok(core::move(r).unwrap_unchecked());
    return core::Err(TryLockError<T>(core::move(r).unwrap_err_unchecked()));
}

}  // namespace poison

}  // namespace zeph::sync

template <class T> struct core::fmt::Display<zeph::sync::PoisonError<T>> {
    static Result fmt(const zeph::sync::PoisonError<T>&, Formatter& f) {
        return f.pad(zeph::sync::poison::POISONED_TEXT);
    }
};
template <class T> struct core::fmt::Debug<zeph::sync::PoisonError<T>> {
    static Result fmt(const zeph::sync::PoisonError<T>&, Formatter& f) {
        return zeph::sync::poison::debug_poison_error(f);
    }
};
template <class T> struct core::fmt::Display<zeph::sync::TryLockError<T>> {
    static Result fmt(const zeph::sync::TryLockError<T>& e, Formatter& f) {
        return zeph::sync::poison::display_try_lock_error(e.is_would_block(), f);
    }
};
template <class T> struct core::fmt::Debug<zeph::sync::TryLockError<T>> {
    static Result fmt(const zeph::sync::TryLockError<T>& e, Formatter& f) {
        return zeph::sync::poison::debug_try_lock_error(e.is_would_block(), f);
    }
};

namespace zeph::sync::poison {

// The Debug form shared by the locks: "Name { data: <value>, poisoned:
// <flag>, .. }". `try_lock(lock)` is the lock's non-waiting attempt; the
// value is shown when it succeeds, poisoned or not, and "<locked>" stands in
// for it when the attempt would block.
template <class L, class TryLock>
core::fmt::Result debug_lock(core::fmt::Formatter& f, core::Str name, const L& lock, TryLock try_lock) {
    core::fmt::builders::DebugStruct d = f.debug_struct(name);
    auto r = try_lock(lock);
    if (r.is_ok()) {
        d.field("data", *r.unwrap_unchecked());
    } else if (r.unwrap_err_unchecked().is_poisoned()) {
        d.field("data", *r.unwrap_err_unchecked().poisoned().unwrap_unchecked().get_ref());
    } else {
        d.field("data", core::fmt::DebugValue(nullptr, &debug_locked_placeholder));
    }
    d.field("poisoned", lock.is_poisoned());
    return d.finish_non_exhaustive();
}

// A guard's Debug and Display are those of the value it guards: the
// specializations for guard G of a T derive from these.
template <class G, class T> struct DebugGuard {
    static core::fmt::Result fmt(const G& g, core::fmt::Formatter& f) { return core::fmt::Debug<T>::fmt(*g, f); }
};
template <class G, class T> struct DisplayGuard {
    static core::fmt::Result fmt(const G& g, core::fmt::Formatter& f) { return core::fmt::Display<T>::fmt(*g, f); }
};

}  // namespace zeph::sync::poison
