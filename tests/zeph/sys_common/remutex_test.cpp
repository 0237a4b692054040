// ReentrantMutex: nested locking on one thread, release at the outermost
// guard, try_lock from the owner and from others, thread identities, mutual
// exclusion between threads, and the count overflow panic.
#include "zeph/sys_common/remutex.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"

using core::u32;
using core::u64;
using core::usize;
using zeph::sys_common::remutex::current_thread_unique_ptr;
using zeph::sys_common::remutex::ReentrantMutex;
using zeph::sys_common::remutex::ReentrantMutexGuard;

namespace {

// owner, value, futex word, lock_count, in this order.
struct Layout {
    // Zero while the lock is free, otherwise the current_thread_unique_ptr of the holder, which is
    // how a nested lock recognises its own thread.
    usize owner;
    u32 value;
    u32 futex;
    // Number of guards alive on the owner. Nesting raises only this count; the futex word stays 1
    // until the last guard goes.
    u32 lock_count;
};
// Catches a member that is added or resized. It would not notice two members of the same size
// changing places, so the order above must be kept by hand.
static_assert(sizeof(ReentrantMutex<u32>) == sizeof(Layout));

// The copy is a plain, non-atomic read of the lock's bytes, so call it only while no other thread
// can be changing the lock.
Layout fields(const ReentrantMutex<u32>& m) {
    Layout l;
    __builtin_memcpy(&l, &m, sizeof l);
    return l;
}

constinit ReentrantMutex<u32> global(11);

// The guard from try_lock is a temporary that dies within the same statement, so a successful
// probe leaves the lock free again. got is read only after the join.
bool free_elsewhere(const ReentrantMutex<u32>& m) {
    bool got = false;
    sync_test::Threads t(1, [&](int) { got = m.try_lock().is_some(); });
    t.join();
    return got;
}

}  // namespace

TEST_CASE(thread_identity_is_unique_and_never_zero) {
    const usize me = current_thread_unique_ptr();
    CHECK(me != 0);
    CHECK_EQ(current_thread_unique_ptr(), me);
    usize others[4] = {};
    {
        sync_test::Threads t(4, [&](int i) { others[i] = current_thread_unique_ptr(); });
    }
    for (int i = 0; i < 4; ++i) {
        CHECK(others[i] != 0);
        CHECK(others[i] != me);
        // Comparing each id with the earlier ones covers every pair once, six pairs for four
        // threads.
        for (int j = 0; j < i; ++j) CHECK(others[i] != others[j]);
    }
}

TEST_CASE(nested_locks_release_at_the_outermost_guard) {
    CHECK_EQ(fields(global).value, 11u);
    CHECK_EQ(fields(global).owner, usize{0});
    {
        ReentrantMutexGuard<u32> outer = global.lock();
        CHECK_EQ(fields(global).owner, current_thread_unique_ptr());
        CHECK_EQ(fields(global).lock_count, 1u);
        CHECK_EQ(fields(global).futex, 1u);
        {
            ReentrantMutexGuard<u32> inner = global.lock();
            auto third = global.try_lock();  // the owner's try_lock nests too
            CHECK(third.is_some());
            CHECK_EQ(fields(global).lock_count, 3u);
            // Both guards refer to the same value, so the sum is 11 + 11 = 22.
            CHECK_EQ(*inner + *third.as_ref().unwrap(), 22u);
            CHECK(!free_elsewhere(global));
        }
        // inner and third are gone, taking the count from 3 to 1, and the lock is still held by
        // outer.
        CHECK_EQ(fields(global).lock_count, 1u);
        CHECK(!free_elsewhere(global));
        CHECK_EQ(*outer, 11u);
    }
    // Copied before free_elsewhere runs, because that probe takes and releases the lock itself.
    const Layout after = fields(global);
    CHECK_EQ(after.owner, usize{0});
    CHECK_EQ(after.lock_count, 0u);
    CHECK_EQ(after.futex, 0u);
    CHECK(free_elsewhere(global));
}

// try_lock of another thread's lock fails at once and changes nothing.
TEST_CASE(try_lock_of_a_held_lock_changes_nothing) {
    const ReentrantMutex<u32> m(1);
    // 1 means the holder has the lock, 2 means it may let go. Between the two the holder only
    // polls, so the lock's fields stand still.
    int stage = 0;
    sync_test::Threads holder(1, [&](int) {
        ReentrantMutexGuard<u32> g = m.lock();
        __atomic_store_n(&stage, 1, __ATOMIC_RELEASE);
        while (__atomic_load_n(&stage, __ATOMIC_ACQUIRE) != 2) sync_test::sleep_ms(1);
    });
    while (__atomic_load_n(&stage, __ATOMIC_ACQUIRE) != 1) sync_test::sleep_ms(1);
    const Layout before = fields(m);
    CHECK(m.try_lock().is_none());
    const Layout after = fields(m);
    CHECK_EQ(after.owner, before.owner);
    CHECK_EQ(after.lock_count, 1u);
    CHECK_EQ(after.futex, 1u);  // not marked contended: no spinning, no sleeping
    __atomic_store_n(&stage, 2, __ATOMIC_RELEASE);
    // Without this join the next try_lock could run before the holder's guard is destroyed.
    holder.join();
    CHECK(m.try_lock().is_some());
}

// Threads take the lock nested twice; a plain counter stays exact.
TEST_CASE(mutual_exclusion_between_threads) {
    struct Shared {
        u64* counter;
    };
    u64 counter = 0;
    const ReentrantMutex<Shared> m(Shared{&counter});
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20'000;
    {
        sync_test::Threads t(THREADS, [&](int) {
            for (int k = 0; k < ROUNDS; ++k) {
                auto outer = m.lock();
                auto inner = m.lock();
                // The read and the write are separate steps, so a second thread getting in between
                // would lose an increment and the total would miss 8 * 20000 = 160000.
                const u64 v = *inner->counter;
                if (k % 32 == 0) __builtin_ia32_pause();
                *outer->counter = v + 1;
            }
        });
    }
    CHECK_EQ(counter, u64{THREADS} * ROUNDS);
}

TEST_CASE(lock_count_overflow_panics) {
    const zt::ChildResult r = zt::run_in_child([] {
        const ReentrantMutex<u32> m(0);
        // Makes this thread the owner, so that the next lock takes the nested path that raises the
        // count.
        ReentrantMutexGuard<u32> g = m.lock();
        // The count as 2^32 - 1 nested guards would leave it.
        u32 full = ~u32{0};
        __builtin_memcpy(reinterpret_cast<char*>(const_cast<ReentrantMutex<u32>*>(&m)) + offsetof(Layout, lock_count),
                         &full, sizeof full);
        ReentrantMutexGuard<u32> one_more = m.lock();
    });
    CHECK(!(r.exited && r.status == 0));
    CHECK(zt::contains(r.err_str(), "lock count overflow in reentrant mutex"));
}
