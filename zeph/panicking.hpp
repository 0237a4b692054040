// The panicking test and the panic counts.
//
//     if (zeph::panicking::panicking()) ...   // is this thread unwinding a panic?
//
// Two counts track the panics in progress. The process-wide word counts, in
// bits 0-62, the panics in progress over all threads (the sum of the local
// counts); its bit 63 is the always-abort flag, set once and never cleared.
// Each thread's local count is the number of panics in progress on that
// thread: 1 while it unwinds, 2 when a destructor panics during unwinding.
//
// `panicking()` reads the process-wide word first and touches thread-local
// storage only when some thread somewhere is panicking, so the common case
// (nobody panics) is one relaxed load. Lock guards call it twice, on locking
// and on unlocking, to decide whether to poison their lock.
//
// The panic handler raises both counts when a panic starts (`increase`) and
// the catching frame lowers them (`decrease`); nothing else should call
// these, except tests that simulate a panicking thread.
//
// The rest of the panic runtime lives here too: the owned payload of a
// caught panic (`Payload`), the panic hook (`Hook`, `set_hook`, `take_hook`,
// `default_hook`) and catching (`try_`). The public face of these for
// programs is zeph/panic.hpp.
//
//     core::Result<int, Payload> r = zeph::panicking::try_([&] { return work(); });
//     if (r.is_err()) { const core::Str* text = r.unwrap_err_unchecked().downcast_ref<core::Str>(); ... }
//
// A caught payload is a core::Str when the panic's message was a single
// literal without arguments (a view of the literal: it is only as lasting
// as the text given to core::panicking::panic), an alloc::string::String
// when it was formatted, and whatever value was given to resume_unwind
// otherwise.
//
// Payload types are told apart by a 64-bit identity: the FNV-1a hash of the
// type's name as the compiler spells it (core::panic::internal::type_hash).
// It is computed at compile time on both sides of the library boundary and
// needs no shared symbol and no RTTI; the trap is that two types of the same
// name in anonymous namespaces of different files share an identity, so a
// payload type should have a name of its own.
#pragma once

#include "alloc/boxed.hpp"
#include "core/base.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/panic/box_me_up.hpp"
#include "core/panic/location_ref.hpp"
#include "core/panic/panic_info.hpp"
#include "core/result/result.hpp"

namespace zeph::panicking {

namespace panic_count {

using core::usize;

inline constexpr usize ALWAYS_ABORT_FLAG = usize{1} << 63;

// The process-wide word. Read it through the functions below.
ZEPH_EXPORT extern usize GLOBAL_PANIC_COUNT;

// What `increase` found.
struct Increased {
    bool always_abort;  // the always-abort flag was set before
    usize local_count;  // this thread's count after the increase
};

// Adds 1 to the process-wide count and to this thread's count.
ZEPH_EXPORT Increased increase();
// Subtracts 1 from both.
ZEPH_EXPORT void decrease();
// This thread's count.
ZEPH_EXPORT usize get_count();
// Sets the always-abort flag (an atomic OR; the count bits are kept).
ZEPH_EXPORT void set_always_abort();

// Whether this thread's count is zero, once the process-wide count showed
// that some thread is panicking.
ZEPH_EXPORT ZEPH_NOINLINE bool is_zero_slow_path();

// Whether this thread's count is zero. Thread-local storage is read only
// when some thread is panicking.
ZEPH_ALWAYS_INLINE bool count_is_zero() {
    if (ZEPH_LIKELY((__atomic_load_n(&GLOBAL_PANIC_COUNT, __ATOMIC_RELAXED) & ~ALWAYS_ABORT_FLAG) == 0)) return true;
    return is_zero_slow_path();
}

}  // namespace panic_count

// Whether the calling thread is panicking (unwinding from a panic).
ZEPH_ALWAYS_INLINE bool panicking() { return !panic_count::count_is_zero(); }

// ------------------------------------------------------------------ payloads

// The operation table of a payload: how to destroy and free it, and the
// identity of its type.
struct AnyVtable : ::alloc::boxed::VtableHeader {
    core::u64 type_id;

    template <class T> static constexpr AnyVtable for_type() {
        return AnyVtable{::alloc::boxed::VtableHeader::for_type<T>(), core::panic::internal::type_hash<T>()};
    }
};

// An owned value of any type: what a catching frame receives from a panic.
// Move-only; a moved-from Payload is empty (no value, and no type matches).
class Payload {
public:
    template <class T> static Payload new_(T&& value) {
        return Payload(::alloc::boxed::DynBox<AnyVtable>::new_(core::forward<T>(value)));
    }
    // Takes over the raw parts made by into_raw (both null: empty).
    static Payload from_raw(core::panic::RawPayload raw) {
        return Payload(
            ::alloc::boxed::DynBox<AnyVtable>::from_raw(raw.data, static_cast<const AnyVtable*>(raw.vtable)));
    }
    // Gives up the value without destroying it.
    core::panic::RawPayload into_raw() {
        auto parts = box_.into_raw();
        return core::panic::RawPayload{parts.data, parts.vtable};
    }

    Payload(Payload&&) = default;
    Payload& operator=(Payload&&) = default;

