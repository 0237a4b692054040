// Spawning threads and joining them.
//
//     zeph::thread::JoinHandle<int> h = zeph::thread::spawn([] { return 6 * 7; });
//     core::Result<int, zeph::panic::Payload> r = h.join();      // Ok(42), or Err(panic payload)
//
//     auto h2 = zeph::thread::Builder::new_()
//                   .name(alloc::string::String::from("worker"))  // current().name() inside
//                   .stack_size(256 * 1024)                        // bytes; default 2 MiB
//                   .spawn([&log] { ... });                        // io::Result<JoinHandle<void>>
//
// The closure is moved to the new thread and runs there under the panic
// catcher: a panic ends only that thread, and its payload is what `join`
// returns. The closure (and whatever it owns) is destroyed on the new
// thread when it returns, before `join` returns. A JoinHandle dropped
// without `join` detaches the thread; its result is then destroyed by the
// thread itself.
//
// The new thread runs with: its name set for the kernel (the first 15 bytes)
// and in its record (`current().name()`), its stack's guard range known to
// the overflow handler, an alternate signal stack, and the spawning thread's
// output capture. The stack size is the builder's, else the default
// (zeph/sys_common/thread.hpp: 2 MiB or VESK_MIN_STACK).
//
// Traps:
// - Nothing keeps borrowed data alive: a closure that captures references
//   must only run while they are valid (scoped threads, zeph/thread/scoped.hpp,
//   guarantee it by joining).
// - A name with a nul byte panics with "thread name may not contain interior
//   null bytes"; zeph::thread::spawn panics with "failed to spawn thread: "
//   and the error's Debug form where Builder::spawn returns the error.
// - A result whose destructor panics while the thread's last owner drops it
//   aborts the process ("thread result panicked on drop").
// - `join` may be called once.
#pragma once

#include <pthread.h>

#include "alloc/ffi/c_str.hpp"
#include "alloc/string.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/placement_new.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/try.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/panicking.hpp"
#include "zeph/sys/unix/thread.hpp"
#include "zeph/sys_common/backtrace.hpp"
#include "zeph/sys_common/thread.hpp"
#include "zeph/thread/output_capture.hpp"
#include "zeph/thread/thread.hpp"

namespace zeph::thread {

// How a thread ended: its closure's value, or the payload of its panic.
template <class T> using Result = core::Result<T, panicking::Payload>;

class Builder;
class Scope;
template <class T> class JoinHandle;
template <class T> class ScopedJoinHandle;

// The shared state of one scope: how many of its threads have not yet
// dropped their result, whether an unjoined one panicked, and the owner to
// wake when the count reaches zero.
struct ScopeData {
    usize num_running_threads;
    Thread main_thread;
    bool a_thread_panicked;

