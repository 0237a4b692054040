// The public Mutex: layout and constant initialization, mutual exclusion
// under many threads, non-blocking attempts, poisoning by a guard destroyed
// while its thread panics, and the Debug forms.
#include "zeph/sync/mutex.hpp"

#include "core/assert.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"
#include "zeph/panic.hpp"

using core::u32;
using core::u64;
using zeph::sync::Mutex;
using zeph::sync::MutexGuard;

namespace {

// Futex word, poison flag, value, in this order.
static_assert(sizeof(Mutex<u32>) == 12);
static_assert(sizeof(Mutex<u64>) == 16);

u32 futex_word(const Mutex<u32>& m) { return __atomic_load_n(reinterpret_cast<const u32*>(&m), __ATOMIC_SEQ_CST); }

constinit Mutex<u32> global_counter(5);

// Two fields that a lock-free update would let drift apart.
struct Pair {
    u64 a;
    u64 b;
};

}  // namespace

TEST_CASE(layout_and_constant_initialization) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&global_counter);
    CHECK_EQ(futex_word(global_counter), 0u);
    CHECK_EQ(bytes[4], 0);  // the poison flag
    CHECK_EQ(*reinterpret_cast<const u32*>(bytes + 8), 5u);
    {
        auto g = global_counter.lock().unwrap();
        CHECK_EQ(futex_word(global_counter), 1u);
        *g += 1;
    }
    CHECK_EQ(futex_word(global_counter), 0u);
    CHECK_EQ(*global_counter.lock().unwrap(), 6u);
}

TEST_CASE(try_lock_would_block_while_held) {
    const Mutex<int> m(3);
    {
        auto held = m.lock().unwrap();
        auto r = m.try_lock();
        CHECK(r.is_err());
        CHECK(r.unwrap_err_unchecked().is_would_block());
        // From another thread too: the lock has no owner.
        bool other_blocked = false;
        {
            sync_test::Threads t(1, [&](int) { other_blocked = m.try_lock().is_err(); });
        }
        CHECK(other_blocked);
    }
    auto r = m.try_lock();
    CHECK(r.is_ok());
    CHECK_EQ(*r.unwrap_unchecked(), 3);
}

// A moved guard keeps the lock; the moved-from one releases nothing.
TEST_CASE(moved_guard_holds_the_lock) {
    Mutex<u32> m(0);
    {
        MutexGuard<u32> first = m.lock().unwrap();
        MutexGuard<u32> second(core::move(first));
        *second = 9;
        CHECK(m.try_lock().is_err());
    }
    CHECK_EQ(futex_word(m), 0u);
    CHECK_EQ(*m.lock().unwrap(), 9u);
}

// Assigning a guard releases the lock it held and takes over the other's.
TEST_CASE(guard_assignment_moves_the_lock) {
    Mutex<u32> a(1), b(2);
    MutexGuard<u32> g = a.lock().unwrap();
    g = b.lock().unwrap();
    CHECK_EQ(futex_word(a), 0u);
    CHECK(b.try_lock().is_err());
    CHECK_EQ(*g, 2u);
    MutexGuard<u32>& same = g;
    g = core::move(same);  // itself: still held
    CHECK(b.try_lock().is_err());
}

TEST_CASE(mutual_exclusion_under_many_threads) {
    const Mutex<Pair> m(Pair{0, 0});
    constexpr int THREADS = 16;
    constexpr int ROUNDS = 50'000;
    int broken = 0;
    {
        sync_test::Threads t(THREADS, [&](int i) {
            for (int k = 0; k < ROUNDS; ++k) {
                auto g = m.lock().unwrap();
                // Between the two writes the pair is inconsistent; another
                // thread inside the lock at the same time would see it.
                if (g->a != g->b) __atomic_fetch_add(&broken, 1, __ATOMIC_RELAXED);
                g->a += 1;
                if ((k + i) % 64 == 0) __builtin_ia32_pause();
                g->b += 1;
            }
        });
    }
    CHECK_EQ(broken, 0);
    auto g = m.lock().unwrap();
    CHECK_EQ(g->a, u64{THREADS} * ROUNDS);
    CHECK_EQ(g->b, g->a);
}

