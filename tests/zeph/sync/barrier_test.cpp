// Barrier: thousands of generations with exactly one leader each and no
// thread running ahead, the degenerate sizes, and the Debug forms.
#include "zeph/sync/barrier.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"

using zeph::sync::Barrier;
using zeph::sync::BarrierWaitResult;

namespace {

constexpr int THREADS = 8;
constexpr int GENERATIONS = 5'000;

int arrived[GENERATIONS];
int leaders[GENERATIONS];

constinit Barrier global_barrier(THREADS);

}  // namespace

// Each thread counts its arrival at generation g before waiting; after the
// wait all THREADS arrivals must be visible (nobody left early), and nobody
// can have arrived at g + 1 yet, since this thread has not.
TEST_CASE(generations_with_one_leader_each) {
    int ran_ahead = 0;
    int left_early = 0;
    {
        sync_test::Threads t(THREADS, [&](int) {
            for (int g = 0; g < GENERATIONS; ++g) {
                __atomic_fetch_add(&arrived[g], 1, __ATOMIC_RELAXED);
                const BarrierWaitResult r = global_barrier.wait();
                if (__atomic_load_n(&arrived[g], __ATOMIC_RELAXED) != THREADS)
                    __atomic_fetch_add(&left_early, 1, __ATOMIC_RELAXED);
                if (g + 1 < GENERATIONS && __atomic_load_n(&arrived[g + 1], __ATOMIC_RELAXED) >= THREADS)
                    __atomic_fetch_add(&ran_ahead, 1, __ATOMIC_RELAXED);
                if (r.is_leader()) __atomic_fetch_add(&leaders[g], 1, __ATOMIC_RELAXED);
            }
        });
    }
    CHECK_EQ(left_early, 0);
    CHECK_EQ(ran_ahead, 0);
    int wrong_leaders = 0;
    for (int g = 0; g < GENERATIONS; ++g)
        if (leaders[g] != 1) ++wrong_leaders;
    CHECK_EQ(wrong_leaders, 0);
}

TEST_CASE(three_threads_then_reuse) {
    const Barrier b(3);
    int leaders_seen = 0;
    for (int round = 0; round < 2; ++round) {
        sync_test::Threads t(3, [&](int) {
            if (b.wait().is_leader()) __atomic_fetch_add(&leaders_seen, 1, __ATOMIC_RELAXED);
        });
        t.join();
    }
    CHECK_EQ(leaders_seen, 2);
}

TEST_CASE(zero_or_one_thread_never_blocks) {
    const Barrier zero(0);
    const Barrier one(1);
    for (int i = 0; i < 3; ++i) {
        CHECK(zero.wait().is_leader());
        CHECK(one.wait().is_leader());
    }
}

TEST_CASE(debug_forms) {
    const Barrier b(2);
    CHECK_EQ(::alloc::fmt::format<"{:?}">(b).as_str(), "Barrier { .. }");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(BarrierWaitResult(true)).as_str(), "BarrierWaitResult { is_leader: true }");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(BarrierWaitResult(false)).as_str(), "BarrierWaitResult { is_leader: false }");
}
