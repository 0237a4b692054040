/*
 * Runs the thread wrapper against the real C library: a thread is started and joined, an
 * impossible stack size is refused, and a sleep is broken by signals. The refusal happens in a
 * child process because it ends the process. The sleep case keeps a helper thread signalling the
 * sleeper until a stop flag is set, then joins it before the shared struct goes out of scope.
 */
#include "zeph/sys/unix/thread.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/support/time.hpp"

namespace {

namespace imp = zeph::sys::unix_::thread;
using core::usize;
using core::time::Duration;

using zt_support::now_ns;

// ---------------------------------------------------------------- signals

int interruptions = 0;
void count_interruption(int) { __atomic_fetch_add(&interruptions, 1, __ATOMIC_RELAXED); }

}  // namespace

TEST_CASE(a_thread_runs_its_entry_and_is_joined) {
    int ran = 0;
    // The entry writes to `ran` by reference, so the value is read only after join.
    auto t = imp::Thread::new_(64 * 1024, imp::Entry::new_([&ran] { ran = 1; }));
    CHECK(t.is_ok());
    imp::Thread thread = core::move(t).unwrap();
    CHECK(thread.id() != pthread_t{});
    thread.join();
    CHECK_EQ(ran, 1);
    // Joining also resets the id to the zero value, so the handle no longer names a thread.
    CHECK(thread.id() == pthread_t{});
}

TEST_CASE(a_size_the_c_library_refuses_is_an_assertion_failure) {
    // musl takes any size from 2048 up, except ones too large to be real;
    // those are refused even rounded to pages.
    zt::ChildResult r = zt::run_in_child(
        [] { (void)imp::Thread::new_(core::USIZE_MAX - 100, imp::Entry::new_([] { ::printf("ran\n"); })); });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "assertion failed"));
    CHECK(!zt::contains(r.out_str(), "ran"));
}

TEST_CASE(sleep_lasts_the_full_duration_through_signals) {
    struct sigaction action;
    ::memset(&action, 0, sizeof action);
    action.sa_handler = count_interruption;  // no SA_RESTART: nanosleep returns EINTR
    ::sigaction(SIGUSR1, &action, nullptr);
    interruptions = 0;

    struct Pest {
        pthread_t target;
        int stop;
    } pest{::pthread_self(), 0};
    pthread_t t;
    ::pthread_create(
        &t, nullptr,
        [](void* arg) -> void* {
            auto* p = static_cast<Pest*>(arg);
            while (__atomic_load_n(&p->stop, __ATOMIC_ACQUIRE) == 0) {
                ::pthread_kill(p->target, SIGUSR1);
                ::usleep(3000);
            }
            return nullptr;
        },
        &pest);
    const core::u64 start = now_ns();
    imp::Thread::sleep(Duration::from_millis(40));
    // Taken before the helper is stopped and joined, so that this time does not count as sleep.
    const core::u64 elapsed = now_ns() - start;
    __atomic_store_n(&pest.stop, 1, __ATOMIC_RELEASE);
    ::pthread_join(t, nullptr);
    ::signal(SIGUSR1, SIG_DFL);

    CHECK(elapsed >= 40'000'000);
    // At one signal every 3 ms or so, 40 ms has room for about 13; asking for two tolerates a slow
    // scheduler.
    CHECK(__atomic_load_n(&interruptions, __ATOMIC_RELAXED) >= 2);
}
