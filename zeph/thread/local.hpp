// Thread-local values that are created on first use and destroyed when their
// thread exits.
//
//     ZEPH_THREAD_LOCAL(COUNTER, core::u32, 0);          // at namespace scope
//
//     COUNTER.with([](core::u32& n) { n += 1; });
//     core::Result<core::u32, AccessError> r = COUNTER.try_with([](core::u32& n) { return n; });
//
// ZEPH_THREAD_LOCAL(NAME, T, init...) defines a constant-initialized
// `LocalKey<T> NAME`; each thread gets its own T, made from the expression
// `init` the first time that thread uses NAME. If T has a destructor, it is
// registered for the thread (zeph/sys/unix/thread_local_dtor.hpp) at that
// first use and runs when the thread exits; a T without one costs no
// registration. Put `static` in front for a file-local key; to share one,
// declare `extern const zeph::thread::LocalKey<T> NAME;` in a header and
// write `extern ZEPH_THREAD_LOCAL(NAME, T, init);` in one source file.
//
// A value goes through three states, never back:
//
//   Unregistered     not used yet on this thread
//   Registered       its destructor is registered; the value (once made)
//                    can be used
//   RunningOrHasRun  the destructor is running or has run; the value is
//                    gone for good
//
// Traps:
// - After destruction has begun (for example from another thread-local's
//   destructor, or from the value's own), try_with returns AccessError and
//   with panics "cannot access a Thread Local Storage value during or after
//   destruction: AccessError"; the value is never made again.
// - If `init` panics, no value is stored and the next use tries again.
// - A T with a destructor is made in place, from `init` directly into the
//   thread's storage: no temporary is made and destroyed. Such an `init`
//   must not use NAME itself; that use panics with "cannot access a Thread
//   Local Storage value during its initialization".
// - A panic cannot leave T's destructor. Destructors are noexcept unless
//   declared otherwise, and the unwinder refuses to start: after the panic's
//   report the process aborts with "fatal runtime error: failed to initiate
//   panic, error 3". From a destructor declared noexcept(false) it aborts
//   with "fatal runtime error: thread local panicked on drop".
// - For a T without a destructor, an `init` that uses NAME itself makes the
//   inner use make and store a value; the outer use then keeps that one and
//   drops its own result.
// - T is a single macro argument: give a type with commas a `using` alias.
//   `init` may contain commas.
// - References handed to the closures are valid only during the call.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/placement_new.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "zeph/sys/unix/thread_local_dtor.hpp"

namespace zeph::thread {

// A thread-local value was used during or after its destruction. Display:
// "already destroyed"; Debug: "AccessError".
class AccessError {
public:
    static constexpr core::Str description() { return "already destroyed"; }
    friend constexpr bool operator==(AccessError, AccessError) { return true; }
};

namespace local_impl {

enum class DtorState : core::u8 { Unregistered = 0, Registered = 1, RunningOrHasRun = 2 };

// with()'s failure: the expect-style panic with an AccessError as the value.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void access_failed(std::source_location caller);
// A value made in place used by its own initializer.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void reentrant_init_failed();

ZEPH_EXPORT core::fmt::Result debug_access_error(core::fmt::Formatter& f);

// The per-thread storage behind one LocalKey. Trivially constructible and
// destructible, so that it lives in a constant-initialized thread_local
// without any guard or destructor made by the compiler: the value's own
// lifetime is managed here. `has_value` implies the destructor (if T has
// one) is registered, so the fast path tests that byte alone.
template <class T> struct Slot {
    alignas(T) core::u8 storage[sizeof(T)];
    bool has_value;
    DtorState dtor_state;
    bool initializing;  // an in-place initializer is running

    T* value() { return __builtin_launder(reinterpret_cast<T*>(storage)); }

    // The value, made by `init` on first use; null once destroyed.
    template <class F> ZEPH_ALWAYS_INLINE T* get(F init) {
        if (ZEPH_LIKELY(has_value)) return value();
        return initialize(init);
    }

    template <class F> ZEPH_NOINLINE T* initialize(F init) {
        if constexpr (!core::is_trivially_destructible_v<T>) {
            if (dtor_state == DtorState::RunningOrHasRun) return nullptr;
            if (dtor_state == DtorState::Unregistered) {
                sys::unix_::thread_local_dtor::register_dtor(this, &destroy_value);
                dtor_state = DtorState::Registered;
            }
            if (initializing) reentrant_init_failed();
            // Cleared also when the initializer unwinds: the next use retries.
            struct Running {
                bool& flag;
                ~Running() { flag = false; }
            } running{initializing};
            initializing = true;
            new (static_cast<void*>(storage)) T(init());
            has_value = true;
            return value();
        } else {
            T fresh = init();
            // An initializer that used this key already stored a value.
            if (has_value) return value();
            new (static_cast<void*>(storage)) T(core::move(fresh));
            has_value = true;
            return value();
        }
    }

    // Run at thread exit. The state changes first, so that code run by the
    // value's destructor finds the value gone.
    static void destroy_value(void* slot) {
        auto* self = static_cast<Slot*>(slot);
        self->dtor_state = DtorState::RunningOrHasRun;
        if (self->has_value) {
            self->has_value = false;
            self->value()->~T();
        }
    }
};

}  // namespace local_impl

template <class T> class LocalKey {
public:
    // The calling thread's value, made on first use; null once destroyed.
    using Inner = T* (*)();

    constexpr explicit LocalKey(Inner inner) : inner_(inner) {}
    LocalKey(const LocalKey&) = delete;
    LocalKey& operator=(const LocalKey&) = delete;

    // f(value) with the calling thread's value, or AccessError after its
    // destruction began. f must return a value, not a reference.
    template <class F> auto try_with(F&& f) const -> core::Result<decltype(f(*static_cast<T*>(nullptr))), AccessError> {
        using R = decltype(f(*static_cast<T*>(nullptr)));
        static_assert(__is_same(R, core::remove_reference_t<R>),
                      "try_with cannot return a reference: return a pointer instead");
        T* value = inner_();
        if (ZEPH_UNLIKELY(value == nullptr)) return core::Err(AccessError{});
        if constexpr (__is_same(R, void)) {
            core::forward<F>(f)(*value);
            return core::Ok();
        } else {
            return core::Ok(core::forward<F>(f)(*value));
        }
    }

    // f(value) with the calling thread's value; panics after its destruction
    // began.
    template <class F> decltype(auto) with(F&& f, std::source_location caller = std::source_location::current()) const {
        T* value = inner_();
        if (ZEPH_UNLIKELY(value == nullptr)) local_impl::access_failed(caller);
        return core::forward<F>(f)(*value);
    }

private:
    Inner inner_;
};

}  // namespace zeph::thread

#define ZEPH_THREAD_LOCAL(name, T, ...)                                                     \
    constinit const ::zeph::thread::LocalKey<T> name {                                      \
        []() -> T* {                                                                        \
            static thread_local constinit ::zeph::thread::local_impl::Slot<T> zeph_slot_{}; \
            return zeph_slot_.get([]() -> T { return __VA_ARGS__; });                       \
        }                                                                                   \
    }

template <> struct core::fmt::Display<::zeph::thread::AccessError> {
    static Result fmt(::zeph::thread::AccessError, Formatter& f) { return f.pad("already destroyed"); }
};
template <> struct core::fmt::Debug<::zeph::thread::AccessError> {
    static Result fmt(::zeph::thread::AccessError, Formatter& f) {
        return ::zeph::thread::local_impl::debug_access_error(f);
    }
};