    // Panics with "too many running threads in thread scope" when the count
    // would pass 2^63 - 1.
    ZEPH_EXPORT void increment_num_running_threads();
    // Run by the last owner of a scoped thread's result. May end the life of
    // the scope: nothing of it is touched after the count reaches zero.
    ZEPH_EXPORT void decrement_num_running_threads(bool panicked);
};

namespace internal {

// The record of a thread being spawned, named from the builder: a nul in
// the name panics.
ZEPH_EXPORT Thread new_thread_for_spawn(core::Option<::alloc::string::String>&& name);
// The first steps on the new thread: its kernel name, and its information
// (record and guard range).
ZEPH_EXPORT void start_thread(Thread&& thread);
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void result_panicked_on_drop();
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void result_missing(std::source_location caller);

// The begin marker of short backtraces (zeph/sys_common/backtrace.hpp):
// frames from there outwards (the thread's start-up) are left out of a
// short backtrace. The closure is moved into the call and destroyed when it
// returns.
template <class F> auto run_in_begin_marker(F& f) -> decltype(f()) {
    F local(core::move(f));
    return sys_common::backtrace::begin_short_backtrace(local);
}

// Shared by the spawner and the new thread (two owners): the outcome, and
// the scope of a scoped thread.
//
// The outcome is kept in storage of its own rather than in an Option: the
// value's destructor is then called directly, under the catcher, so that a
// destructor that panics is seen (and ends the process with the runtime's
// message) instead of unwinding into a destructor that cannot let it out.
template <class T> struct Packet {
    struct Unit {};
    using Stored = core::conditional_t<__is_same(T, void), Unit, T>;
    enum State : core::u8 { EMPTY, RETURNED, PANICKED };

    usize refs;
    ScopeData* scope;
    State state;
    union {
        Stored value;
        panicking::Payload payload;
    };

    explicit Packet(ScopeData* s) : refs(1), scope(s), state(EMPTY) {}
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    // The outcome is gone by now (taken or dropped).
    ~Packet() {}

    void store(Result<T>&& outcome) {
        if (outcome.is_ok()) {
            if constexpr (__is_same(T, void))
                new (static_cast<void*>(&value)) Unit{};
            else
                new (static_cast<void*>(&value)) T(core::move(outcome).unwrap_unchecked());
            state = RETURNED;
        } else {
            new (static_cast<void*>(&payload)) panicking::Payload(core::move(outcome).unwrap_err_unchecked());
            state = PANICKED;
        }
    }

    // The outcome, which must be there; the packet is empty afterwards.
    Result<T> take() {
        if (state == PANICKED) {
            state = EMPTY;
            Result<T> out = core::Err(core::move(payload));
            payload.~Payload();
            return out;
        }
        state = EMPTY;
        if constexpr (__is_same(T, void)) {
            return Result<T>(core::result::OkValue<void>{});
        } else {
            Result<T> out = core::Ok(core::move(value));
            value.~T();
            return out;
        }
    }

    // Destroys the outcome in place; may panic if its destructor does.
    void drop_outcome() {
        const State was = state;
        state = EMPTY;
        if (was == RETURNED) value.~Stored();
        if (was == PANICKED) payload.~Payload();
    }
};

// One owner's reference to a Packet.
template <class T> class PacketRef {
public:
    static PacketRef new_(ScopeData* scope) {
        return PacketRef(::alloc::boxed::Box<Packet<T>>::new_(scope).into_raw());
    }

    PacketRef(PacketRef&& other) : packet_(core::exchange(other.packet_, nullptr)) {}
    PacketRef& operator=(PacketRef&& other) {
        if (this != &other) {
            reset();
            packet_ = core::exchange(other.packet_, nullptr);
        }
        return *this;
    }
    PacketRef(const PacketRef&) = delete;
    ~PacketRef() { reset(); }

    PacketRef clone() const {
        __atomic_fetch_add(&packet_->refs, 1, __ATOMIC_RELAXED);
        return PacketRef(packet_);
    }

    Packet<T>* operator->() const { return packet_; }
    bool is_null() const { return packet_ == nullptr; }
    // Whether this is the only reference (the other side has dropped its).
    bool is_unique() const { return __atomic_load_n(&packet_->refs, __ATOMIC_ACQUIRE) == 1; }

    void reset() {
        Packet<T>* packet = core::exchange(packet_, nullptr);
        if (packet != nullptr && __atomic_fetch_sub(&packet->refs, 1, __ATOMIC_RELEASE) == 1) destroy(packet);
    }

private:
    explicit PacketRef(Packet<T>* packet) : packet_(packet) {}

    // The last owner's part: destroy the outcome (a panic in its destructor
    // cannot be handed to anyone, so it aborts), free the packet, and count
    // the thread out of its scope.
    ZEPH_NOINLINE static void destroy(Packet<T>* packet) {
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        const bool unhandled_panic = packet->state == Packet<T>::PANICKED;
        Result<void> dropped = panicking::try_([packet] { packet->drop_outcome(); });
        if (ZEPH_UNLIKELY(dropped.is_err())) result_panicked_on_drop();
        ScopeData* scope = packet->scope;
        (void)::alloc::boxed::Box<Packet<T>>::from_raw(packet);
        if (scope != nullptr) scope->decrement_num_running_threads(unhandled_panic);
    }

    Packet<T>* packet_;
};

// What the new thread runs: the setup, then the closure under the catcher,
// then the outcome into the packet.
template <class F, class T> struct SpawnMain {
    Thread their_thread;
    PacketRef<T> their_packet;
    output_capture::Inherited output_capture;
    F f;

    void operator()() {
        output_capture.install();
        start_thread(core::move(their_thread));
        Result<T> outcome = panicking::try_([this]() -> T { return run_in_begin_marker(f); });
        their_packet->store(core::move(outcome));
        their_packet.reset();
    }
};

// What both kinds of handle hold.
template <class T> struct JoinInner {
    sys::unix_::thread::Thread native;
    Thread thread;
    PacketRef<T> packet;

    Result<T> join(std::source_location caller) {
        if (ZEPH_UNLIKELY(packet.is_null())) result_missing(caller);
        native.join();
        // The thread dropped its reference before it ended.
        if (ZEPH_UNLIKELY(!packet.is_unique() || packet->state == Packet<T>::EMPTY)) result_missing(caller);
        Result<T> outcome = packet->take();
        packet.reset();
        return outcome;
    }
    bool is_finished() const { return packet.is_null() || packet.is_unique(); }
};

}  // namespace internal

// An owned permission to join a thread. Dropping it detaches the thread.
template <class T> class JoinHandle {
public:
    JoinHandle(JoinHandle&&) = default;
    JoinHandle& operator=(JoinHandle&&) = default;

    // Waits for the thread: its closure's value, or its panic's payload.
    Result<T> join(std::source_location caller = std::source_location::current()) { return inner_.join(caller); }
    // The thread's handle.
    const Thread& thread() const { return inner_.thread; }
    // Whether the thread has finished its closure (it may still be
    // releasing its thread-local values).
    bool is_finished() const { return inner_.is_finished(); }
    // The pthread_t, for the C library (naming, signals).
    pthread_t as_pthread_t() const { return inner_.native.id(); }
    // Gives the pthread_t up: the thread is neither joined nor detached.
    pthread_t into_pthread_t() { return inner_.native.into_id(); }

private:
    friend class Builder;
    explicit JoinHandle(internal::JoinInner<T>&& inner) : inner_(core::move(inner)) {}

    internal::JoinInner<T> inner_;
};

// The configuration of a new thread: a name and a stack size.
// Debug: Builder { name: .., stack_size: .. }.
class Builder {
public:
    Builder() = default;
    static Builder new_() { return Builder(); }

