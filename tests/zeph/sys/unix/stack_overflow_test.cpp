#include "zeph/sys/unix/stack_overflow.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "zeph/rt/entry.hpp"

namespace {

namespace so = zeph::sys::unix::stack_overflow;
namespace guard = zeph::sys::unix::thread::guard;
using core::usize;

// Never reached; read at every level so that the recursion is not infinite
// to the compiler and cannot become a loop.
volatile usize depth_limit = ~usize{0};

ZEPH_NOINLINE usize recurse(usize depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == depth_limit) return 0;
    return recurse(depth + 1) + static_cast<usize>(frame[0]);
}

void overflow() { (void)recurse(0); }

int* volatile null_pointer = nullptr;
// The store is written in assembly so that the -fsanitize=undefined build
// faults too instead of trapping on the null pointer first.
void dereference_null() { asm volatile("movl $1, (%0)" : : "r"(null_pointer) : "memory"); }

struct ThreadSetup {
    const char* name;
    void (*body)();
};

// What the thread layer does for a spawned thread: the alternate stack, the
// name and the guard range, then the body.
void* guarded_start(void* arg) {
    const ThreadSetup* setup = static_cast<const ThreadSetup*>(arg);
    so::Handler handler = so::make_handler();
    so::set_current_thread_name(setup->name);
    core::Option<guard::Guard> range = guard::current();
    if (range.is_some()) so::set_guard_range(range.unwrap_unchecked().start, range.unwrap_unchecked().end);
    setup->body();
    return nullptr;
}

// Runs `body` on a thread with a small stack set up as above.
void on_guarded_thread(const char* name, void (*body)()) {
    ThreadSetup setup{name, body};
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t t;
    ::pthread_create(&t, &attr, guarded_start, &setup);
    ::pthread_attr_destroy(&attr);
    ::pthread_join(t, nullptr);
}

const char* name_under_test = nullptr;

// A handler that failed to step aside would fault forever: end such a child
// with SIGALRM instead of hanging the test.
void arm_timeout() { ::alarm(20); }

}  // namespace

TEST_CASE(overflow_of_a_guarded_thread_is_reported) {
    struct Case {
        const char* name;
        core::Str expected;
    };
    const Case cases[] = {
        {"overflower", "\nthread 'overflower' has overflowed its stack\nfatal runtime error: stack overflow\n"},
        {nullptr, "\nthread '<unknown>' has overflowed its stack\nfatal runtime error: stack overflow\n"},
    };
    for (const Case& c : cases) {
        name_under_test = c.name;
        zt::ChildResult r = zt::run_in_child([] {
            arm_timeout();
            so::init();
            on_guarded_thread(name_under_test, overflow);
        });
        CHECK(!r.exited);
        CHECK_EQ(r.signal, SIGABRT);
        CHECK_EQ(r.err_str(), c.expected);
    }
}

TEST_CASE(faults_outside_a_known_guard_are_plain_crashes) {
    // A null pointer on a guarded thread, and on the main thread.
    zt::ChildResult r = zt::run_in_child([] {
        arm_timeout();
        so::init();
        on_guarded_thread("null", dereference_null);
    });
    CHECK_EQ(r.signal, SIGSEGV);
    CHECK_EQ(r.err_str(), "");

    r = zt::run_in_child([] {
        arm_timeout();
        so::init();
        dereference_null();
    });
    CHECK_EQ(r.signal, SIGSEGV);
    CHECK_EQ(r.err_str(), "");

    // The main thread has no guard range (its stack grows on demand), so its
    // overflow dies of the signal too, after the handler stepped aside.
    r = zt::run_in_child([] {
        arm_timeout();
        rlimit limit;
        ::getrlimit(RLIMIT_STACK, &limit);
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 8u << 20) limit.rlim_cur = 8u << 20;
        ::setrlimit(RLIMIT_STACK, &limit);
        so::init();
        CHECK(guard::init().is_none());
        overflow();
    });
    CHECK_EQ(r.signal, SIGSEGV);
    CHECK_EQ(r.err_str(), "");
}

