// Support for the synchronization tests: threads on pthread_create whose
// join is bounded in time (a lost wake-up fails the test instead of hanging
// it), a simulated panic (the counts raised as the panic handler raises
// them, and real unwinding through the library's frames with a test
// exception).
#pragma once

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "core/base.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/time.hpp"
#include "tests/unwind_glue/test_exception.hpp"
#include "unwind_glue/cxa_catch.hpp"
#include "zeph/panicking.hpp"

namespace sync_test {

using core::u64;

inline constexpr int MAX_THREADS = 64;

using zt_support::now_ns;
using zt_support::sleep_ms;

// Threads running body(index), index 0 .. n-1. `join` waits at most
// `limit_ms` in all; a thread still running then is reported and the test
// program exits with a failure (the thread cannot be cleaned up).
template <class F> class Threads {
public:
    Threads(int n, F body) : body_(body), n_(n) {
        if (n > MAX_THREADS) die("too many threads");
        for (int i = 0; i < n; ++i) {
            starts_[i] = Start{this, i};
            if (::pthread_create(&threads_[i], nullptr, &run, &starts_[i]) != 0) die("pthread_create failed");
        }
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() { join(); }

    void join(long limit_ms = 30'000) {
        if (joined_) return;
        ::timespec deadline;
        ::clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += limit_ms / 1000;
        deadline.tv_nsec += (limit_ms % 1000) * 1'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000;
        }
        for (int i = 0; i < n_; ++i)
            if (::pthread_timedjoin_np(threads_[i], nullptr, &deadline) != 0)
                die("a thread did not finish in time (lost wake-up or deadlock)");
        joined_ = true;
    }

private:
    struct Start {
        Threads* self;
        int index;
    };

    [[noreturn]] static void die(const char* why) {
        ::fprintf(stderr, "sync test: %s\n", why);
        ::fflush(stderr);
        ::_exit(1);
    }

    static void* run(void* p) {
        Start& s = *static_cast<Start*>(p);
        s.self->body_(s.index);
        return nullptr;
    }

    F body_;
    int n_;
    bool joined_ = false;
    pthread_t threads_[MAX_THREADS];
    Start starts_[MAX_THREADS];
};

// ------------------------------------------------------------ simulated panics

inline thread_local zt_unwind::TestException* current_panic = nullptr;

// Inside catch_simulated_panic: raises the panic counts and unwinds to it.
[[noreturn]] ZEPH_NOINLINE inline void simulated_panic() {
    (void)zeph::panicking::panic_count::increase();
    (void)zt_unwind::raise(*current_panic);
    ::fprintf(stderr, "sync test: raising the simulated panic failed\n");
    ::_exit(1);
}

// Runs body(), which is to end in simulated_panic(); catches the unwinding
// and lowers the counts again, as a catching frame does. True when the
// simulated panic was caught.
template <class F> bool catch_simulated_panic(F body) {
    zt_unwind::TestException e;
    zt_unwind::TestException* outer = current_panic;
    current_panic = &e;
    bool caught = false;
    try {
        body();
    } catch (...) {
        caught = zeph::unwind_glue::take_caught_exception() == &e.header;
        zeph::panicking::panic_count::decrease();
    }
    current_panic = outer;
    return caught;
}

}  // namespace sync_test
