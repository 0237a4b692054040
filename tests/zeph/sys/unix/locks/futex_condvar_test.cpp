// The futex condition variable: time-outs, notify_one and notify_all, a
// notification racing with the waiter's sleep, and waiting in a loop through
// wake-ups that change nothing.
#include "zeph/sys/unix/locks/futex_condvar.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sys/unix/futex_test_support.hpp"

using core::u32;
using core::u64;
using core::time::Duration;
using futex_test::counts;
using futex_test::eventually;
using futex_test::now_ns;
using futex_test::Thread;
using zeph::sys::unix_::locks::futex_condvar::Condvar;
using zeph::sys::unix_::locks::futex_mutex::Mutex;

namespace {

constexpr u64 MS = 1'000'000;

static_assert(sizeof(Condvar) == 4);
u32* word(Condvar& c) { return reinterpret_cast<u32*>(&c); }
u32 mutex_word(Mutex& m) { return futex_test::load(*reinterpret_cast<u32*>(&m)); }

constinit Mutex global_mutex;
constinit Condvar global_condvar;

}  // namespace

// Without a notification the wait times out, with the mutex held again.
TEST_CASE(wait_timeout_expires) {
    Mutex& m = global_mutex;
    Condvar& c = global_condvar;
    const Duration timeouts[] = {Duration::ZERO, Duration::from_millis(10)};
    for (Duration d : timeouts) {
        m.lock();
        const u64 start = now_ns();
        CHECK(!c.wait_timeout(m, d));
        const u64 elapsed = now_ns() - start;
        CHECK(elapsed >= static_cast<u64>(d.as_nanos()));
        CHECK(elapsed < static_cast<u64>(d.as_nanos()) + 2000 * MS);
        CHECK_EQ(mutex_word(m), 1u);
        CHECK(!m.try_lock());
        m.unlock();
    }
}

// A notification ends a timed wait with true; the largest time-out waits
// without a limit rather than timing out at once.
TEST_CASE(notification_ends_a_timed_wait) {
    const Duration timeouts[] = {Duration::from_secs(60), Duration::MAX};
    for (Duration d : timeouts) {
        Mutex m;
        Condvar c;
        bool ready = false, result = false;
        u64 waited = 0;
        m.lock();
        Thread t([&] {
            futex_test::sleep_ms(30);
            m.lock();
            ready = true;
            m.unlock();
            c.notify_one();
        });
        const u64 start = now_ns();
        while (!ready) result = c.wait_timeout(m, d);
        waited = now_ns() - start;
        m.unlock();
        t.join();
        CHECK(result);
        CHECK(waited >= 20 * MS);
    }
}

// The waiter has read the counter and unlocked the mutex when the
// notification comes, just before it sleeps: the wait returns at once.
TEST_CASE(notification_before_the_sleep_is_not_lost) {
    static Mutex m;
    static Condvar c;
    futex_test::before_wait_word = word(c);
    futex_test::before_wait_hook = [] {
        // The mutex is free now, as a notifier would find it.
        CHECK(m.try_lock());
        m.unlock();
        c.notify_one();
    };
    m.lock();
    const u64 start = now_ns();
    CHECK(c.wait_timeout(m, Duration::from_secs(10)));
    CHECK(now_ns() - start < 5000 * MS);
    CHECK(futex_test::before_wait_word == nullptr);  // the hook ran
    CHECK_EQ(mutex_word(m), 1u);
    m.unlock();
}

// notify_one wakes one of three sleepers, notify_all the rest.
TEST_CASE(notify_one_and_notify_all) {
    Mutex m;
    Condvar c;
    int woken = 0;
    auto body = [&] {
        m.lock();
        c.wait(m);
        ++woken;
        m.unlock();
    };
    const u64 waits = counts().waits;
    Thread a(body), b(body), d(body);
    CHECK(eventually([&] {
        return counts().waits >= waits + 3 && futex_test::is_asleep(a.tid()) && futex_test::is_asleep(b.tid()) &&
               futex_test::is_asleep(d.tid());
    }));
    c.notify_one();
    CHECK(eventually([&] {
        m.lock();
        const int n = woken;
        m.unlock();
        return n == 1;
    }));
    futex_test::sleep_ms(20);
    m.lock();
    CHECK_EQ(woken, 1);
    m.unlock();
    c.notify_all();
    a.join();
    b.join();
    d.join();
    CHECK_EQ(woken, 3);
    CHECK_EQ(*word(c), 2u);
}

// Wake-ups that change nothing (notify_all with the condition still false)
// return from wait; a caller's loop waits on, and ends on the real one.
TEST_CASE(loop_waits_through_spurious_wake_ups) {
    Mutex m;
    Condvar c;
    bool ready = false;
    int wake_ups = 0;
    bool ready_at_exit = false;
    const u64 waits = counts().waits;
    Thread t([&] {
        m.lock();
        while (!ready) {
            c.wait(m);
            ++wake_ups;
        }
        ready_at_exit = ready;
        m.unlock();
    });
    u64 seen = waits;
    for (int i = 0; i < 3; ++i) {
        CHECK(futex_test::eventually_asleep(t.tid(), seen));
        seen = counts().waits;
        c.notify_all();
    }
    CHECK(futex_test::eventually_asleep(t.tid(), seen));
    m.lock();
    ready = true;
    m.unlock();
    c.notify_one();
    t.join();
    CHECK(ready_at_exit);
    CHECK_EQ(wake_ups, 4);
}

// Two threads hand a turn back and forth; a lost wake-up would stall them
// (each wait is bounded, and a time-out counts as a failure).
TEST_CASE(ping_pong_loses_no_wake_up) {
    Mutex m;
    Condvar c;
    int turn = 0;
    int timeouts = 0;
    constexpr int ROUNDS = 20'000;
    auto player = [&](int me) {
        for (int i = 0; i < ROUNDS; ++i) {
            m.lock();
            while (turn != me) {
                if (!c.wait_timeout(m, Duration::from_secs(5))) ++timeouts;
            }
            turn = 1 - me;
            m.unlock();
            c.notify_one();
        }
    };
    futex_test::run_together(2, player);
    CHECK_EQ(timeouts, 0);
    CHECK_EQ(turn, 0);
}
