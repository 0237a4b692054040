/*
 * Installs a thread's record, a Thread handle with an optional stack guard range, and reads it
 * back on the same thread, including while the thread is exiting. The bodies run on bare pthreads,
 * so no library spawn has installed a record before them. Results come back through captured
 * variables or a file-level flag, read after the join. Cases that abort run in a child process,
 * where the signal and the error text can be examined.
 */
#include "zeph/sys_common/thread_info.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>

#include "tests/harness/harness.hpp"
#include "zeph/thread/local.hpp"

namespace {

namespace info = zeph::sys_common::thread_info;
using zeph::thread::Thread;

// Passes the address of body, which lives in this call's frame, so the join must come before the
// return. The inner lambda captures nothing, as it has to convert to the plain function pointer
// that pthread_create takes.
template <class F> void on_new_thread(F body) {
    pthread_t t;
    ::pthread_create(
        &t, nullptr,
        [](void* arg) -> void* {
            (*static_cast<F*>(arg))();
            return nullptr;
        },
        &body);
    ::pthread_join(t, nullptr);
}

Thread named(const char* name) {
    return Thread::new_(core::Some(alloc::ffi::c_str::CString::new_(core::Str::from_c_str(name)).unwrap()));
}

}  // namespace

TEST_CASE(the_installed_record_is_the_current_thread) {
    struct Seen {
        bool same;
        bool named_worker;
        bool guard_kept;
        bool no_guard_elsewhere;
    } seen{};
    on_new_thread([&seen] {
        const Thread mine = named("worker");
        info::set(core::Some(info::Guard{0x1000, 0x2000}), mine);
        const core::Option<Thread> current = info::current_thread();
        // ptr_eq asks for the same thread object; another Thread that is also named "worker" would
        // not do.
        seen.same = current.is_some() && ptr_eq(current.unwrap(), mine);
        seen.named_worker = zeph::thread::current().name().unwrap() == "worker";
        const core::Option<info::Guard> guard = info::stack_guard();
        seen.guard_kept = guard.is_some() && guard.unwrap().start == 0x1000 && guard.unwrap().end == 0x2000;
    });
    on_new_thread([&seen] {
        // A thread without information gets a record but no guard.
        seen.no_guard_elsewhere = info::current_thread().is_some() && info::stack_guard().is_none();
    });
    CHECK(seen.same);
    CHECK(seen.named_worker);
    CHECK(seen.guard_kept);
    CHECK(seen.no_guard_elsewhere);
}

TEST_CASE(installing_twice_aborts) {
    zt::ChildResult r = zt::run_in_child([] {
        on_new_thread([] {
            info::set(core::None, named("one"));
            info::set(core::None, named("two"));
        });
    });
    // The second set ends the process by a signal, not by a panic with an exit status.
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "fatal runtime error: assertion failed: thread_info.is_none()\n");

    // A record made on demand counts as installed, too.
    zt::ChildResult again = zt::run_in_child([] {
        on_new_thread([] {
            (void)info::current_thread();
            info::set(core::None, named("late"));
        });
    });
    CHECK_EQ(again.signal, SIGABRT);
}

namespace {

// Written by a destructor on the exiting thread and read only after that thread is joined.
bool none_after_destruction = false;

struct LooksAtExit {
    ~LooksAtExit() { none_after_destruction = info::current_thread().is_none(); }
};
ZEPH_THREAD_LOCAL(LOOKS_AT_EXIT, LooksAtExit, LooksAtExit());

}  // namespace

TEST_CASE(no_record_once_the_thread_local_data_is_destroyed) {
    on_new_thread([] {
        // Registered first, so destroyed after the record.
        LOOKS_AT_EXIT.with([](LooksAtExit&) {});
        (void)info::current_thread();
    });
    CHECK(none_after_destruction);
}
