// Support for the futex and lock tests: a counting stand-in for the C
// library's syscall(), threads on pthread_create, and polling helpers.
//
// The library enters the kernel's futex call through syscall(); this header
// defines syscall() in the test program, which the dynamic linker then binds
// the library's calls to. The stand-in counts each futex operation, can run a
// hook just before a wait enters the kernel, and makes the system call
// itself. Release builds of the library carry no counter and no hook.
//
// Include it in exactly one file of a test program.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "core/base.hpp"
#include "tests/support/time.hpp"
#include "zeph/sys/unix/futex.hpp"

namespace futex_test {

using core::u32;
using core::u64;

struct Counts {
    u64 waits;  // FUTEX_WAIT_BITSET calls that reached the kernel
    u64 wakes;  // FUTEX_WAKE calls
};

inline Counts counts_now;

inline Counts counts() {
    return Counts{__atomic_load_n(&counts_now.waits, __ATOMIC_SEQ_CST),
                  __atomic_load_n(&counts_now.wakes, __ATOMIC_SEQ_CST)};
}

// Called once, on the calling thread, by the next futex wait on `word`, after
// the library decided to sleep and before the kernel compares the word.
inline u32* before_wait_word;
inline void (*before_wait_hook)();

inline long raw_syscall6(long n, long a, long b, long c, long d, long e, long f) {
    long ret;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    asm volatile("syscall"
                 : "=a"(ret)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return ret;
}

}  // namespace futex_test

extern "C" long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& x : a) x = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_futex) {
        const long op = a[1] & ~long{zeph::sys::unix_::futex::FUTEX_PRIVATE_FLAG};
        if (op == zeph::sys::unix_::futex::FUTEX_WAIT_BITSET) {
            __atomic_fetch_add(&futex_test::counts_now.waits, 1, __ATOMIC_SEQ_CST);
            if (futex_test::before_wait_word != nullptr &&
                reinterpret_cast<long>(futex_test::before_wait_word) == a[0]) {
                futex_test::before_wait_word = nullptr;
                futex_test::before_wait_hook();
            }
        } else if (op == zeph::sys::unix_::futex::FUTEX_WAKE) {
            __atomic_fetch_add(&futex_test::counts_now.wakes, 1, __ATOMIC_SEQ_CST);
        }
    }
    const long r = futex_test::raw_syscall6(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (r < 0 && r > -4096) {
        errno = static_cast<int>(-r);
        return -1;
    }
    return r;
}

namespace futex_test {

// A thread running `body`, joined by join() or at the latest by the
// destructor. `tid()` waits until the thread has started.
template <class F> class Thread {
public:
    explicit Thread(F body) : body_(body) {
        if (::pthread_create(&thread_, nullptr, &run, this) != 0) {
            ::fprintf(stderr, "pthread_create failed\n");
            ::abort();
        }
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    void join() {
        if (joined_) return;
        ::pthread_join(thread_, nullptr);
        joined_ = true;
    }
    pthread_t native() const { return thread_; }
    pid_t tid() const {
        pid_t t;
        while ((t = __atomic_load_n(&tid_, __ATOMIC_ACQUIRE)) == 0) ::sched_yield();
        return t;
    }

private:
    static void* run(void* self) {
        Thread& t = *static_cast<Thread*>(self);
        __atomic_store_n(&t.tid_, static_cast<pid_t>(::syscall(SYS_gettid)), __ATOMIC_RELEASE);
        t.body_();
        return nullptr;
    }

    F body_;
    pthread_t thread_;
    pid_t tid_ = 0;
    bool joined_ = false;
};

// Runs body(0) … body(n − 1) on n threads at once and joins them.
template <class F> void run_together(int n, F body) {
    constexpr int MAX = 16;
    struct Start {
        F* body;
        int index;
    } starts[MAX];
    pthread_t ids[MAX];
    if (n > MAX) ::abort();
    for (int i = 0; i < n; ++i) {
        starts[i] = Start{&body, i};
        auto run = [](void* p) -> void* {
            const Start& s = *static_cast<Start*>(p);
            (*s.body)(s.index);
            return nullptr;
        };
        if (::pthread_create(&ids[i], nullptr, run, &starts[i]) != 0) ::abort();
    }
    for (int i = 0; i < n; ++i) ::pthread_join(ids[i], nullptr);
}

using zt_support::eventually;
using zt_support::now_ns;
using zt_support::sleep_ms;

// Whether thread `tid` of this process sleeps in the kernel (state S in
// /proc). The lock tests' threads block nowhere but in futex waits.
inline bool is_asleep(pid_t tid) {
    char path[64];
    ::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    buf[n] = 0;
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const char* close = nullptr;
    for (const char* p = buf; *p; ++p)
        if (*p == ')') close = p;
    return close != nullptr && close[1] == ' ' && close[2] == 'S';
}

// Waits until `tid` sleeps in a futex wait that started after `waits_before`
// waits had been counted.
inline bool eventually_asleep(pid_t tid, u64 waits_before) {
    return eventually([&] { return counts().waits > waits_before && is_asleep(tid); });
}

inline u32 load(const u32& word) { return __atomic_load_n(&word, __ATOMIC_SEQ_CST); }

}  // namespace futex_test
