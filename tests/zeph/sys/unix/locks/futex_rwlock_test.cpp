// The futex reader-writer lock: the state word's transitions (writer
// preference, who an unlock wakes), exclusion and reader concurrency, the
// reader limit, and no system call on the uncontended paths.
#include "zeph/sys/unix/locks/futex_rwlock.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sys/unix/futex_test_support.hpp"

using core::u32;
using core::u64;
using futex_test::counts;
using futex_test::eventually;
using futex_test::eventually_asleep;
using futex_test::Thread;
using namespace zeph::sys::unix_::locks::futex_rwlock;

namespace {

// The lock is its two words, `state` then `writer_notify`.
static_assert(sizeof(RwLock) == 8);
u32* words(RwLock& l) { return reinterpret_cast<u32*>(&l); }
u32 state(RwLock& l) { return futex_test::load(words(l)[0]); }
u32 writer_notify(RwLock& l) { return futex_test::load(words(l)[1]); }

constinit RwLock global_lock;

bool flag(const bool& b) { return __atomic_load_n(&b, __ATOMIC_ACQUIRE); }
void set(bool& b) { __atomic_store_n(&b, true, __ATOMIC_RELEASE); }

}  // namespace

TEST_CASE(uncontended_paths_never_enter_the_kernel) {
    RwLock& l = global_lock;
    l.read();
    CHECK_EQ(state(l), 1u);
    l.read();
    CHECK_EQ(state(l), 2u);
    CHECK(l.try_read());
    CHECK(!l.try_write());
    l.read_unlock();
    l.read_unlock();
    l.read_unlock();
    CHECK_EQ(state(l), 0u);
    l.write();
    CHECK_EQ(state(l), WRITE_LOCKED);
    CHECK(!l.try_read());
    CHECK(!l.try_write());
    l.write_unlock();
    CHECK_EQ(state(l), 0u);

    const futex_test::Counts before = counts();
    for (int i = 0; i < 1'000'000; ++i) {
        l.read();
        l.read_unlock();
        l.write();
        l.write_unlock();
    }
    const futex_test::Counts after = counts();
    CHECK_EQ(after.waits - before.waits, u64{0});
    CHECK_EQ(after.wakes - before.wakes, u64{0});
    CHECK_EQ(state(l), 0u);
    CHECK_EQ(writer_notify(l), 0u);
}

// A reader arriving while a writer waits blocks although the lock is only
// read-locked; the last reader's unlock lets the writer in first.
TEST_CASE(waiting_writer_blocks_new_readers) {
    RwLock l;
    l.read();
    bool writer_in = false, reader_in = false, writer_saw_reader = true;
    u64 waits = counts().waits;
    Thread writer([&] {
        l.write();
        set(writer_in);
        writer_saw_reader = flag(reader_in);
        l.write_unlock();
    });
    CHECK(eventually_asleep(writer.tid(), waits));
    CHECK_EQ(state(l), 1 | WRITERS_WAITING);
    CHECK(!l.try_read());

    waits = counts().waits;
    Thread reader([&] {
        l.read();
        set(reader_in);
        l.read_unlock();
    });
    CHECK(eventually_asleep(reader.tid(), waits));
    CHECK_EQ(state(l), 1 | READERS_WAITING | WRITERS_WAITING);
    CHECK(!flag(reader_in));

    l.read_unlock();
    writer.join();
    reader.join();
    CHECK(flag(writer_in));
    CHECK(!writer_saw_reader);
    CHECK_EQ(state(l), 0u);
    // One writer wake-up from the read unlock, one (that found no writer)
    // from the write unlock before the readers were woken.
    CHECK_EQ(writer_notify(l), 2u);
}

// A write unlock with both bits set wakes one writer and leaves the readers
// asleep; the woken writer holds the lock with WRITERS_WAITING kept; when it
// unlocks and no writer is asleep, all readers are woken.
TEST_CASE(write_unlock_wakes_a_writer_before_readers) {
    RwLock l;
    l.write();
    bool readers_in[2] = {false, false};
    bool writer_in = false, writer_may_leave = false;

    u64 waits = counts().waits;
    Thread reader0([&] {
        l.read();
        set(readers_in[0]);
        l.read_unlock();
    });
    CHECK(eventually_asleep(reader0.tid(), waits));
    waits = counts().waits;
    Thread reader1([&] {
        l.read();
        set(readers_in[1]);
        l.read_unlock();
    });
    CHECK(eventually_asleep(reader1.tid(), waits));
    CHECK_EQ(state(l), WRITE_LOCKED | READERS_WAITING);

    waits = counts().waits;
    Thread writer([&] {
        l.write();
        set(writer_in);
        while (!flag(writer_may_leave)) futex_test::sleep_ms(1);
        l.write_unlock();
    });
    CHECK(eventually_asleep(writer.tid(), waits));
    CHECK_EQ(state(l), WRITE_LOCKED | READERS_WAITING | WRITERS_WAITING);
    CHECK_EQ(writer_notify(l), 0u);

    l.write_unlock();
    CHECK(eventually([&] { return flag(writer_in); }));
    CHECK_EQ(state(l), WRITE_LOCKED | READERS_WAITING | WRITERS_WAITING);
    CHECK_EQ(writer_notify(l), 1u);
    futex_test::sleep_ms(20);
    CHECK(!flag(readers_in[0]) && !flag(readers_in[1]));

    set(writer_may_leave);
    writer.join();
    reader0.join();
    reader1.join();
    CHECK(flag(readers_in[0]) && flag(readers_in[1]));
    CHECK_EQ(writer_notify(l), 2u);
    CHECK_EQ(state(l), 0u);
}

