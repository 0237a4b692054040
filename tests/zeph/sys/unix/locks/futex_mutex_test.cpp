// The futex mutex: its word's states under one thread and under contention,
// mutual exclusion, no system call on the uncontended path, and the plain
// paths taken while the process has one thread.
#include "zeph/sys/unix/locks/futex_mutex.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sys/unix/futex_test_support.hpp"

using core::u32;
using core::u64;
using futex_test::counts;
using futex_test::Thread;
using zeph::sys::unix_::locks::futex_mutex::Mutex;
using zeph::sys::unix_::single_thread::is_only_thread;

namespace {

// The lock is its futex word.
static_assert(sizeof(Mutex) == 4);
u32 word(Mutex& m) { return futex_test::load(*reinterpret_cast<u32*>(&m)); }

constinit Mutex global_mutex;

}  // namespace

TEST_CASE(uncontended_lock_never_enters_the_kernel) {
    Mutex& m = global_mutex;
    CHECK_EQ(word(m), 0u);
    m.lock();
    CHECK_EQ(word(m), 1u);
    CHECK(!m.try_lock());
    m.unlock();
    CHECK_EQ(word(m), 0u);
    CHECK(m.try_lock());
    m.unlock();

    const futex_test::Counts before = counts();
    for (int i = 0; i < 1'000'000; ++i) {
        m.lock();
        m.unlock();
    }
    const futex_test::Counts after = counts();
    CHECK_EQ(after.waits - before.waits, u64{0});
    CHECK_EQ(after.wakes - before.wakes, u64{0});
    CHECK_EQ(word(m), 0u);
}

// The process is single-threaded exactly while no other thread lives, as
// both threads see it; a lock handed between the plain and the atomic paths
// keeps its states.
TEST_CASE(single_thread_paths_follow_the_threads_life) {
    if (!is_only_thread()) SKIP("the case runs beside another thread");
    Mutex m;
    m.lock();
    CHECK_EQ(word(m), 1u);
    m.unlock();
    CHECK_EQ(word(m), 0u);

    // Taken alone, then wanted by a new thread: it waits until an unlock
    // made with the thread alive wakes it.
    m.lock();
    bool alone_in_thread = true;
    const u64 waits = counts().waits;
    Thread t([&] {
        alone_in_thread = is_only_thread();
        m.lock();
        m.unlock();
    });
    CHECK(!is_only_thread());
    CHECK(futex_test::eventually_asleep(t.tid(), waits));
    m.unlock();
    t.join();
    CHECK(!alone_in_thread);
    CHECK_EQ(word(m), 0u);

    // Alone again once the thread has gone: the plain paths, on a word the
    // thread last wrote.
    CHECK(is_only_thread());
    const futex_test::Counts before = counts();
    m.lock();
    CHECK_EQ(word(m), 1u);
    CHECK(!m.try_lock());
    m.unlock();
    CHECK_EQ(word(m), 0u);
    CHECK_EQ(counts().wakes - before.wakes, u64{0});
}

// A contended lock called on a free mutex takes it without marking contention.
TEST_CASE(contended_path_on_a_free_lock_takes_it_plainly) {
    Mutex m;
    m.lock_contended();
    CHECK_EQ(word(m), 1u);
    const u64 wakes = counts().wakes;
    m.unlock();
    CHECK_EQ(counts().wakes, wakes);
}

// The second thread marks the word 2 and sleeps; the unlock wakes it; it
// holds the lock with the word still 2, and its own unlock leaves 0.
TEST_CASE(contention_marks_and_clears_the_word) {
    Mutex m;
    m.lock();
    u32 seen_while_held = 0;
    const u64 waits = counts().waits;
    Thread t([&] {
        m.lock();
        seen_while_held = word(m);
        m.unlock();
    });
    CHECK(futex_test::eventually_asleep(t.tid(), waits));
    CHECK_EQ(word(m), 2u);
    const u64 wakes = counts().wakes;
    m.unlock();
    t.join();
    CHECK_EQ(seen_while_held, 2u);
    CHECK_EQ(word(m), 0u);
    // One wake from each unlock: the second finds nobody (the spurious one).
    CHECK_EQ(counts().wakes - wakes, u64{2});
}

TEST_CASE(mutual_exclusion_under_contention) {
    Mutex m;
    u64 counter = 0;  // deliberately not atomic: the lock alone protects it
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 200'000;
    int started = 0;
    futex_test::run_together(THREADS, [&](int) {
        __atomic_fetch_add(&started, 1, __ATOMIC_RELAXED);
        while (__atomic_load_n(&started, __ATOMIC_RELAXED) < THREADS) __builtin_ia32_pause();
        for (int i = 0; i < ROUNDS; ++i) {
            m.lock();
            // A read, a pause and a write: an overlap loses increments.
            const u64 v = counter;
            if (i % 64 == 0) __builtin_ia32_pause();
            counter = v + 1;
            m.unlock();
        }
    });
    CHECK_EQ(counter, u64{THREADS} * ROUNDS);
    CHECK_EQ(word(m), 0u);
}
