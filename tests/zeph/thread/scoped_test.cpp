/*
 * Checks that a scope waits for the threads spawned in it before it returns, so they may borrow
 * the caller's locals, and how a panic in a thread or in the closure reaches the caller. Threads
 * sleep so that the closure finishes first; what they wrote is then evidence of the wait. Cases
 * with a deliberate panic run in a child, and the parent compares its status and output.
 */
#include "zeph/thread/scoped.hpp"

#include <stdio.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/assert.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/panic.hpp"

namespace {

using zeph::thread::Scope;

}  // namespace

TEST_CASE(threads_borrow_locals_and_are_all_joined_at_the_end) {
    int slots[8] = {};
    int total = 0;
    const int result = zeph::thread::scope([&](Scope& s) {
        // `i` is captured by value because it changes and dies while the threads still run;
        // `slots` and `total` outlive the scope.
        for (int i = 0; i < 8; ++i)
            s.spawn([&slots, &total, i] {
                // Slow enough that the scope's closure returns first.
                ::usleep(2000);
                // Each thread has a slot of its own, so a plain store will do; `total` is shared
                // and needs the atomic add.
                slots[i] = i * i;
                __atomic_fetch_add(&total, i, __ATOMIC_RELAXED);
            });
        return 5;
    });
    CHECK_EQ(result, 5);
    for (int i = 0; i < 8; ++i) CHECK_EQ(slots[i], i * i);
    // 0 + 1 + ... + 7 = 28; a lost update or an unfinished thread would give less.
    CHECK_EQ(total, 28);
}

TEST_CASE(a_scoped_handle_joins_with_the_value) {
    const alloc::string::String text = alloc::string::String::from("borrowed");
    zeph::thread::scope([&](Scope& s) {
        auto h = s.spawn([&text] { return text.len(); });
        CHECK_EQ(h.join().unwrap(), core::usize{8});
        // A named one through the builder.
        auto named = zeph::thread::Builder::new_()
                         .name(alloc::string::String::from("scoped"))
                         .spawn_scoped(s, [] { return zeph::thread::current().name().unwrap() == "scoped"; })
                         .unwrap();
        CHECK(named.join().unwrap());
    });
}

TEST_CASE(an_unjoined_panicking_thread_makes_the_scope_panic_after_all_finished) {
    zt::ChildResult r = zt::run_in_child([] {
        int finished = 0;
        zeph::thread::Result<void> outcome = zeph::panic::catch_unwind([&] {
            zeph::thread::scope([&](Scope& s) {
                // The handle is dropped, so nobody takes this panic, and the scope raises its own
                // message instead of "inner".
                s.spawn([] { ZEPH_PANIC("inner"); });
                s.spawn([&finished] {
                    ::usleep(20000);
                    __atomic_store_n(&finished, 1, __ATOMIC_RELEASE);
                });
            });
        });
        // The payload is type-erased: another type gives null and prints as "-".
        const core::Str* text = outcome.is_err() ? outcome.unwrap_err().downcast_ref<core::Str>() : nullptr;
        const core::Str message = text != nullptr ? *text : core::Str("-");
        ::printf("panicked %d, message %.*s, slow thread done %d\n", outcome.is_err(), int(message.len()),
                 message.data(), __atomic_load_n(&finished, __ATOMIC_ACQUIRE));
    });
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out_str(), "panicked 1, message a scoped thread panicked, slow thread done 1\n");
}

TEST_CASE(a_panic_taken_by_join_is_handled) {
    zt::ChildResult r = zt::run_in_child([] {
        const int v = zeph::thread::scope([](Scope& s) {
            auto h = s.spawn([]() -> int { ZEPH_PANIC("joined"); });
            // Joining hands the panic over as an error, which settles it: the scope then returns 1
            // normally.
            return h.join().is_err() ? 1 : 0;
        });
        ::printf("scope returned %d\n", v);
    });
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out_str(), "scope returned 1\n");
}

TEST_CASE(a_panic_of_the_closure_continues_after_the_threads) {
    zt::ChildResult r = zt::run_in_child([] {
        int finished = 0;
        zeph::thread::Result<void> outcome = zeph::panic::catch_unwind([&] {
            zeph::thread::scope([&](Scope& s) {
                s.spawn([&finished] {
                    ::usleep(20000);
                    __atomic_store_n(&finished, 1, __ATOMIC_RELEASE);
                });
                // Unwinding must not pass the scope while the thread still writes `finished`,
                // hence the expected "after 1".
                ZEPH_PANIC("outer");
            });
        });
        const core::Str* text = outcome.unwrap_err().downcast_ref<core::Str>();
        ::printf("%s after %d\n", text != nullptr && *text == "outer" ? "outer" : "?",
                 __atomic_load_n(&finished, __ATOMIC_ACQUIRE));
    });
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out_str(), "outer after 1\n");
}

TEST_CASE(a_thread_that_cannot_start_leaves_the_scope_balanced) {
    const int v = zeph::thread::scope([](Scope& s) {
        // A stack of 2^60 bytes cannot be mapped, so the start fails and comes back as an error.
        auto h = zeph::thread::Builder::new_().stack_size(core::usize{1} << 60).spawn_scoped(s, [] {});
        CHECK(h.is_err());
        // A count left at 1 would stand for a thread that never ran and so could never finish.
        CHECK_EQ(s.data().num_running_threads, core::usize{0});
        return 3;
    });
    CHECK_EQ(v, 3);
}

TEST_CASE(debug_form) {
    zeph::thread::scope([](Scope& s) {
        const alloc::string::String text = alloc::fmt::format<"{:?}">(s);
        // The text is matched only up to the id, whose number depends on the ids taken earlier.
        CHECK(zt::contains(
            text.as_str(),
            "Scope { num_running_threads: 0, a_thread_panicked: false, main_thread: Thread { id: ThreadId("));
        CHECK(zt::contains(text.as_str(), ", .. }, .. }"));
    });
}