// The wake step on its own, from each unlocked state, with nobody asleep.
TEST_CASE(wake_step_clears_the_bits_it_handles) {
    struct Case {
        u32 before, after, notify_increments;
    };
    const Case cases[] = {
        {WRITERS_WAITING, 0, 1},
        {READERS_WAITING | WRITERS_WAITING, 0, 1},  // no writer asleep: readers too
        {READERS_WAITING, 0, 0},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        RwLock l;
        words(l)[0] = c.before;
        l.wake_writer_or_readers(c.before);
        CHECK_EQ(state(l), c.after);
        CHECK_EQ(writer_notify(l), c.notify_increments);
    }
    // The state changed since the caller looked: the current one is handled
    // only when it is what the caller saw.
    RwLock l;
    words(l)[0] = READERS_WAITING;
    l.wake_writer_or_readers(READERS_WAITING | WRITERS_WAITING);
    CHECK_EQ(state(l), READERS_WAITING);
    CHECK_EQ(writer_notify(l), 0u);
}

TEST_CASE(wake_step_on_a_locked_state_panics) {
    zt::ChildResult r = zt::run_in_child([] {
        RwLock l;
        l.read();
        l.wake_writer_or_readers(1);
    });
    CHECK(zt::contains(r.err_str(), "assertion failed: is_unlocked(state)"));
}

// The count stops one below the writer value: the reader that would reach it
// panics instead.
TEST_CASE(reader_count_is_limited) {
    RwLock l;
    words(l)[0] = MAX_READERS - 1;
    l.read();
    CHECK_EQ(state(l), MAX_READERS);
    CHECK(!l.try_read());
    l.read_unlock();
    CHECK_EQ(state(l), MAX_READERS - 1);

    zt::ChildResult r = zt::run_in_child([] {
        RwLock m;
        words(m)[0] = MAX_READERS;
        m.read();
    });
    CHECK(zt::contains(r.err_str(), "too many active read locks on RwLock"));
    CHECK(!r.exited || r.status != 0);
}

// All readers hold the lock at once: each waits inside until every other
// reader has come in as well.
TEST_CASE(readers_share_the_lock) {
    RwLock l;
    constexpr int READERS = 6;
    int inside = 0;
    bool all_met = true;
    futex_test::run_together(READERS, [&](int) {
        l.read();
        __atomic_fetch_add(&inside, 1, __ATOMIC_SEQ_CST);
        if (!eventually([&] { return __atomic_load_n(&inside, __ATOMIC_SEQ_CST) == READERS; }))
            __atomic_store_n(&all_met, false, __ATOMIC_SEQ_CST);
        l.read_unlock();
    });
    CHECK(all_met);
    CHECK_EQ(state(l), 0u);
}

// Writers exclude each other and readers: a writer breaks an invariant
// (a == b) only while it holds the lock, and readers check it.
TEST_CASE(writers_exclude_everyone) {
    RwLock l;
    u64 a = 0, b = 0;  // not atomic: the lock alone protects them
    int torn = 0;
    constexpr int ROUNDS = 100'000;
    auto writer = [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            l.write();
            const u64 v = a;
            a = v + 1;
            if (i % 32 == 0) __builtin_ia32_pause();
            b = b + 1;
            l.write_unlock();
        }
    };
    auto reader = [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            l.read();
            if (a != b) __atomic_fetch_add(&torn, 1, __ATOMIC_RELAXED);
            l.read_unlock();
        }
    };
    futex_test::run_together(7, [&](int i) { i < 3 ? writer() : reader(); });
    CHECK_EQ(torn, 0);
    CHECK_EQ(a, u64{3} * ROUNDS);
    CHECK_EQ(b, u64{3} * ROUNDS);
    CHECK_EQ(state(l) & MASK, 0u);
    CHECK_EQ(state(l), 0u);
}
