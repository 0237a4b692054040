#include "zeph/sys/unix/thread_parker.hpp"

#include "core/option/option.hpp"
#include "zeph/sys/unix/futex.hpp"

namespace zeph::sys::unix_::thread_parker {

namespace {

// The futex call takes the word as unsigned; PARKED is its bit pattern.
core::u32* futex_word(core::i32* state) { return reinterpret_cast<core::u32*>(state); }
constexpr core::u32 PARKED_BITS = static_cast<core::u32>(PARKED);

}  // namespace

void Parker::park() {
    // NOTIFIED → EMPTY returns at once; EMPTY → PARKED goes to sleep.
    if (__atomic_sub_fetch(&state_, 1, __ATOMIC_ACQUIRE) == EMPTY) return;
    for (;;) {
        (void)futex::futex_wait(futex_word(&state_), PARKED_BITS, core::None);
        core::i32 expected = NOTIFIED;
        if (__atomic_compare_exchange_n(&state_, &expected, EMPTY, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) return;
        // Woken without a token (a wake meant for someone else, or none at
        // all): still PARKED, sleep again.
    }
}

void Parker::park_timeout(core::time::Duration timeout) {
    if (__atomic_sub_fetch(&state_, 1, __ATOMIC_ACQUIRE) == EMPTY) return;
    (void)futex::futex_wait(futex_word(&state_), PARKED_BITS, core::Some(timeout));
    // Whatever ended the wait (a token, the time-out or nothing), the owner
    // is awake now and any token is consumed.
    (void)__atomic_exchange_n(&state_, EMPTY, __ATOMIC_ACQUIRE);
}

void Parker::unpark() {
    if (__atomic_exchange_n(&state_, NOTIFIED, __ATOMIC_RELEASE) == PARKED)
        (void)futex::futex_wake(futex_word(&state_));
}

}  // namespace zeph::sys::unix_::thread_parker
