// The public RwLock: shared and exclusive access under many threads, the
// non-blocking attempts, poisoning by the write side only, and the Debug
// forms.
#include "zeph/sync/rwlock.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"

using core::u32;
using core::u64;
using zeph::sync::RwLock;

namespace {

// The two futex words, the poison flag, the value.
static_assert(sizeof(RwLock<u32>) == 16);

// Works only while the state word is the first member. In these tests it is 0 when free and the
// number of guards while readers hold the lock.
u32 state_word(const RwLock<u32>& l) { return __atomic_load_n(reinterpret_cast<const u32*>(&l), __ATOMIC_SEQ_CST); }

constinit RwLock<u32> global(7);

// Values and their sum, rewritten by writers one field at a time: a reader
// inside the lock together with a writer sees a wrong sum.
struct Checksummed {
    // The sum wraps modulo 2^64 on both the writing and the reading side, so overflow does not
    // upset the comparison.
    u64 values[16];
    u64 sum;
};

}  // namespace

TEST_CASE(shared_and_exclusive_attempts) {
    CHECK_EQ(state_word(global), 0u);
    {
        auto r1 = global.read().unwrap();
        auto r2 = global.read().unwrap();
        CHECK_EQ(state_word(global), 2u);
        // Both guards reach the same value at once: 7 + 7 = 14.
        CHECK_EQ(*r1 + *r2, 14u);
        // The guard in this temporary result is gone at the end of the statement, so only r1 and
        // r2 stand in the way of the write attempt below.
        CHECK(global.try_read().is_ok());
        auto w = global.try_write();
        CHECK(w.is_err());
        CHECK(w.unwrap_err_unchecked().is_would_block());
    }
    {
        auto w = global.write().unwrap();
        *w = 8;
        CHECK(global.try_read().unwrap_err().is_would_block());
        CHECK(global.try_write().unwrap_err().is_would_block());
    }
    CHECK_EQ(state_word(global), 0u);
    CHECK_EQ(*global.try_write().unwrap(), 8u);
}

// Assigning a guard releases what it held and takes over the other's access.
TEST_CASE(guard_assignment_moves_the_access) {
    RwLock<u32> a(1), b(2);
    auto r = a.read().unwrap();
    r = b.read().unwrap();
    CHECK_EQ(state_word(a), 0u);
    CHECK_EQ(state_word(b), 1u);
    RwLock<u32> c(3);
    auto w = a.write().unwrap();
    w = c.write().unwrap();
    CHECK_EQ(state_word(a), 0u);
    CHECK(c.try_read().is_err());
    // r now reads b and w reaches c: 2 + 3 = 5.
    CHECK_EQ(*r + *w, 5u);
}

TEST_CASE(readers_never_see_a_half_written_value) {
    Checksummed initial{};
    for (u64 i = 0; i < 16; ++i) initial.values[i] = i;
    // 0 + 1 + ... + 15 = 120, so a reader that gets in before the first write already finds a
    // matching sum.
    initial.sum = 120;
    const RwLock<Checksummed> lock(initial);
    constexpr int WRITERS = 4;
    constexpr int READERS = 12;
    constexpr int WRITES = 20'000;
    int bad_reads = 0;
    u64 reads = 0;
    int writers_done = 0;
    int readers_ready = 0;
    {
        sync_test::Threads t(WRITERS + READERS, [&](int i) {
            // Indices 0 to 3 write, 4 to 15 read.
            if (i < WRITERS) {
                // Every reader is running before the writing starts, even on one CPU.
                while (__atomic_load_n(&readers_ready, __ATOMIC_ACQUIRE) < READERS) ::sched_yield();
                for (int k = 0; k < WRITES; ++k) {
                    auto w = lock.write().unwrap();
                    u64 sum = 0;
                    for (u64& v : w->values) {
                        // Unsigned arithmetic wraps. Each value is stored on its own while w->sum
                        // still has the old total, so the structure is inconsistent until the loop
                        // is over and the sum is stored.
                        v = v * 6364136223846793005u + static_cast<u64>(i + k);
                        sum += v;
                    }
                    w->sum = sum;
                }
                __atomic_fetch_add(&writers_done, 1, __ATOMIC_RELEASE);
            } else {
                u64 n = 0;
                while (__atomic_load_n(&writers_done, __ATOMIC_ACQUIRE) < WRITERS) {
                    auto r = lock.read().unwrap();
                    u64 sum = 0;
                    for (u64 v : r->values) sum += v;
                    if (sum != r->sum) __atomic_fetch_add(&bad_reads, 1, __ATOMIC_RELAXED);
                    // Counts a reader once, after its first checked read. Writers wait for all 12,
                    // so each reader has read at least once before writers_done can reach 4, which
                    // is what makes reads > 0 certain below.
                    if (n++ == 0) __atomic_fetch_add(&readers_ready, 1, __ATOMIC_RELEASE);
                }
                __atomic_fetch_add(&reads, n, __ATOMIC_RELAXED);
            }
        });
    }
    // Leaving the block joined the threads, so plain reads of the counters are enough here.
    CHECK_EQ(bad_reads, 0);
    CHECK(reads > 0);
}

