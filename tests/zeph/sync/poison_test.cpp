// The panicking test and the poison errors: when a thread counts as
// panicking, and the texts and Debug forms of PoisonError and TryLockError.
#include "zeph/sync/poison.hpp"

#include "tests/harness/harness.hpp"
#include "tests/zeph/sync/sync_test_support.hpp"
#include "zeph/panicking.hpp"
#include "zeph/sync/mutex.hpp"

using core::usize;
using zeph::panicking::panicking;
using zeph::sync::PoisonError;
using zeph::sync::TryLockError;
namespace panic_count = zeph::panicking::panic_count;

namespace {

// Records panicking() when destroyed, which happens during unwinding.
struct SeesPanicking {
    bool* seen;
    ~SeesPanicking() { *seen = panicking(); }
};

}  // namespace

TEST_CASE(panicking_only_while_this_thread_unwinds) {
    CHECK(!panicking());
    CHECK_EQ(panic_count::get_count(), usize{0});
    bool during = false;
    const bool caught = sync_test::catch_simulated_panic([&] {
        SeesPanicking probe{&during};
        sync_test::simulated_panic();
    });
    CHECK(caught);
    CHECK(during);
    CHECK(!panicking());
    CHECK_EQ(panic_count::get_count(), usize{0});
    CHECK_EQ(__atomic_load_n(&panic_count::GLOBAL_PANIC_COUNT, __ATOMIC_SEQ_CST), usize{0});
}

// The process-wide count is non-zero while one thread panics; another
// thread is still not panicking, since its own count decides.
TEST_CASE(another_threads_panic_does_not_count) {
    (void)panic_count::increase();
    CHECK(panicking());
    bool other = true;
    {
        sync_test::Threads t(1, [&](int) { other = panicking(); });
    }
    CHECK(!other);
    panic_count::decrease();
    CHECK(!panicking());
}

// The always-abort flag is not a panic in progress.
TEST_CASE(always_abort_flag_is_not_counted) {
    const zt::ChildResult r = zt::run_in_child([] {
        panic_count::set_always_abort();
        if (panicking()) ::_exit(3);
        const panic_count::Increased inc = panic_count::increase();
        if (!inc.always_abort || inc.local_count != 1 || !panicking()) ::_exit(4);
        panic_count::decrease();
        if (panicking()) ::_exit(5);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
}

TEST_CASE(error_texts_and_debug_forms) {
    const PoisonError<int> poisoned(7);
    CHECK_EQ(::alloc::fmt::format<"{}">(poisoned).as_str(), "poisoned lock: another task failed inside");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(poisoned).as_str(), "PoisonError { .. }");
    // No fields: the same when pretty-printed.
    CHECK_EQ(::alloc::fmt::format<"{:#?}">(poisoned).as_str(), "PoisonError { .. }");
    CHECK_EQ(PoisonError<int>::description(), "poisoned lock: another task failed inside");
    CHECK_EQ(poisoned.get_ref(), 7);

    const TryLockError<int> from_poison = PoisonError<int>(7);
    const TryLockError<int> would_block = TryLockError<int>::would_block();
    CHECK(from_poison.is_poisoned());
    CHECK(would_block.is_would_block());
    CHECK_EQ(::alloc::fmt::format<"{}">(from_poison).as_str(), "poisoned lock: another task failed inside");
    CHECK_EQ(::alloc::fmt::format<"{}">(would_block).as_str(), "try_lock failed because the operation would block");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(from_poison).as_str(), "Poisoned(..)");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(would_block).as_str(), "WouldBlock");
    CHECK_EQ(would_block.description(), "try_lock failed because the operation would block");
    // Through Formatter::pad: width and precision apply.
    CHECK_EQ(::alloc::fmt::format<"[{:>52}]">(would_block).as_str(),
             "[   try_lock failed because the operation would block]");
    CHECK_EQ(::alloc::fmt::format<"[{:.8}]">(poisoned).as_str(), "[poisoned]");
}

// A poisoned lock unwrapped panics with the error's Debug form.
TEST_CASE(unwrapping_a_poisoned_lock_panics) {
    const zt::ChildResult r = zt::run_in_child([] {
        zeph::sync::Mutex<int> m(1);
        (void)sync_test::catch_simulated_panic([&] {
            auto g = m.lock().unwrap();
            sync_test::simulated_panic();
        });
        auto g = m.lock().unwrap();
    });
    CHECK(!(r.exited && r.status == 0));
    CHECK(zt::contains(r.err_str(), "called `Result::unwrap()` on an `Err` value: PoisonError { .. }"));
}
