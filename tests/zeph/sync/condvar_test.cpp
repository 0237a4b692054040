// The public Condvar: a bounded queue between producers and consumers,
// timed waits, waits with a predicate, poisoning seen by a waiter, and the
// Debug forms.
#include "zeph/sync/condvar.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"
#include "zeph/sync/mutex.hpp"

using core::u64;
using core::time::Duration;
using zeph::sync::Condvar;
using zeph::sync::Mutex;
using zeph::sync::MutexGuard;
using zeph::sync::WaitTimeoutResult;

namespace {

constexpr int CAPACITY = 4;

struct Queue {
    u64 items[CAPACITY];
    int head;
    int len;
    int producers_left;
};

// Whether `m` is locked, seen from another thread.
template <class T> bool locked_elsewhere(const Mutex<T>& m) {
    bool locked = false;
    sync_test::Threads t(1, [&](int) { locked = m.try_lock().is_err(); });
    t.join();
    return locked;
}

}  // namespace

// Producers block while the queue is full, consumers while it is empty; a
// lost wake-up stalls the test and fails it through the bounded join.
TEST_CASE(bounded_queue) {
    const Mutex<Queue> queue(Queue{{}, 0, 0, 4});
    const Condvar not_full;
    const Condvar not_empty;
    constexpr int PRODUCERS = 4;
    constexpr int CONSUMERS = 4;
    constexpr u64 ITEMS = 20'000;  // per producer
    u64 consumed_sum = 0;
    u64 consumed_count = 0;
    int overfull = 0;
    {
        sync_test::Threads t(PRODUCERS + CONSUMERS, [&](int i) {
            if (i < PRODUCERS) {
                for (u64 k = 1; k <= ITEMS; ++k) {
                    auto g =
                        not_full.wait_while(queue.lock().unwrap(), [](Queue& q) { return q.len == CAPACITY; }).unwrap();
                    g->items[(g->head + g->len) % CAPACITY] = k;
                    g->len += 1;
                    if (g->len > CAPACITY) overfull += 1;
                    not_empty.notify_one();
                }
                auto g = queue.lock().unwrap();
                if (--g->producers_left == 0) not_empty.notify_all();
            } else {
                u64 sum = 0, count = 0;
                for (;;) {
                    auto g = not_empty
                                 .wait_while(queue.lock().unwrap(),
                                             [](Queue& q) { return q.len == 0 && q.producers_left > 0; })
                                 .unwrap();
                    if (g->len == 0) break;  // empty and no producer left
                    sum += g->items[g->head];
                    g->head = (g->head + 1) % CAPACITY;
                    g->len -= 1;
                    ++count;
                    not_full.notify_one();
                }
                auto g = queue.lock().unwrap();
                consumed_sum += sum;
                consumed_count += count;
            }
        });
    }
    CHECK_EQ(overfull, 0);
    CHECK_EQ(consumed_count, PRODUCERS * ITEMS);
    CHECK_EQ(consumed_sum, PRODUCERS * ITEMS * (ITEMS + 1) / 2);
}

TEST_CASE(wait_timeout_without_notification_times_out) {
    const Mutex<int> m(1);
    const Condvar cv;
    const u64 start = sync_test::now_ns();
    auto r = cv.wait_timeout(m.lock().unwrap(), Duration::from_millis(10)).unwrap();
    const u64 took = sync_test::now_ns() - start;
    CHECK(r.result.timed_out());
    CHECK(took >= 10'000'000);
    CHECK_EQ(*r.guard, 1);
    CHECK(locked_elsewhere(m));  // the guard holds the lock again
}

// The natural loop: the guard is handed to the wait and assigned back.
TEST_CASE(wait_timeout_loop_reassigns_its_guard) {
    const Mutex<int> m(0);
    const Condvar cv;
    sync_test::Threads t(1, [&](int) {
        for (int i = 0; i < 3; ++i) {
            sync_test::sleep_ms(2);
            *m.lock().unwrap() += 1;
            cv.notify_one();
        }
    });
    auto g = m.lock().unwrap();
    int rounds = 0;
    while (*g < 3 && rounds < 10'000) {
        g = cv.wait_timeout(core::move(g), Duration::from_millis(50)).unwrap().guard;
        ++rounds;
    }
    CHECK_EQ(*g, 3);
    CHECK(locked_elsewhere(m));
}

TEST_CASE(wait_timeout_woken_by_notification) {
    const Mutex<bool> ready(false);
    const Condvar cv;
    sync_test::Threads t(1, [&](int) {
        sync_test::sleep_ms(20);
        *ready.lock().unwrap() = true;
        cv.notify_one();
    });
    auto r = cv.wait_timeout_while(ready.lock().unwrap(), Duration::from_secs(20), [](bool& b) { return !b; }).unwrap();
    CHECK(!r.result.timed_out());
    CHECK(*r.guard);
}

TEST_CASE(wait_timeout_while_times_out_when_condition_holds) {
    const Mutex<int> m(0);
    const Condvar cv;
    int checks = 0;
    const u64 start = sync_test::now_ns();
    auto r = cv.wait_timeout_while(m.lock().unwrap(), Duration::from_millis(15), [&](int&) {
                   ++checks;
                   return true;
               }).unwrap();
    CHECK(r.result.timed_out());
    CHECK(sync_test::now_ns() - start >= 15'000'000);
    CHECK(checks >= 1);
    // A condition that is already false returns at once, not timed out.
    auto quick =
        cv.wait_timeout_while(core::move(r.guard), Duration::from_secs(20), [](int&) { return false; }).unwrap();
    CHECK(!quick.result.timed_out());
}

TEST_CASE(wait_while_returns_at_once_when_condition_is_false) {
    const Mutex<int> m(3);
    const Condvar cv;
    auto g = cv.wait_while(m.lock().unwrap(), [](int& v) { return v != 3; }).unwrap();
    CHECK_EQ(*g, 3);
}

// The waiter's mutex is poisoned while it sleeps: its wait hands the guard
// back inside a PoisonError.
TEST_CASE(waiter_sees_poison) {
    // 0: start; 1: the waiter sleeps (it released the lock only by waiting); 2: done.
    const Mutex<int> m(0);
    const Condvar cv;
    bool err = false;
    int seen = -1;
    {
        sync_test::Threads t(1, [&](int) {
            auto g = m.lock().unwrap();
            *g = 1;
            auto r = cv.wait_while(core::move(g), [](int& v) { return v != 2; });
            err = r.is_err();
            if (err) seen = *r.unwrap_err_unchecked().get_ref();
        });
        while (*m.lock().unwrap() != 1) sync_test::sleep_ms(1);
        (void)sync_test::catch_simulated_panic([&] {
            auto g = m.lock().unwrap();
            *g = 2;
            cv.notify_all();
            sync_test::simulated_panic();
        });
    }
    CHECK(m.is_poisoned());
    CHECK(err);
    CHECK_EQ(seen, 2);
}

TEST_CASE(debug_forms) {
    const Condvar cv;
    CHECK_EQ(::alloc::fmt::format<"{:?}">(cv).as_str(), "Condvar { .. }");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(WaitTimeoutResult(true)).as_str(), "WaitTimeoutResult(true)");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(WaitTimeoutResult(false)).as_str(), "WaitTimeoutResult(false)");
}
