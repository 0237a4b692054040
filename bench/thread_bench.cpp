// Spawning and joining a thread: zeph::thread::spawn + join against a bare
// pthread_create + pthread_join with the same stack size, in one process.
//
// One operation starts a thread that returns at once and waits for it. The
// pairs run unpinned and then pinned to one CPU (sched_setaffinity), where
// the new thread and its parent take turns on the same core. Each is run
// twice: without the stack-overflow handler, and with it (start-up installs
// it in every program), from which point every spawned thread also maps and
// releases an alternate signal stack. When start-up has installed it
// already, only the second set runs.
//
// With the handler on, a third pair gives the bare thread the same
// alternate-stack work, which isolates the thread layer's own cost.
//
// Ratios are zeph / pthread: at most 1.3 is the goal.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sys/unix/stack_overflow.hpp"
#include "zeph/sys_common/thread.hpp"
#include "zeph/thread/builder.hpp"

namespace {

using core::usize;

void* bare_start(void* arg) { return arg; }

// The bare thread doing what every spawned thread must do once the handler
// is installed: make and release its alternate signal stack.
void* bare_start_with_altstack(void* arg) {
    zeph::sys::unix_::stack_overflow::Handler handler = zeph::sys::unix_::stack_overflow::make_handler();
    zb::do_not_optimize(handler.data());
    return arg;
}

struct Bare {
    pthread_attr_t attr;
    void* (*start)(void*) = bare_start;
    explicit Bare(usize stack) {
        ::pthread_attr_init(&attr);
        ::pthread_attr_setstacksize(&attr, stack);
    }
    void operator()() {
        pthread_t t;
        if (::pthread_create(&t, &attr, start, nullptr) != 0) ::abort();
        void* result = nullptr;
        ::pthread_join(t, &result);
        zb::do_not_optimize(result);
    }
};

void compare_spawn(const char* name) {
    const usize stack = zeph::sys_common::thread::min_stack();
    Bare bare(stack);
    // The harness's ratio is second / first: pthread first.
    zb::compare(
        name, "pthread", [&bare] { bare(); }, "zeph",
        [] {
            int v = zeph::thread::spawn([] { return 1; }).join().unwrap();
            zb::do_not_optimize(v);
        });
}

// The same work on both sides: the bare thread also makes its alternate
// stack, so the ratio is the thread layer's own cost.
void compare_same_work(const char* name) {
    Bare bare(zeph::sys_common::thread::min_stack());
    bare.start = bare_start_with_altstack;
    zb::compare(
        name, "pthread+altstack", [&bare] { bare(); }, "zeph",
        [] {
            int v = zeph::thread::spawn([] { return 1; }).join().unwrap();
            zb::do_not_optimize(v);
        });
}

void compare_named(const char* name) {
    const usize stack = zeph::sys_common::thread::min_stack();
    Bare bare(stack);
    zb::compare(
        name, "pthread", [&bare] { bare(); }, "zeph",
        [] {
            auto h = zeph::thread::Builder::new_().name(core::Str("worker")).spawn([] { return 1; }).unwrap();
            int v = h.join().unwrap();
            zb::do_not_optimize(v);
        });
}

bool pin_to_one_cpu(cpu_set_t& saved) {
    if (::sched_getaffinity(0, sizeof saved, &saved) != 0) return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return ::sched_setaffinity(0, sizeof one, &one) == 0;
        }
    return false;
}

void run_all(const char* phase, bool handler) {
    char name[96];
    ::snprintf(name, sizeof name, "spawn+join, unpinned%s", phase);
    compare_spawn(name);
    if (handler) {
        ::snprintf(name, sizeof name, "spawn+join vs same work, unpinned%s", phase);
        compare_same_work(name);
    }
    ::snprintf(name, sizeof name, "named spawn+join, unpinned%s", phase);
    compare_named(name);

    cpu_set_t saved;
    if (!pin_to_one_cpu(saved)) {
        ::printf("could not pin to one CPU; pinned runs skipped\n");
        return;
    }
    ::snprintf(name, sizeof name, "spawn+join, pinned%s", phase);
    compare_spawn(name);
    if (handler) {
        ::snprintf(name, sizeof name, "spawn+join vs same work, pinned%s", phase);
        compare_same_work(name);
    }
    ::snprintf(name, sizeof name, "named spawn+join, pinned%s", phase);
    compare_named(name);
    (void)::sched_setaffinity(0, sizeof saved, &saved);
}

// Whether some SIGSEGV handler is in place already (start-up installs the
// library's).
bool segv_handled() {
    struct sigaction action;
    ::memset(&action, 0, sizeof action);
    (void)::sigaction(SIGSEGV, nullptr, &action);
    return action.sa_handler != SIG_DFL;
}

}  // namespace

int zeph_main() {
    ::printf("stack size of both: %lu bytes\n", zeph::sys_common::thread::min_stack());
    if (segv_handled()) {
        ::printf("the overflow handler is already installed: runs without it skipped\n");
    } else {
        run_all("", false);
        zeph::sys::unix_::stack_overflow::init();
    }
    run_all(", overflow handler on", true);
    return 0;
}
