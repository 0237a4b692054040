/*
 * Checks a parker as a gate holding at most one wake-up token, between the thread that parks and
 * those that unpark it. The state word is first stepped through its values on one thread, then a
 * second thread is caught asleep and woken. Last, two threads pass a shared turn counter, each
 * parking on its own parker and unparking the other's.
 */
#include "zeph/sys/unix/thread_parker.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/support/time.hpp"

namespace {

namespace imp = zeph::sys::unix_::thread_parker;
using core::time::Duration;

using zt_support::now_ns;

// The thread gets the address of `body`, not a copy, so the caller must keep the closure alive
// until it has joined `t`.
template <class F> void run_thread(F& body, pthread_t& t) {
    ::pthread_create(
        &t, nullptr,
        [](void* arg) -> void* {
            (*static_cast<F*>(arg))();
            return nullptr;
        },
        &body);
}

}  // namespace

TEST_CASE(the_word_follows_its_transitions) {
    imp::Parker p;
    CHECK_EQ(p.state(), imp::EMPTY);
    p.unpark();
    CHECK_EQ(p.state(), imp::NOTIFIED);
    p.unpark();  // tokens do not add up
    CHECK_EQ(p.state(), imp::NOTIFIED);
    p.park();  // takes the token without sleeping
    CHECK_EQ(p.state(), imp::EMPTY);
    p.unpark();
    p.park_timeout(Duration::from_secs(10));
    CHECK_EQ(p.state(), imp::EMPTY);

    const core::u64 start = now_ns();
    // No token is left, so this call has to wait out its 10 ms and then put the word back to
    // EMPTY.
    p.park_timeout(Duration::from_millis(10));
    CHECK(now_ns() - start >= 10'000'000);
    CHECK_EQ(p.state(), imp::EMPTY);
}

TEST_CASE(a_sleeping_owner_is_parked_and_unpark_wakes_it) {
    imp::Parker p;
    int woke = 0;
    auto owner = [&] {
        p.park();
        __atomic_store_n(&woke, 1, __ATOMIC_RELEASE);
    };
    pthread_t t;
    run_thread(owner, t);
    // Bounded at 2000 sleeps of 500 us, about a second, so an owner that never parks fails the
    // next check.
    for (int i = 0; i < 2000 && p.state() != imp::PARKED; ++i) ::usleep(500);
    CHECK_EQ(p.state(), imp::PARKED);
    ::usleep(5000);
    CHECK_EQ(__atomic_load_n(&woke, __ATOMIC_ACQUIRE), 0);
    p.unpark();
    ::pthread_join(t, nullptr);
    CHECK_EQ(woke, 1);
    CHECK_EQ(p.state(), imp::EMPTY);
}

TEST_CASE(no_wake_up_is_lost_in_a_ping_pong) {
    // Two threads hand a turn back and forth through each other's parker;
    // a lost wake-up would hang the test.
    constexpr int ROUNDS = 20000;
    imp::Parker a;
    imp::Parker b;
    int turn = 0;  // even: a's turn; odd: b's
    auto player_b = [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            while (__atomic_load_n(&turn, __ATOMIC_ACQUIRE) % 2 == 0) b.park();
            // The turn moves before the unpark, so a woken partner finds it already its own. A
            // leftover token only costs another pass through the while loop.
            __atomic_fetch_add(&turn, 1, __ATOMIC_RELEASE);
            a.unpark();
        }
    };
    pthread_t t;
    run_thread(player_b, t);
    for (int i = 0; i < ROUNDS; ++i) {
        while (__atomic_load_n(&turn, __ATOMIC_ACQUIRE) % 2 == 1) a.park();
        __atomic_fetch_add(&turn, 1, __ATOMIC_RELEASE);
        b.unpark();
    }
    ::pthread_join(t, nullptr);
    CHECK_EQ(turn, 2 * ROUNDS);
}
