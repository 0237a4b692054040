// The futex calls: the early return on a changed word, time-outs (zero,
// short, too large for a deadline), wake-ups of one and of all sleepers, and
// a signal arriving during a timed wait.
#include "zeph/sys/unix/futex.hpp"

#include <signal.h>
#include <string.h>

#include "tests/harness/harness.hpp"
#include "tests/zeph/sys/unix/futex_test_support.hpp"

using core::None;
using core::u32;
using core::u64;
using core::time::Duration;
using futex_test::counts;
using futex_test::now_ns;
using futex_test::Thread;
using zeph::sys::unix_::futex::futex_wait;
using zeph::sys::unix_::futex::futex_wake;
using zeph::sys::unix_::futex::futex_wake_all;

namespace {

constexpr u64 MS = 1'000'000;

}  // namespace

// A word that no longer holds the expected value returns true without
// entering the kernel, whatever the time-out.
TEST_CASE(changed_word_returns_at_once) {
    u32 word = 5;
    const u64 before = counts().waits;
    CHECK(futex_wait(&word, 4, None));
    CHECK(futex_wait(&word, 4, Duration::ZERO));
    CHECK(futex_wait(&word, 4, Duration::MAX));
    CHECK_EQ(counts().waits, before);
}

TEST_CASE(time_outs_return_false_after_they_pass) {
    u32 word = 7;
    struct Case {
        Duration timeout;
        u64 min_ns;
    };
    const Case cases[] = {
        {Duration::ZERO, 0},
        {Duration::NANOSECOND, 0},
        {Duration::from_millis(10), 10 * MS},
        {Duration::new_(0, 25'000'000), 25 * MS},
    };
    for (const Case& c : cases) {
        const u64 start = now_ns();
        CHECK(!futex_wait(&word, 7, c.timeout));
        const u64 elapsed = now_ns() - start;
        CHECK(elapsed >= c.min_ns);
        CHECK(elapsed < c.min_ns + 2000 * MS);
    }
    CHECK_EQ(word, 7u);
}

TEST_CASE(wake_reports_whether_a_thread_slept) {
    u32 word = 0;
    CHECK(!futex_wake(&word));

    bool result = false;
    const u64 before = counts().waits;
    Thread t([&] { result = futex_wait(&word, 0, Duration::from_secs(60)); });
    CHECK(futex_test::eventually_asleep(t.tid(), before));
    __atomic_store_n(&word, 1, __ATOMIC_RELEASE);
    CHECK(futex_wake(&word));
    t.join();
    CHECK(result);
}

// The largest Duration overflows the deadline: the wait has none, rather
// than none at all or an immediate time-out. The waiter is seen asleep in
// its one kernel wait, and only the wake ends it.
TEST_CASE(largest_timeout_waits_without_deadline) {
    u32 word = 0;
    bool result = false;
    const u64 before = counts().waits;
    Thread t([&] { result = futex_wait(&word, 0, Duration::MAX); });
    CHECK(futex_test::eventually_asleep(t.tid(), before));
    __atomic_store_n(&word, 1, __ATOMIC_RELEASE);
    CHECK(futex_wake(&word));
    t.join();
    CHECK(result);
    CHECK_EQ(counts().waits, before + 1);
}

TEST_CASE(wake_all_wakes_every_sleeper) {
    u32 word = 0;
    int woken = 0;
    auto body = [&] {
        while (__atomic_load_n(&word, __ATOMIC_ACQUIRE) == 0) futex_wait(&word, 0, None);
        __atomic_fetch_add(&woken, 1, __ATOMIC_RELAXED);
    };
    const u64 before = counts().waits;
    Thread a(body), b(body), c(body);
    CHECK(futex_test::eventually([&] {
        return counts().waits >= before + 3 && futex_test::is_asleep(a.tid()) && futex_test::is_asleep(b.tid()) &&
               futex_test::is_asleep(c.tid());
    }));
    // One wake wakes one sleeper.
    CHECK(futex_wake(&word));
    __atomic_store_n(&word, 1, __ATOMIC_RELEASE);
    futex_wake_all(&word);
    a.join();
    b.join();
    c.join();
    CHECK_EQ(woken, 3);
}

namespace {

int signals_seen;
void on_signal(int) { __atomic_fetch_add(&signals_seen, 1, __ATOMIC_RELAXED); }

}  // namespace

// An interrupted wait resumes with its original deadline: it neither returns
// early nor starts its time-out over.
TEST_CASE(signal_during_wait_keeps_the_deadline) {
    struct sigaction sa;
    ::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;  // no SA_RESTART: the kernel reports EINTR
    ::sigaction(SIGUSR1, &sa, nullptr);

    u32 word = 0;
    bool result = true;
    u64 elapsed = 0;
    const u64 before = counts().waits;
    Thread t([&] {
        const u64 start = now_ns();
        result = futex_wait(&word, 0, Duration::from_millis(300));
        elapsed = now_ns() - start;
    });
    CHECK(futex_test::eventually_asleep(t.tid(), before));
    futex_test::sleep_ms(50);
    ::pthread_kill(t.native(), SIGUSR1);
    t.join();
    CHECK_EQ(__atomic_load_n(&signals_seen, __ATOMIC_RELAXED), 1);
    CHECK_EQ(counts().waits, before + 2);  // interrupted, then resumed
    CHECK(!result);
    CHECK(elapsed >= 300 * MS);
    CHECK(elapsed < 1000 * MS);
}
