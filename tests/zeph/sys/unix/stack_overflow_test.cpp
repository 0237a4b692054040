#include "zeph/sys/unix/stack_overflow.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "zeph/rt/entry.hpp"

namespace {

namespace so = zeph::sys::unix_::stack_overflow;
namespace guard = zeph::sys::unix_::thread::guard;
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
        ::printf("done\n");
        ::fflush(stdout);
        // The page below a stack is its guard (this one is the thread's,
        // back from the pool).
        so::Handler handler = so::make_handler();
        static_cast<volatile char*>(handler.data())[-1] = 1;
    });
    CHECK_EQ(r.out_str(), "done\n");
    CHECK_EQ(r.signal, SIGSEGV);
    CHECK_EQ(r.err_str(), "");
}

namespace {

// Whether the page at `address` is mapped at all.
bool is_mapped(void* address) {
    unsigned char resident;
    return ::mincore(address, guard::page_size(), &resident) == 0;
}

// Whether the page at `address` is mapped inaccessible, from /proc/self/maps.
bool is_prot_none(void* address) {
    FILE* maps = ::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return false;
    const auto at = reinterpret_cast<usize>(address);
    bool none = false;
    char line[512];
    while (::fgets(line, sizeof line, maps) != nullptr) {
        usize start = 0, end = 0;
        char perms[5] = {};
        if (::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        if (start <= at && at < end) {
            none = ::strcmp(perms, "---p") == 0;
            break;
        }
    }
    ::fclose(maps);
    return none;
}

// Runs `start(i)` on `count` threads at once, each holding its alternate
// stack at a barrier until all have one, so that every thread has its own.
constexpr int MAX_THREADS = 32;
void* held_stacks[MAX_THREADS];
pthread_barrier_t all_have_one;

void* hold_a_stack(void* arg) {
    const auto index = reinterpret_cast<usize>(arg);
    so::Handler handler = so::make_handler();
    held_stacks[index] = handler.data();
    ::pthread_barrier_wait(&all_have_one);
    return nullptr;
}

void hold_stacks_at_once(int count) {
    pthread_t threads[MAX_THREADS];
    ::pthread_barrier_init(&all_have_one, nullptr, static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i)
        ::pthread_create(&threads[i], nullptr, hold_a_stack, reinterpret_cast<void*>(static_cast<usize>(i)));
    for (int i = 0; i < count; ++i) ::pthread_join(threads[i], nullptr);
    ::pthread_barrier_destroy(&all_have_one);
}

bool contains(void* const* stacks, int count, void* stack) {
    for (int i = 0; i < count; ++i)
        if (stacks[i] == stack) return true;
    return false;
}

}  // namespace

TEST_CASE(released_stacks_are_reused) {
    zt::ChildResult r = zt::run_in_child([] {
        arm_timeout();
        so::init();
        // Two threads one after the other: the second runs on the stack the
        // first released, still whole and still above its guard. A new
        // mapping could land at the same address, but would come zeroed: the
        // second thread also finds the bytes the first left.
        struct Seen {
            void* stack;
            unsigned char low_byte;
        };
        Seen seen[2] = {{nullptr, 0}, {nullptr, 0}};
        for (Seen& s : seen) {
            pthread_t t;
            ::pthread_create(
                &t, nullptr,
                [](void* out) -> void* {
                    so::Handler handler = so::make_handler();
                    stack_t current;
                    ::sigaltstack(nullptr, &current);
                    CHECK(current.ss_sp == handler.data());
                    CHECK_EQ(current.ss_size, so::SIGSTKSZ_);
                    CHECK_EQ(current.ss_flags, 0);
                    Seen* out_seen = static_cast<Seen*>(out);
                    out_seen->stack = current.ss_sp;
                    out_seen->low_byte = *static_cast<volatile unsigned char*>(current.ss_sp);
                    ::memset(current.ss_sp, 0x5A, current.ss_size);
                    return nullptr;
                },
                &s);
            ::pthread_join(t, nullptr);
        }
        CHECK(seen[0].stack != nullptr);
        CHECK(seen[0].stack == seen[1].stack);
        CHECK_EQ(seen[0].low_byte, 0u);
        CHECK_EQ(seen[1].low_byte, 0x5Au);
        CHECK(is_mapped(seen[1].stack));
        CHECK(is_prot_none(static_cast<char*>(seen[1].stack) - guard::page_size()));
        CHECK(!is_prot_none(seen[1].stack));

        // An overflow on a thread that runs on a reused stack is still
        // reported from it.
        on_guarded_thread("reuser", overflow);
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "\nthread 'reuser' has overflowed its stack\nfatal runtime error: stack overflow\n");
}

TEST_CASE(the_pool_keeps_sixteen_stacks_and_gives_each_to_one_thread) {
    zt::ChildResult r = zt::run_in_child([] {
        arm_timeout();
        so::init();
        // 20 stacks at once, from an empty pool: all new. Released, 16 stay
        // mapped in the pool and the rest are unmapped.
        hold_stacks_at_once(20);
        void* first[20];
        int mapped = 0;
        for (int i = 0; i < 20; ++i) {
            first[i] = held_stacks[i];
            CHECK(first[i] != nullptr);
            CHECK(!contains(first, i, first[i]));
        }
        void* pooled[20];
        for (void* stack : first)
            if (is_mapped(stack)) {
                CHECK(is_prot_none(static_cast<char*>(stack) - guard::page_size()));
                pooled[mapped++] = stack;
            }
        CHECK_EQ(mapped, 16);

        // 17 at once: the 16 pooled ones, and one new.
        hold_stacks_at_once(17);
        int reused = 0;
        for (int i = 0; i < 17; ++i) {
            CHECK(!contains(held_stacks, i, held_stacks[i]));
            if (contains(pooled, mapped, held_stacks[i])) ++reused;
        }
        CHECK_EQ(reused, 16);

        // Threads taking and releasing stacks as fast as they can: a stack
        // given to two of them at once would have its tags overwritten.
        static int clashes = 0;
        pthread_t threads[8];
        for (pthread_t& t : threads)
            ::pthread_create(
                &t, nullptr,
                [](void*) -> void* {
                    // An address on this thread's own stack: unique to it.
                    volatile int local = 0;
                    const usize tag = reinterpret_cast<usize>(&local);
                    for (int i = 0; i < 2000; ++i) {
                        so::Handler handler = so::make_handler();
                        auto* words = static_cast<volatile usize*>(handler.data());
                        const usize last = so::SIGSTKSZ_ / sizeof(usize) - 1;
                        words[0] = tag;
                        words[last] = tag;
                        if (i % 64 == 0) ::sched_yield();
                        if (words[0] != tag || words[last] != tag) __atomic_add_fetch(&clashes, 1, __ATOMIC_RELAXED);
                    }
                    return nullptr;
                },
                nullptr);
        for (pthread_t t : threads) ::pthread_join(t, nullptr);
        CHECK_EQ(clashes, 0);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.err_str(), "");
}

// These checks need a process in which the runtime has created no thread-local
// key and installed no signal handler yet, so this program has its own C
// entry instead of the library's start-up (the start object is then not
// linked in) and runs the harness directly.
extern "C" int main(int, char**);
extern "C" int main(int, char**) { return zeph_main(); }