    // Every value has storage (no C++ object is zero-sized), so only an
    // empty Payload has a null data pointer.
    bool is_empty() const { return box_.data() == nullptr; }
    template <class T> bool is() const {
        return !is_empty() && box_.vtable().type_id == core::panic::internal::type_hash<T>();
    }
    // The value, if it is a T.
    template <class T> const T* downcast_ref() const { return is<T>() ? static_cast<const T*>(box_.data()) : nullptr; }
    template <class T> T* downcast_mut() { return is<T>() ? static_cast<T*>(box_.data()) : nullptr; }
    // A borrowed view, as the hook sees payloads; the placeholder when empty.
    core::panic::PayloadRef as_ref() const {
        if (is_empty()) return core::panic::PayloadRef();
        return core::panic::PayloadRef::from_parts(box_.data(), box_.vtable().type_id);
    }

private:
    explicit Payload(::alloc::boxed::DynBox<AnyVtable>&& box) : box_(core::move(box)) {}

    ::alloc::boxed::DynBox<AnyVtable> box_;
};

// ---------------------------------------------------------------------- hook

// The operation table of a hook: destroy and free it, and call it.
struct HookVtable : ::alloc::boxed::VtableHeader {
    void (*call)(const void* self, const core::panic::PanicInfo& info);

    template <class F> static constexpr HookVtable for_type() {
        return HookVtable{
            ::alloc::boxed::VtableHeader::for_type<F>(),
            [](const void* self, const core::panic::PanicInfo& info) { (*static_cast<const F*>(self))(info); }};
    }
};

// An owned callable taking a PanicInfo: the process-wide panic hook. It may
// run on several panicking threads at once, so it must be safe to call
// concurrently and from any thread.
class Hook {
public:
    template <class F> static Hook new_(F&& f) {
        return Hook(::alloc::boxed::DynBox<HookVtable>::new_(core::forward<F>(f)));
    }

    Hook(Hook&&) = default;
    Hook& operator=(Hook&&) = default;

    void operator()(const core::panic::PanicInfo& info) const { box_.vtable().call(box_.data(), info); }

    // For the hook slot, which keeps the raw parts.
    struct RawParts {
        void* data;
        const HookVtable* vtable;
    };
    RawParts into_raw() {
        auto parts = box_.into_raw();
        return RawParts{parts.data, parts.vtable};
    }
    static Hook from_raw(RawParts parts) {
        return Hook(::alloc::boxed::DynBox<HookVtable>::from_raw(parts.data, parts.vtable));
    }

private:
    explicit Hook(::alloc::boxed::DynBox<HookVtable>&& box) : box_(core::move(box)) {}

    ::alloc::boxed::DynBox<HookVtable> box_;
};

// Installs `hook` as the process-wide panic hook; the previous custom hook
// is destroyed. Waits until no hook is running. From a panicking thread it
// panics with "cannot modify the panic hook from a panicking thread".
ZEPH_EXPORT void set_hook(Hook hook, core::panic::LocationRef caller = std::source_location::current());
// Removes the custom hook and returns it, or the default hook (as a Hook)
// when none was set; the default is in place afterwards. Panics as set_hook.
ZEPH_EXPORT Hook take_hook(core::panic::LocationRef caller = std::source_location::current());
// Reports a panic on standard error: "thread '{name}' panicked at '{message}',
// {location}", then a backtrace or, once per process, the note on
// VESK_BACKTRACE, as the backtrace style says.
ZEPH_EXPORT void default_hook(const core::panic::PanicInfo& info);

// -------------------------------------------------------------------- catching

namespace internal {

// The catch step of try_, called in its handler: takes the caught exception,
// extracts its payload and lowers both counts. A foreign exception ends the
// process.
ZEPH_EXPORT ZEPH_COLD Payload try_cleanup();

}  // namespace internal

// Runs `f` and returns Ok(its value) or, if it panicked, Err(the payload).
// The counts are as before the call in both cases. Costs nothing on the way
// in or out when nothing panics: the catching frame is a call-site table.
template <class F> auto try_(F&& f) -> core::result::Result<decltype(core::forward<F>(f)()), Payload> {
    using R = decltype(core::forward<F>(f)());
    using Out = core::result::Result<R, Payload>;
    try {
        if constexpr (__is_same(R, void)) {
            core::forward<F>(f)();
            return Out(core::result::OkValue<void>{});
        } else {
            return Out(core::result::OkValue<R>{core::forward<F>(f)()});
        }
    } catch (...) {
        return Out(core::result::ErrValue<Payload>{internal::try_cleanup()});
    }
}

// Unwinds with `payload` without running the hook; the counts are raised,
// the always-abort flag is not consulted (zeph::panic::resume_unwind).
[[noreturn]] ZEPH_EXPORT void panic_without_hook(Payload payload);

}  // namespace zeph::panicking

extern "C" {
// Starts unwinding with the payload of `payload`; every unwinding panic
// passes through here. Never returns: if unwinding cannot start, the process
// aborts with "fatal runtime error: failed to initiate panic, error {code}".
[[noreturn]] ZEPH_EXPORT void vesk_panic(core::panic::BoxMeUp& payload);
}

// A caught payload renders as "Any { .. }", like its borrowed view.
template <> struct core::fmt::Debug<::zeph::panicking::Payload> {
    static Result fmt(const ::zeph::panicking::Payload& p, Formatter& f) {
        return Debug<::core::panic::PayloadRef>::fmt(p.as_ref(), f);
    }
};
