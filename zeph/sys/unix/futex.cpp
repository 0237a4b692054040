#include "zeph/sys/unix/futex.hpp"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include "zeph/sys/unix/time.hpp"

namespace zeph::sys::unix_::futex {

namespace {

// The raw call; syscall() reads every argument as a long.
long futex_call(u32* futex, u32 op, u32 value, const ::timespec* deadline, u32 value3) {
    return ::syscall(SYS_FUTEX, reinterpret_cast<long>(futex), static_cast<long>(op), static_cast<long>(value),
                     reinterpret_cast<long>(deadline), 0L, static_cast<long>(value3));
}

}  // namespace

bool futex_wait(u32* futex, u32 expected, core::Option<core::time::Duration> timeout) {
    // FUTEX_WAIT_BITSET takes an absolute deadline, so a wait resumed after
    // a signal does not start its time-out over. A deadline beyond the
    // clock's range means no deadline.
    ::timespec deadline_storage;
    const ::timespec* deadline = nullptr;
    if (timeout.is_some()) {
        const core::Option<time::Timespec> at = time::futex_deadline(timeout.unwrap_unchecked());
        if (at.is_some()) {
            deadline_storage = at.unwrap_unchecked().to_timespec();
            deadline = &deadline_storage;
        }
    }
    for (;;) {
        // No need to enter the kernel for a word that has already changed.
        if (__atomic_load_n(futex, __ATOMIC_RELAXED) != expected) return true;
        const long r =
            futex_call(futex, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, deadline, FUTEX_BITSET_MATCH_ANY);
        if (r >= 0) return true;
        const int error = errno;
        if (error == EINTR) continue;
        // EAGAIN (the word changed before the kernel looked) and any other
        // error count as a wake-up: the caller re-checks its condition.
        return error != ETIMEDOUT;
    }
}

bool futex_wake(u32* futex) { return futex_call(futex, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, 0) > 0; }

void futex_wake_all(u32* futex) {
    (void)futex_call(futex, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, FUTEX_WAKE_ALL_COUNT, nullptr, 0);
}

}  // namespace zeph::sys::unix_::futex
