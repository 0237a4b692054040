#include "zeph/rt/cxxabi.hpp"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/str/str.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/sys/unix/thread_local_dtor.hpp"

namespace {

using core::u32;
using core::usize;

// The abort paths write unbuffered: they must not allocate or lock.
template <usize N> [[noreturn]] ZEPH_COLD void fatal(const char (&message)[N]) {
    zeph::sys::unix_::stdio::RawStderr err;
    (void)err.write_str(core::Str(message, N - 1));
    zeph::sys::unix_::abort_internal();
}

// ------------------------------------------------------------ static guards
//
// The futex word of a guard:
//
//   0              no thread is initializing
//   tid            thread `tid` is initializing, nobody waits
//   tid | WAITERS  thread `tid` is initializing, others sleep on the word
//
// A thread takes the word from 0 to its id; a waiter sets WAITERS and
// sleeps while the word is unchanged; release and abort put back 0 and wake
// everyone if WAITERS was set. Release sets the done byte before clearing
// the word, so whoever takes the word afterwards sees it done.

constexpr u32 WAITERS = 0x80000000u;
constexpr u32 TID_MASK = 0x3FFFFFFFu;

// musl has no <linux/futex.h>.
constexpr long FUTEX_WAIT = 0;
constexpr long FUTEX_WAKE = 1;
constexpr long FUTEX_PRIVATE_FLAG = 128;

core::u8* done_byte(core::u64* guard) { return reinterpret_cast<core::u8*>(guard); }
u32* futex_word(core::u64* guard) { return reinterpret_cast<u32*>(guard) + 1; }

void futex_wait(u32* word, u32 expected) {
    // EINTR and EAGAIN both mean "look again", which the caller does.
    ::syscall(SYS_futex, reinterpret_cast<long>(word), FUTEX_WAIT | FUTEX_PRIVATE_FLAG, static_cast<long>(expected), 0L,
              0L, 0L);
}

void futex_wake_all(u32* word) {
    ::syscall(SYS_futex, reinterpret_cast<long>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, static_cast<long>(INT_MAX), 0L,
              0L, 0L);
}

void unlock_guard(core::u64* guard) {
    u32 previous = __atomic_exchange_n(futex_word(guard), 0u, __ATOMIC_RELEASE);
    if (previous & WAITERS) futex_wake_all(futex_word(guard));
}

}  // namespace

namespace std {

void terminate() noexcept { fatal("fatal runtime error: terminate called\n"); }

}  // namespace std

void __cxa_pure_virtual() { fatal("fatal runtime error: pure virtual method called\n"); }

void __cxa_deleted_virtual() { fatal("fatal runtime error: deleted virtual method called\n"); }

void __cxa_throw_bad_array_new_length() {
    fatal("fatal runtime error: array length in a new-expression is out of range\n");
}

int __cxa_guard_acquire(core::u64* guard) {
    if (__atomic_load_n(done_byte(guard), __ATOMIC_ACQUIRE) != 0) return 0;
    u32* word = futex_word(guard);
    const u32 tid = static_cast<u32>(::syscall(SYS_gettid)) & TID_MASK;
    for (;;) {
        u32 current = 0;
        if (__atomic_compare_exchange_n(word, &current, tid, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            // Another thread may have finished between the first check and
            // taking the word.
            if (__atomic_load_n(done_byte(guard), __ATOMIC_ACQUIRE) != 0) {
                unlock_guard(guard);
                return 0;
            }
            return 1;
        }
        if ((current & TID_MASK) == tid) {
            fatal("fatal runtime error: recursive initialization of a function-local static\n");
        }
        if (!(current & WAITERS)) {
            if (!__atomic_compare_exchange_n(word, &current, current | WAITERS, false, __ATOMIC_RELAXED,
                                             __ATOMIC_RELAXED)) {
                continue;
            }
            current |= WAITERS;
        }
        futex_wait(word, current);
        if (__atomic_load_n(done_byte(guard), __ATOMIC_ACQUIRE) != 0) return 0;
    }
}

void __cxa_guard_release(core::u64* guard) noexcept {
    __atomic_store_n(done_byte(guard), core::u8{1}, __ATOMIC_RELEASE);
    unlock_guard(guard);
}

void __cxa_guard_abort(core::u64* guard) noexcept { unlock_guard(guard); }

int __cxa_thread_atexit(void (*dtor)(void*), void* object, void*) noexcept {
    zeph::sys::unix_::thread_local_dtor::register_dtor(object, dtor);
    return 0;
}
