// Once: one initializer among many threads, waiters released only after it
// finished, poisoning by a panicking initializer or by OnceState::poison,
// forced runs, and the Debug forms.
#include "zeph/sync/once.hpp"

#include "core/assert.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"
#include "zeph/panic.hpp"

using core::u64;
using core::usize;
using zeph::sync::Once;
using zeph::sync::OnceState;

namespace {

static_assert(sizeof(Once) == sizeof(usize));

usize word(const Once& o) { return __atomic_load_n(reinterpret_cast<const usize*>(&o), __ATOMIC_SEQ_CST); }

constinit Once global_once;

}  // namespace

TEST_CASE(runs_once_and_then_is_complete) {
    CHECK_EQ(word(global_once), usize{0});
    CHECK(!global_once.is_completed());
    int runs = 0;
    global_once.call_once([&] { ++runs; });
    global_once.call_once([&] { ++runs; });
    global_once.call_once_force([&](OnceState&) { ++runs; });
    CHECK_EQ(runs, 1);
    CHECK(global_once.is_completed());
    CHECK_EQ(word(global_once), usize{3});
}

// Many threads arrive while a slow initializer runs: it runs once, and every
// thread returns only after it finished, seeing what it wrote.
TEST_CASE(many_threads_one_initializer) {
    for (int round = 0; round < 20; ++round) {
        Once once;
        int runs = 0;
        u64 value = 0;  // plain: published by the Once
        int wrong = 0;
        constexpr int THREADS = 16;
        int started = 0;
        {
            sync_test::Threads t(THREADS, [&](int) {
                __atomic_fetch_add(&started, 1, __ATOMIC_RELAXED);
                while (__atomic_load_n(&started, __ATOMIC_RELAXED) < THREADS) ::sched_yield();
                once.call_once([&] {
                    __atomic_fetch_add(&runs, 1, __ATOMIC_RELAXED);
                    if (round % 4 == 0) sync_test::sleep_ms(20);  // let the others queue up
                    value = 0x1234'5678'9abc'def0;
                });
                if (value != 0x1234'5678'9abc'def0) __atomic_fetch_add(&wrong, 1, __ATOMIC_RELAXED);
            });
        }
        CHECK_EQ(runs, 1);
        CHECK_EQ(wrong, 0);
        CHECK_EQ(word(once), usize{3});
    }
}

TEST_CASE(waiters_queue_on_the_word_while_running) {
    Once once;
    int release = 0;
    {
        sync_test::Threads runner(1, [&](int) {
            once.call_once([&] {
                while (__atomic_load_n(&release, __ATOMIC_ACQUIRE) == 0) sync_test::sleep_ms(1);
            });
        });
        while ((word(once) & 3) != 2) sync_test::sleep_ms(1);
        CHECK_EQ(word(once), usize{2});  // running, no waiter yet
        bool returned = false;
        sync_test::Threads waiter(1, [&](int) {
            once.call_once([] {});
            __atomic_store_n(&returned, true, __ATOMIC_RELEASE);
        });
        while (word(once) == 2) sync_test::sleep_ms(1);
        // A node address with the running bits.
        CHECK_EQ(word(once) & 3, usize{2});
        CHECK(word(once) > 3);
        sync_test::sleep_ms(10);
        CHECK(!__atomic_load_n(&returned, __ATOMIC_ACQUIRE));
        __atomic_store_n(&release, 1, __ATOMIC_RELEASE);
        waiter.join();
        CHECK(returned);
    }
    CHECK_EQ(word(once), usize{3});
}

TEST_CASE(panicking_initializer_poisons) {
    Once once;
    const bool caught = sync_test::catch_simulated_panic([&] { once.call_once([] { sync_test::simulated_panic(); }); });
    CHECK(caught);
    CHECK_EQ(word(once), usize{1});
    CHECK(!once.is_completed());

    // A normal run now panics.
    const zt::ChildResult r = zt::run_in_child([&] { once.call_once([] {}); });
    CHECK(!(r.exited && r.status == 0));
    CHECK(zt::contains(r.err_str(), "Once instance has previously been poisoned"));

    // A forced run sees the poison; when it completes, the Once is complete.
    bool saw_poison = false;
    once.call_once_force([&](OnceState& s) { saw_poison = s.is_poisoned(); });
    CHECK(saw_poison);
    CHECK(once.is_completed());
    int runs = 0;
    once.call_once([&] { ++runs; });
    CHECK_EQ(runs, 0);
}

// The same with a real panic, caught by the library's catching frame: in a
// child, since the panic hook reports on standard error.
TEST_CASE(real_panic_in_initializer_poisons) {
    const zt::ChildResult r = zt::run_in_child([] {
        Once once;
        auto caught = zeph::panic::catch_unwind([&] { once.call_once([] { ZEPH_PANIC("initializer failed"); }); });
        if (caught.is_ok() || word(once) != 1 || zeph::panicking::panicking()) ::_exit(2);
        ::fprintf(stderr, "-- poisoned --\n");
        once.call_once([] {});
    });
    CHECK(!(r.exited && r.status == 0));
    CHECK(!(r.exited && r.status == 2));
    CHECK(zt::contains(r.err_str(), "initializer failed"));
    CHECK(zt::contains(r.err_str(), "-- poisoned --"));
    CHECK(zt::contains(r.err_str(), "Once instance has previously been poisoned"));
}

TEST_CASE(poison_without_panicking) {
    Once once;
    once.call_once_force([](OnceState& s) {
        CHECK(!s.is_poisoned());
        s.poison();
    });
    CHECK_EQ(word(once), usize{1});
    bool saw_poison = false;
    once.call_once_force([&](OnceState& s) { saw_poison = s.is_poisoned(); });
    CHECK(saw_poison);
    CHECK(once.is_completed());
}

// Threads waiting on a run that panics are released, and (forced) one of
// them runs the initializer again, seeing the poison.
TEST_CASE(waiters_released_by_a_panicking_run) {
    Once once;
    int release = 0;
    int forced_runs = 0;
    int saw_poison = 0;
    constexpr int WAITERS = 8;
    {
        sync_test::Threads runner(1, [&](int) {
            (void)sync_test::catch_simulated_panic([&] {
                once.call_once([&] {
                    while (__atomic_load_n(&release, __ATOMIC_ACQUIRE) == 0) sync_test::sleep_ms(1);
                    sync_test::simulated_panic();
                });
            });
        });
        while ((word(once) & 3) != 2) sync_test::sleep_ms(1);
        sync_test::Threads waiters(WAITERS, [&](int) {
            once.call_once_force([&](OnceState& s) {
                forced_runs += 1;  // one at a time, under the Once
                if (s.is_poisoned()) saw_poison += 1;
            });
        });
        // At least one waiter is queued, most likely all.
        while (word(once) <= 3) sync_test::sleep_ms(1);
        sync_test::sleep_ms(20);
        __atomic_store_n(&release, 1, __ATOMIC_RELEASE);
    }
    CHECK_EQ(forced_runs, 1);
    CHECK_EQ(saw_poison, 1);
    CHECK(once.is_completed());
}

TEST_CASE(debug_forms) {
    Once once;
    CHECK_EQ(::alloc::fmt::format<"{:?}">(once).as_str(), "Once { .. }");
    once.call_once_force([](OnceState& s) {
        CHECK_EQ(::alloc::fmt::format<"{:?}">(s).as_str(), "OnceState { poisoned: false, set_state_on_drop_to: 3 }");
        s.poison();
        CHECK_EQ(::alloc::fmt::format<"{:?}">(s).as_str(), "OnceState { poisoned: false, set_state_on_drop_to: 1 }");
    });
    once.call_once_force([](OnceState& s) {
        CHECK_EQ(::alloc::fmt::format<"{:?}">(s).as_str(), "OnceState { poisoned: true, set_state_on_drop_to: 3 }");
    });
}