TEST_CASE(write_guard_poisons_read_guard_does_not) {
    RwLock<u32> l(1);
    (void)sync_test::catch_simulated_panic([&] {
        auto r = l.read().unwrap();
        sync_test::simulated_panic();
    });
    CHECK(!l.is_poisoned());

    (void)sync_test::catch_simulated_panic([&] {
        auto w = l.write().unwrap();
        *w = 2;
        sync_test::simulated_panic();
    });
    CHECK(l.is_poisoned());
    CHECK_EQ(state_word(l), 0u);
    // Every way in reports it, with the lock held.
    {
        auto r = l.read();
        CHECK(r.is_err());
        CHECK_EQ(*r.unwrap_err_unchecked().get_ref(), 2u);
        // The error carries the read guard, so r counts as one reader until the block ends.
        CHECK_EQ(state_word(l), 1u);
    }
    // Each result here is a temporary whose guard is released at the end of its statement. Kept in
    // a variable, this one would make the attempts below report would-block instead of poison.
    CHECK(l.write().is_err());
    CHECK(l.try_read().unwrap_err().is_poisoned());
    CHECK(l.try_write().unwrap_err().is_poisoned());
    CHECK(l.get_mut().is_err());
    l.clear_poison();
    CHECK(l.write().is_ok());
    auto inner = core::move(l).into_inner();
    CHECK(inner.is_ok());
    CHECK_EQ(inner.unwrap_unchecked(), 2u);
}

TEST_CASE(debug_forms) {
    const RwLock<int> l(5);
    CHECK_EQ(::alloc::fmt::format<"{:?}">(l).as_str(), "RwLock { data: 5, poisoned: false, .. }");
    {
        auto r = l.read().unwrap();
        // A read guard does not keep the formatter from the data; the write guard below does, and
        // a placeholder is printed instead of waiting.
        CHECK_EQ(::alloc::fmt::format<"{:?}">(l).as_str(), "RwLock { data: 5, poisoned: false, .. }");
        CHECK_EQ(::alloc::fmt::format<"{:?}">(r).as_str(), "5");
    }
    {
        auto w = l.write().unwrap();
        CHECK_EQ(::alloc::fmt::format<"{:?}">(l).as_str(), "RwLock { data: <locked>, poisoned: false, .. }");
        CHECK_EQ(::alloc::fmt::format<"{:?}">(w).as_str(), "5");
    }
    (void)sync_test::catch_simulated_panic([&] {
        auto w = l.write().unwrap();
        sync_test::simulated_panic();
    });
    // Poison does not hide the data: the value is still printed, with the flag set.
    CHECK_EQ(::alloc::fmt::format<"{:?}">(l).as_str(), "RwLock { data: 5, poisoned: true, .. }");
}