namespace {

void own_handler(int) {
    ::write(2, "own handler\n", 12);
    ::_exit(7);
}

void install_own(int signum) {
    struct sigaction action;
    ::memset(&action, 0, sizeof action);
    action.sa_handler = own_handler;
    ::sigaction(signum, &action, nullptr);
}

bool handler_is_own(int signum) {
    struct sigaction action;
    ::sigaction(signum, nullptr, &action);
    return action.sa_handler == own_handler;
}

bool has_altstack() {
    stack_t current;
    ::sigaltstack(nullptr, &current);
    return (current.ss_flags & SS_DISABLE) == 0;
}

void* thread_handler_data = reinterpret_cast<void*>(1);

}  // namespace

TEST_CASE(handlers_of_the_program_stay_in_place) {
    // Both signals taken: nothing of the library is installed and no thread
    // gets an alternate stack.
    zt::ChildResult r = zt::run_in_child([] {
        arm_timeout();
        install_own(SIGSEGV);
        install_own(SIGBUS);
        so::init();
        CHECK(handler_is_own(SIGSEGV));
        CHECK(handler_is_own(SIGBUS));
        CHECK(!has_altstack());
        pthread_t t;
        ::pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                thread_handler_data = so::make_handler().data();
                return nullptr;
            },
            nullptr);
        ::pthread_join(t, nullptr);
        CHECK(thread_handler_data == nullptr);
        dereference_null();
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 7);
    CHECK_EQ(r.err_str(), "own handler\n");

    // Only SIGSEGV taken: SIGBUS gets the library's handler, and with it the
    // alternate stacks.
    r = zt::run_in_child([] {
        arm_timeout();
        install_own(SIGSEGV);
        so::init();
        struct sigaction bus;
        ::sigaction(SIGBUS, nullptr, &bus);
        const int flags = SA_SIGINFO | SA_ONSTACK;
        ::printf("%d %d %d\n", handler_is_own(SIGSEGV), (bus.sa_flags & flags) == flags, has_altstack());
        ::fflush(stdout);
        dereference_null();
    });
    CHECK_EQ(r.out_str(), "1 1 1\n");
    CHECK_EQ(r.err_str(), "own handler\n");
    CHECK_EQ(r.status, 7);
}

TEST_CASE(alternate_stacks_are_made_and_released) {
    zt::ChildResult r = zt::run_in_child([] {
        arm_timeout();
        // Before init nothing needs one.
        CHECK(so::make_handler().data() == nullptr);
        so::init();
        CHECK(has_altstack());
        so::cleanup();
        CHECK(!has_altstack());

        pthread_t t;
        ::pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                {
                    so::Handler handler = so::make_handler();
                    stack_t current;
                    ::sigaltstack(nullptr, &current);
                    CHECK(handler.data() != nullptr);
                    CHECK(current.ss_sp == handler.data());
                    CHECK_EQ(current.ss_size, so::SIGSTKSZ_);
                    CHECK_EQ(current.ss_flags, 0);
                    // A thread that has one keeps it.
                    CHECK(so::make_handler().data() == nullptr);
                    CHECK(has_altstack());
                    // The whole stack is writable.
                    ::memset(handler.data(), 0xA5, so::SIGSTKSZ_);
                    thread_handler_data = handler.data();
                }
                CHECK(!has_altstack());
                return nullptr;
            },
            nullptr);
        ::pthread_join(t, nullptr);
        // Unmapped: the kernel gives the same range to a new mapping.
        ::printf("done\n");
        ::fflush(stdout);
        // The page below a stack is its guard.
        so::Handler handler = so::make_handler();
        static_cast<volatile char*>(handler.data())[-1] = 1;
    });
    CHECK_EQ(r.out_str(), "done\n");
    CHECK_EQ(r.signal, SIGSEGV);
    CHECK_EQ(r.err_str(), "");
}

// These checks need a process in which the runtime has created no thread-local
// key and installed no signal handler yet, so this program has its own C
// entry instead of the library's start-up (the start object is then not
// linked in) and runs the harness directly.
extern "C" int main(int, char**);
extern "C" int main(int, char**) { return zeph_main(); }