    Builder&& name(::alloc::string::String name) && {
        name_ = core::Option<::alloc::string::String>(core::move(name));
        return core::move(*this);
    }
    Builder& name(::alloc::string::String name) & {
        name_ = core::Option<::alloc::string::String>(core::move(name));
        return *this;
    }
    Builder&& name(core::Str name) && { return core::move(*this).name(::alloc::string::String::from(name)); }
    Builder& name(core::Str name) & { return this->name(::alloc::string::String::from(name)); }

    // In bytes; raised to the platform minimum (2048).
    Builder&& stack_size(usize size) && {
        stack_size_ = core::Some(size);
        return core::move(*this);
    }
    Builder& stack_size(usize size) & {
        stack_size_ = core::Some(size);
        return *this;
    }

    const core::Option<::alloc::string::String>& get_name() const { return name_; }
    core::Option<usize> get_stack_size() const { return stack_size_; }

    // Starts a thread running `f`; the builder's settings are used up.
    template <class F> auto spawn(F&& f) -> io::Result<JoinHandle<decltype(f())>> {
        using T = decltype(f());
        return core::Ok(JoinHandle<T>(ZEPH_TRY(spawn_unchecked_(core::forward<F>(f), nullptr))));
    }

    // A thread of `scope` (zeph/thread/scoped.hpp).
    template <class F> auto spawn_scoped(Scope& scope, F&& f) -> io::Result<ScopedJoinHandle<decltype(f())>>;

private:
    template <class F> auto spawn_unchecked_(F&& f, ScopeData* scope)
        -> io::Result<internal::JoinInner<decltype(f())>> {
        using T = decltype(f());
        using Fn = core::remove_cvref_t<F>;
        static_assert(__is_same(T, core::remove_reference_t<T>),
                      "a thread's closure must return a value, not a reference");

        const usize stack = stack_size_.is_some() ? stack_size_.unwrap_unchecked() : sys_common::thread::min_stack();
        Thread my_thread = internal::new_thread_for_spawn(core::move(name_));
        stack_size_ = core::None;
        Thread their_thread = my_thread;
        output_capture::Inherited output_capture = output_capture::Inherited::take_from_current();
        if (scope != nullptr) scope->increment_num_running_threads();
        internal::PacketRef<T> my_packet = internal::PacketRef<T>::new_(scope);
        internal::PacketRef<T> their_packet = my_packet.clone();

        // If the thread cannot start, the entry is destroyed here without
        // running, and with it their packet (counting a scoped thread out).
        sys::unix_::thread::Thread native = ZEPH_TRY(sys::unix_::thread::Thread::new_(
            stack,
            sys::unix_::thread::Entry::new_(internal::SpawnMain<Fn, T>{
                core::move(their_thread), core::move(their_packet), core::move(output_capture), core::forward<F>(f)})));
        return core::Ok(internal::JoinInner<T>{core::move(native), core::move(my_thread), core::move(my_packet)});
    }

    core::Option<::alloc::string::String> name_;
    core::Option<usize> stack_size_;
};

// Builder::new_().spawn(f), panicking with "failed to spawn thread: {error:?}"
// when the thread cannot be created.
template <class F> auto spawn(F&& f, std::source_location caller = std::source_location::current())
    -> JoinHandle<decltype(f())> {
    return Builder().spawn(core::forward<F>(f)).expect("failed to spawn thread", caller);
}

}  // namespace zeph::thread

template <> struct core::fmt::Debug<::zeph::thread::Builder> {
    static Result fmt(const ::zeph::thread::Builder& b, Formatter& f) {
        const core::Option<core::usize> stack_size = b.get_stack_size();
        return f.debug_struct_field2_finish("Builder", "name", b.get_name(), "stack_size", stack_size);
    }
};
template <class T> struct core::fmt::Debug<::zeph::thread::JoinHandle<T>> {
    static Result fmt(const ::zeph::thread::JoinHandle<T>&, Formatter& f) {
        return f.debug_struct("JoinHandle").finish_non_exhaustive();
    }
};
