// OnceLock and LazyLock: one value made once among many threads, `set`
// after a value exists, retry after a panicking initializer, destruction of
// the value (OnceLock only), and constant initialization.
#include "zeph/sync/once_lock.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"

using core::u64;
using zeph::sync::LazyLock;
using zeph::sync::OnceLock;

namespace {

int destroyed = 0;

// Counts the destruction of live values only. A move leaves 0 in its source, and 0 is not counted,
// so a value moved several times still adds one; tests must therefore use nonzero values.
struct Counted {
    u64 value;
    explicit Counted(u64 v) : value(v) {}
    Counted(Counted&& other) : value(other.value) { other.value = 0; }
    ~Counted() {
        if (value != 0) ++destroyed;
    }
};

int lazy_runs = 0;
Counted make_lazy() {
    ++lazy_runs;
    return Counted(42);
}

// Globals that need no initialization code and no destructor at exit.
constinit OnceLock<u64> global_cell;
constinit LazyLock<Counted> global_lazy(&make_lazy);
static_assert(__has_trivial_destructor(OnceLock<u64>));
// Counted has a destructor of its own, so a trivial one here means the LazyLock never destroys the
// value it made.
static_assert(__has_trivial_destructor(LazyLock<Counted>));
static_assert(!__has_trivial_destructor(OnceLock<Counted>));

}  // namespace

TEST_CASE(get_set_and_get_or_init) {
    CHECK(global_cell.get().is_none());
    CHECK(global_cell.set(5).is_ok());
    CHECK_EQ(global_cell.get().unwrap(), u64{5});
    // The cell is full, so set hands the 6 back inside the error and the stored 5 stays.
    auto again = global_cell.set(6);
    CHECK(again.is_err());
    CHECK_EQ(again.unwrap_err_unchecked(), u64{6});
    int runs = 0;
    CHECK_EQ(global_cell.get_or_init([&] {
        ++runs;
        return u64{7};
    }),
             u64{5});
    CHECK_EQ(runs, 0);
}

TEST_CASE(one_value_among_many_threads) {
    OnceLock<u64> cell;
    int runs = 0;
    int wrong = 0;
    {
        sync_test::Threads t(16, [&](int i) {
            const u64& v = cell.get_or_init([&] {
                __atomic_fetch_add(&runs, 1, __ATOMIC_RELAXED);
                // Keeps the initializer running long enough for other threads to arrive meanwhile.
                // Whichever thread i wins stores 1000 + i, so a result below 1000 was not made by
                // an initializer.
                sync_test::sleep_ms(5);
                return u64(1000 + i);
            });
            if (v < 1000 || v != cell.get().unwrap()) __atomic_fetch_add(&wrong, 1, __ATOMIC_RELAXED);
        });
    }
    CHECK_EQ(runs, 1);
    CHECK_EQ(wrong, 0);
}

// Unlike Once::call_once, which panics after a poisoned run, the next get_or_init runs its own
// initializer and stores 3.
TEST_CASE(panicking_initializer_leaves_no_value_and_is_retried) {
    OnceLock<u64> cell;
    const bool caught = sync_test::catch_simulated_panic(
        [&] { (void)cell.get_or_init([]() -> u64 { sync_test::simulated_panic(); }); });
    CHECK(caught);
    CHECK(cell.get().is_none());
    CHECK_EQ(cell.get_or_init([] { return u64{3}; }), u64{3});
}

TEST_CASE(once_lock_destroys_its_value) {
    // The counter is shared by the whole file, so it is reset before counting.
    destroyed = 0;
    { OnceLock<Counted> empty; }
    CHECK_EQ(destroyed, 0);
    {
        OnceLock<Counted> full;
        CHECK_EQ(full.get_or_init([] { return Counted(9); }).value, u64{9});
        // The 10 travels into set and back out in the error; the emptied temporaries hold 0, so
        // only its last holder counts, next to the stored 9.
        auto rejected = full.set(Counted(10));
        CHECK(rejected.is_err());
    }
    CHECK_EQ(destroyed, 2);  // the value and the rejected one
}

TEST_CASE(lazy_lock_makes_its_value_once) {
    // Holds only while nothing earlier has dereferenced global_lazy, since the first access runs
    // make_lazy.
    CHECK_EQ(lazy_runs, 0);
    int wrong = 0;
    {
        sync_test::Threads t(8, [&](int) {
            if (global_lazy->value != 42) __atomic_fetch_add(&wrong, 1, __ATOMIC_RELAXED);
        });
    }
    CHECK_EQ(wrong, 0);
    CHECK_EQ((*global_lazy).value, u64{42});
    CHECK_EQ(lazy_runs, 1);
}
