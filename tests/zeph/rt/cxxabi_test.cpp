#include "zeph/rt/cxxabi.hpp"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/unwind_glue/test_exception.hpp"

// ------------------------------------------------------------ static guards

namespace {

int initializations = 0;
int ready_threads = 0;

struct Slow {
    int value;
    Slow() : value(0) {
        // Long enough that the other threads arrive while this one works.
        __atomic_add_fetch(&initializations, 1, __ATOMIC_RELAXED);
        timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        value = 42;
    }
};

ZEPH_NOINLINE const Slow& shared_slow() {
    static Slow slow;
    return slow;
}

void* use_shared_slow(void*) {
    __atomic_add_fetch(&ready_threads, 1, __ATOMIC_RELAXED);
    while (__atomic_load_n(&ready_threads, __ATOMIC_RELAXED) < 8) {
    }
    return const_cast<Slow*>(&shared_slow());
}

}  // namespace

TEST_CASE(function_local_static_initialized_once_across_threads) {
    pthread_t threads[8];
    for (pthread_t& t : threads) CHECK_EQ(::pthread_create(&t, nullptr, use_shared_slow, nullptr), 0);
    for (pthread_t& t : threads) {
        void* seen = nullptr;
        ::pthread_join(t, &seen);
        CHECK(seen == &shared_slow());
        CHECK_EQ(static_cast<Slow*>(seen)->value, 42);
    }
    CHECK_EQ(initializations, 1);
}

namespace {

int attempts = 0;
zt_unwind::TestException* fail_first_with = nullptr;

int flaky_init() {
    attempts += 1;
    if (attempts == 1) (void)zt_unwind::raise(*fail_first_with);
    return 7;
}

ZEPH_NOINLINE int flaky_static() {
    static int value = flaky_init();
    return value;
}

}  // namespace

TEST_CASE(unwinding_out_of_an_initializer_aborts_the_guard) {
    zt_unwind::TestException e;
    fail_first_with = &e;
    bool caught = false;
    try {
        (void)flaky_static();
    } catch (...) {
        caught = true;
    }
    CHECK(caught);
    CHECK_EQ(flaky_static(), 7);
    CHECK_EQ(flaky_static(), 7);
    CHECK_EQ(attempts, 2);
}

namespace {

int recursive_init();

ZEPH_NOINLINE int recursive_static() {
    static int value = recursive_init();
    return value;
}

int recursive_init() { return recursive_static() + 1; }

}  // namespace

TEST_CASE(recursive_initialization_is_fatal) {
    zt::ChildResult r = zt::run_in_child([] { (void)recursive_static(); });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: recursive initialization of a function-local static\n");
}

// ---------------------------------------------------- thread_local objects

namespace {

// Destructor records, written by the exiting thread and read after join.
char order[16];
int order_len = 0;

struct Noted {
    char name;
    explicit Noted(char c) : name(c) {}
    ~Noted() { order[order_len++] = name; }
};

// Function-local, so each is constructed (and its destructor registered) at
// its first use; namespace-scope ones of a file are all constructed at once.
Noted& first_tl() {
    static thread_local Noted n('a');
    return n;
}
Noted& second_tl() {
    static thread_local Noted n('b');
    return n;
}
Noted& during_tl() {
    static thread_local Noted n('c');
    return n;
}

// Its destructor uses a thread_local nobody used before, so that one is
// constructed, and its destructor registered, while destructors run.
struct Late {
    ~Late() {
        order[order_len++] = 'L';
        (void)during_tl().name;
    }
};
Late& late_tl() {
    static thread_local Late late;
    return late;
}

void* use_thread_locals(void*) {
    (void)first_tl().name;
    (void)&late_tl();
    (void)second_tl().name;
    return nullptr;
}

}  // namespace

TEST_CASE(thread_local_destructors_run_at_thread_exit) {
    pthread_t t;
    CHECK_EQ(::pthread_create(&t, nullptr, use_thread_locals, nullptr), 0);
    ::pthread_join(t, nullptr);
    // Reverse order of construction; the one registered during the pass runs
    // right after the destructor that created it.
    CHECK_EQ(core::Str(order, static_cast<core::usize>(order_len)), "bLca");

    // The thread that calls exit runs its own at exit.
    zt::ChildResult r = zt::run_in_child([] {
        struct Bye {
            ~Bye() { ::write(1, "bye\n", 4); }
        };
        static thread_local Bye bye;
        (void)&bye;
        ::exit(0);
    });
    CHECK(r.exited);
    CHECK_EQ(r.out_str(), "bye\n");
}

// ------------------------------------------------------------ other aborts

// Outside an anonymous namespace and not final, so that the compiler cannot
// know every override and must call through the vtable, which during
// Base's constructor is Base's own.
struct CxxabiTestBase {
    CxxabiTestBase();
    virtual ~CxxabiTestBase() = default;
    virtual void pure() = 0;
};

struct CxxabiTestDerived : CxxabiTestBase {
    void pure() override { ::write(1, "derived\n", 8); }
};

namespace {

CxxabiTestBase* volatile under_construction = nullptr;

ZEPH_NOINLINE void call_pure() { under_construction->pure(); }

}  // namespace

CxxabiTestBase::CxxabiTestBase() {
    under_construction = this;
    call_pure();
}

TEST_CASE(fatal_language_errors) {
    zt::ChildResult r = zt::run_in_child([] { CxxabiTestDerived d; });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: pure virtual method called\n");

    r = zt::run_in_child([] { __cxa_deleted_virtual(); });
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: deleted virtual method called\n");

    static volatile long length = -1;
    r = zt::run_in_child([] {
        int* p = new int[length];
        delete[] p;
    });
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: array length in a new-expression is out of range\n");
}
