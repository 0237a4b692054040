// The slow path of Once: claiming the run, waiting for another thread's run,
// and ending a run.
//
// A waiting thread pushes a node onto the list in the Once word and sleeps on
// the node's own futex word, so the thread that ends the run wakes each
// waiter directly, and waiters never sleep on the Once word itself. The end
// of the run swaps the final state in first (so no new waiter can join) and
// then walks the list it took out.
#include "zeph/sync/once.hpp"

#include "core/assert.hpp"
#include "core/option/option.hpp"
#include "core/panicking.hpp"
#include "zeph/sys/unix/futex.hpp"

namespace zeph::sync {

namespace {

using core::u32;
using core::usize;
using once::COMPLETE;
using once::INCOMPLETE;
using once::POISONED;
using once::RUNNING;
using once::STATE_MASK;
using once::Waiter;

// Sleeps until the run that `current` (a running word) belongs to has
// ended; returns at once if the word has already moved on.
void wait(usize* state_and_queue, usize current) {
    for (;;) {
        if ((current & STATE_MASK) != RUNNING) return;
        Waiter node{0, reinterpret_cast<Waiter*>(current & ~STATE_MASK)};
        const usize me = reinterpret_cast<usize>(&node) | RUNNING;
        // Release: the node's fields are written before the ending thread
        // can find it.
        if (!__atomic_compare_exchange_n(state_and_queue, &current, me, false, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE))
            continue;
        // Acquire: pairs with the ending thread's release store, after
        // which the node is no longer touched.
        while (__atomic_load_n(&node.signaled, __ATOMIC_ACQUIRE) == 0)
            (void)sys::unix_::futex::futex_wait(&node.signaled, 0, core::None);
        return;
    }
}

}  // namespace

once::WaiterQueue::~WaiterQueue() noexcept(false) {
    // Acquire-release: publishes the initializer's writes to everyone who
    // reads the final state, and makes the waiters' nodes readable here.
    const usize old = __atomic_exchange_n(state_and_queue, set_state_on_drop_to, __ATOMIC_ACQ_REL);
    ZEPH_ASSERT_EQ(old & STATE_MASK, RUNNING);
    Waiter* queue = reinterpret_cast<Waiter*>(old & ~STATE_MASK);
    while (queue != nullptr) {
        // Once `signaled` is set the waiter may return and reuse its stack,
        // so everything needed from the node is read before. The wake-up
        // names the word only by its address, which the kernel does not
        // dereference for a process-private futex: should the memory already
        // serve something else, the worst is a spurious wake-up there, which
        // every futex user tolerates.
        Waiter* next = queue->next;
        u32* signaled = &queue->signaled;
        __atomic_store_n(signaled, 1, __ATOMIC_RELEASE);
        (void)sys::unix_::futex::futex_wake(signaled);
        queue = next;
    }
}

void Once::call_inner(bool ignore_poisoning, InitFn init, void* initializer) {
    usize state = __atomic_load_n(&state_and_queue_, __ATOMIC_ACQUIRE);
    for (;;) {
        switch (state) {
            case COMPLETE: return;
            case POISONED:
                if (!ignore_poisoning) core::panicking::panic("Once instance has previously been poisoned");
                [[fallthrough]];
            case INCOMPLETE: {
                if (!__atomic_compare_exchange_n(&state_and_queue_, &state, RUNNING, false, __ATOMIC_ACQUIRE,
                                                 __ATOMIC_ACQUIRE))
                    continue;
                // Ends the run poisoned, unless the initializer returns.
                once::WaiterQueue guard{&state_and_queue_, POISONED};
                OnceState once_state(state == POISONED, COMPLETE);
                init(initializer, once_state);
                guard.set_state_on_drop_to = once_state.set_state_on_drop_to();
                return;
            }
            default:
                if ((state & STATE_MASK) != RUNNING)
                    core::panicking::panic("assertion failed: state_and_queue.addr() & STATE_MASK == RUNNING");
                wait(&state_and_queue_, state);
                state = __atomic_load_n(&state_and_queue_, __ATOMIC_ACQUIRE);
        }
    }
}

}  // namespace zeph::sync