TEST_CASE(guard_destroyed_while_panicking_poisons) {
    Mutex<u32> m(1);
    const bool caught = sync_test::catch_simulated_panic([&] {
        auto g = m.lock().unwrap();
        *g = 2;
        sync_test::simulated_panic();
    });
    CHECK(caught);
    CHECK(m.is_poisoned());
    CHECK_EQ(futex_word(m), 0u);  // unlocked during the unwinding

    // The lock is held in spite of the error, and the value reachable.
    {
        auto r = m.lock();
        CHECK(r.is_err());
        MutexGuard<u32> g = core::move(r).unwrap_err_unchecked().into_inner();
        CHECK_EQ(*g, 2u);
        CHECK_EQ(futex_word(m), 1u);
    }
    {
        auto r = m.try_lock();
        CHECK(r.is_err());
        CHECK(r.unwrap_err_unchecked().is_poisoned());
        CHECK_EQ(*r.unwrap_err_unchecked().poisoned().unwrap().get_ref(), 2u);
    }
    auto mut_ref = m.get_mut();
    CHECK(mut_ref.is_err());
    CHECK_EQ(*mut_ref.unwrap_err_unchecked().get_ref(), 2u);

    m.clear_poison();
    CHECK(!m.is_poisoned());
    CHECK(m.lock().is_ok());
    CHECK(m.get_mut().is_ok());
}

// A real panic, caught by the library's catching frame (in a child: the
// panic hook reports on standard error).
TEST_CASE(real_panic_while_locked_poisons) {
    const zt::ChildResult r = zt::run_in_child([] {
        const Mutex<u32> m(0);
        auto caught = zeph::panic::catch_unwind([&] {
            auto g = m.lock().unwrap();
            *g = 1;
            ZEPH_PANIC("holder failed");
        });
        if (caught.is_ok()) ::_exit(2);
        if (!m.is_poisoned()) ::_exit(3);
        if (futex_word(m) != 0) ::_exit(4);
        auto again = m.lock();
        if (again.is_ok() || *again.unwrap_err_unchecked().get_ref() != 1) ::_exit(5);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    CHECK(zt::contains(r.err_str(), "holder failed"));
}

TEST_CASE(into_inner_reports_poison) {
    Mutex<u32> clean(4);
    auto a = core::move(clean).into_inner();
    CHECK(a.is_ok());
    CHECK_EQ(a.unwrap_unchecked(), 4u);

    Mutex<u32> dirty(5);
    (void)sync_test::catch_simulated_panic([&] {
        auto g = dirty.lock().unwrap();
        sync_test::simulated_panic();
    });
    auto b = core::move(dirty).into_inner();
    CHECK(b.is_err());
    CHECK_EQ(core::move(b).unwrap_err_unchecked().into_inner(), 5u);
}

// A guard taken by a destructor that runs during the unwinding was taken
// while panicking: destroying it does not poison.
TEST_CASE(guard_taken_while_panicking_does_not_poison) {
    Mutex<u32> m(0);
    struct LocksInDestructor {
        Mutex<u32>* m;
        ~LocksInDestructor() {
            auto g = m->lock().unwrap();
            *g += 1;
        }
    };
    const bool caught = sync_test::catch_simulated_panic([&] {
        LocksInDestructor d{&m};
        sync_test::simulated_panic();
    });
    CHECK(caught);
    CHECK(!m.is_poisoned());
    CHECK_EQ(*m.lock().unwrap(), 1u);
}

TEST_CASE(debug_forms) {
    const Mutex<int> m(5);
    CHECK_EQ(::alloc::fmt::format<"{:?}">(m).as_str(), "Mutex { data: 5, poisoned: false, .. }");
    CHECK_EQ(::alloc::fmt::format<"{:#?}">(m).as_str(), "Mutex {\n    data: 5,\n    poisoned: false,\n    ..\n}");
    {
        auto g = m.lock().unwrap();
        CHECK_EQ(::alloc::fmt::format<"{:?}">(m).as_str(), "Mutex { data: <locked>, poisoned: false, .. }");
        CHECK_EQ(::alloc::fmt::format<"{:?}">(g).as_str(), "5");
    }
    (void)sync_test::catch_simulated_panic([&] {
        auto g = m.lock().unwrap();
        sync_test::simulated_panic();
    });
    CHECK_EQ(::alloc::fmt::format<"{:?}">(m).as_str(), "Mutex { data: 5, poisoned: true, .. }");
    // Rendering took and released the lock without poisoning anything more.
    CHECK_EQ(futex_word(*reinterpret_cast<const Mutex<u32>*>(&m)), 0u);
}
