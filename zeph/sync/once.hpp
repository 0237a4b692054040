// zeph::sync::Once: running an initializer exactly once, however many
// threads ask at the same time.
//
//     constinit zeph::sync::Once setup;
//     setup.call_once([] { build_tables(); });     // the first caller runs it,
//                                                  // the others wait for it
//
//     setup.call_once_force([](zeph::sync::OnceState& s) {
//         if (s.is_poisoned()) clean_up_half_built_tables();
//         build_tables();
//     });
//
// After the initializer has finished, `call_once` is one acquire load and a
// compare; everything else is out of line. Whatever the initializer wrote is
// visible to every thread that returns from a later `call_once`.
//
// A panic in the initializer poisons the Once (the unwinding releases the
// waiting threads): `call_once` then panics with "Once instance has
// previously been poisoned", while `call_once_force` runs its initializer
// again and tells it through OnceState::is_poisoned. An initializer can also
// end the run poisoned without panicking (OnceState::poison). An initializer
// that calls `call_once` on its own Once deadlocks.
//
// One machine word, all-zero initially, no destructor. The low two bits are
// the state; while an initializer runs, the other bits point to the newest of
// the waiting threads' nodes, which live on their own stacks:
//
// | word           | state      | meaning                                          |
// |----------------|------------|--------------------------------------------------|
// | 0              | incomplete | no initializer has run (or a forced run may      |
// |                |            | start)                                           |
// | 1              | poisoned   | an initializer panicked                          |
// | node + 2       | running    | an initializer runs; node is the newest waiter's |
// |                |            | address, or 0                                    |
// | 3              | complete   | an initializer finished; final                   |
//
// | transition                 | by                                               |
// |----------------------------|--------------------------------------------------|
// | 0 → 2, 1 → 2               | the thread that will run the initializer (CAS)   |
// | a + 2 → b + 2              | a thread that starts waiting; its node b links   |
// |                            | to a (CAS)                                       |
// | a + 2 → 3 or 1             | the end of the run (swap); then every waiter in  |
// |                            | the list from a is woken                         |
//
// A waiter sleeps on a futex word in its own node, so the end of a run wakes
// exactly the threads that waited for it.
//
// Debug: "Once { .. }"; OnceState's shows "poisoned" and
// "set_state_on_drop_to".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"

namespace zeph::sync {

namespace once {

using core::u32;
using core::usize;

inline constexpr usize INCOMPLETE = 0;
inline constexpr usize POISONED = 1;
inline constexpr usize RUNNING = 2;
inline constexpr usize COMPLETE = 3;
inline constexpr usize STATE_MASK = 3;

// A waiting thread's entry in the queue of a running Once, on that thread's
// stack. The waiter sleeps on `signaled` (a futex word): 0 while it waits, 1
// once the run has ended. Pointer alignment keeps the low two bits of its
// address free for the state.
struct Waiter {
    u32 signaled;
    Waiter* next;
};
static_assert(alignof(Waiter) >= 4);

// Held by the thread that runs the initializer. Its destruction, on return
// or during unwinding, ends the run: it stores `set_state_on_drop_to`
// (poisoned unless the initializer returned) and wakes every waiter.
struct WaiterQueue {
    usize* state_and_queue;
    usize set_state_on_drop_to;

    ZEPH_EXPORT ~WaiterQueue() noexcept(false);
};

}  // namespace once

// What an initializer of `call_once_force` learns and can change.
class OnceState {
public:
    constexpr OnceState(bool poisoned, core::usize set_state_on_drop_to)
        : poisoned_(poisoned), set_state_on_drop_to_(set_state_on_drop_to) {}

    // Whether an earlier run panicked (or was poisoned).
    constexpr bool is_poisoned() const { return poisoned_; }
    // Ends this run poisoned even if the initializer returns normally.
    constexpr void poison() { set_state_on_drop_to_ = once::POISONED; }

    constexpr core::usize set_state_on_drop_to() const { return set_state_on_drop_to_; }

private:
    bool poisoned_;
    core::usize set_state_on_drop_to_;
};

class Once {
public:
    // The initializer behind a type-erased pointer.
    using InitFn = void (*)(void* initializer, OnceState& state);

    constexpr Once() : state_and_queue_(once::INCOMPLETE) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // Runs f() if no initializer has completed yet, and returns once one has.
    template <class F> ZEPH_ALWAYS_INLINE void call_once(F&& f) {
        if (ZEPH_LIKELY(is_completed())) return;
        call_slow<false>(f);
    }

    // The same, but also after a poisoning run; f(OnceState&) sees whether
    // the previous run was poisoned.
    template <class F> ZEPH_ALWAYS_INLINE void call_once_force(F&& f) {
        if (ZEPH_LIKELY(is_completed())) return;
        call_slow<true>(f);
    }

    // Whether an initializer has completed (acquire: its writes are visible).
    ZEPH_ALWAYS_INLINE bool is_completed() const {
        return __atomic_load_n(&state_and_queue_, __ATOMIC_ACQUIRE) == once::COMPLETE;
    }

    // The slow path of both calls: runs `initializer` through `init` unless
    // an initializer has completed, waits while another runs.
    ZEPH_EXPORT void call_inner(bool ignore_poisoning, InitFn init, void* initializer);

private:
    template <bool Force, class F> ZEPH_NOINLINE void call_slow(F& f) {
        // The address of a pointer to f, so that F may be const or a function.
        F* callable = __builtin_addressof(f);
        if constexpr (Force) {
            call_inner(
                true, [](void* p, OnceState& state) { (**static_cast<F**>(p))(state); }, &callable);
        } else {
            call_inner(
                false, [](void* p, OnceState&) { (**static_cast<F**>(p))(); }, &callable);
        }
    }

    core::usize state_and_queue_;
};

}  // namespace zeph::sync

template <> struct core::fmt::Debug<zeph::sync::Once> {
    static Result fmt(const zeph::sync::Once&, Formatter& f) { return f.debug_struct("Once").finish_non_exhaustive(); }
};
template <> struct core::fmt::Debug<zeph::sync::OnceState> {
    static Result fmt(const zeph::sync::OnceState& s, Formatter& f) {
        return f.debug_struct_field2_finish("OnceState", "poisoned", s.is_poisoned(), "set_state_on_drop_to",
                                            s.set_state_on_drop_to());
    }
};
