/*
 * Checks thread-local keys: a value is made on a thread's first use, kept apart from other
 * threads' values and destroyed at thread exit. Most tests run their body through run_on_thread,
 * which joins the thread, so its destructors have finished when the checks begin. Destructors and
 * accesses append letters to one shared record, and the expected strings spell out the exact
 * sequence. Cases that end the process go through zt::run_in_child.
 */
#include "zeph/thread/local.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"
#include "tests/harness/harness.hpp"
#include "tests/unwind_glue/test_exception.hpp"

using zeph::thread::AccessError;

namespace {

// Destructor records: each destructor appends a letter.
char order[32];
// A plain int is enough because the recording threads run one at a time, each joined before the
// next starts. A test sets it to zero to begin a new record.
int order_len = 0;
core::Str recorded() { return core::Str(order, static_cast<core::usize>(order_len)); }

// The body is a plain function pointer, so only lambdas without captures fit; results have to
// leave through globals or statics. The pointer travels through the void* argument, a conversion
// POSIX systems support.
void run_on_thread(void (*body)()) {
    pthread_t t;
    ::pthread_create(
        &t, nullptr,
        [](void* f) -> void* {
            reinterpret_cast<void (*)()>(f)();
            return nullptr;
        },
        reinterpret_cast<void*>(body));
    ::pthread_join(t, nullptr);
}

int counter_inits = 0;

// A moved-from object has name 0 and records nothing, so one value leaves one letter. Moves do not
// touch counter_inits, which therefore counts runs of the initializer.
struct Counter {
    int count;
    char name;
    explicit Counter(char c) : count(0), name(c) { __atomic_add_fetch(&counter_inits, 1, __ATOMIC_RELAXED); }
    Counter(Counter&& other) : count(other.count), name(other.name) { other.name = 0; }
    ~Counter() {
        if (name != 0) order[order_len++] = name;
    }
};

ZEPH_THREAD_LOCAL(COUNTER, Counter, Counter('c'));

int bump() {
    return COUNTER.with([](Counter& c) { return ++c.count; });
}

}  // namespace

TEST_CASE(each_thread_gets_its_own_value_made_on_first_use) {
    order_len = 0;
    counter_inits = 0;
    run_on_thread([] {
        CHECK_EQ(bump(), 1);
        CHECK_EQ(bump(), 2);
        CHECK_EQ(counter_inits, 1);
        CHECK_EQ(COUNTER.try_with([](Counter& c) { return c.count; }).unwrap(), 2);
    });
    // Destroyed when its thread exited.
    CHECK_EQ(recorded(), "c");
    // The count starts at 1 again because this thread has a value of its own. The record is not
    // reset, so the second exit turns "c" into "cc".
    run_on_thread([] { CHECK_EQ(bump(), 1); });
    CHECK_EQ(counter_inits, 2);
    CHECK_EQ(recorded(), "cc");
}

namespace {

// Keys whose destructors touch other keys.
struct Probe {
    char name;
    void (*on_drop)();
    Probe(char c, void (*f)()) : name(c), on_drop(f) {}
    Probe(Probe&& other) : name(other.name), on_drop(other.on_drop) { other.name = 0; }
    // The letter is written before on_drop runs, so whatever the hook records follows it. A
    // moved-from probe returns early and does not run the hook.
    ~Probe() {
        if (name == 0) return;
        order[order_len++] = name;
        if (on_drop != nullptr) on_drop();
    }
};

// Declared ahead because the keys name these functions in their initializers while the functions
// refer back to the keys.
void touch_early();
void touch_self();
void touch_fresh();

ZEPH_THREAD_LOCAL(EARLY, Probe, Probe('e', nullptr));
ZEPH_THREAD_LOCAL(LATE, Probe, Probe('l', touch_early));
ZEPH_THREAD_LOCAL(SELF, Probe, Probe('s', touch_self));
ZEPH_THREAD_LOCAL(FRESH, Probe, Probe('f', nullptr));
ZEPH_THREAD_LOCAL(MAKES_FRESH, Probe, Probe('m', touch_fresh));
// Uses with, not try_with: when EARLY is already destroyed this panics instead of recording an
// 'A'.
void use_early() {
    EARLY.with([](Probe&) {});
}
ZEPH_THREAD_LOCAL(USES_EARLY, Probe, Probe('u', use_early));

// 'A' for an AccessError, 'V' for a value.
void record_access(const zeph::thread::LocalKey<Probe>& key) {
    // The access also makes the value if the thread has none yet, so 'V' can stand for a first
    // use.
    auto r = key.try_with([](Probe&) {});
    order[order_len++] = r.is_err() ? 'A' : 'V';
}
void touch_early() { record_access(EARLY); }
void touch_self() { record_access(SELF); }
void touch_fresh() { record_access(FRESH); }

}  // namespace

TEST_CASE(values_destroyed_are_gone_for_good) {
    // LATE is used first, so it is destroyed last: when its destructor looks
    // at EARLY, EARLY is gone and is not made again.
    order_len = 0;
    run_on_thread([] {
        record_access(LATE);
        record_access(EARLY);
    });
    // The two accesses give "VV". At exit the values go in reverse order of first use: EARLY
    // writes 'e', LATE writes 'l', and its hook then finds EARLY destroyed and writes 'A'.
    CHECK_EQ(recorded(), "VVelA");

    // A value's destructor cannot reach the value either.
    order_len = 0;
    run_on_thread([] { record_access(SELF); });
    CHECK_EQ(recorded(), "VsA");

    // A key first used during the destructor pass is made, and destroyed
    // right after.
    order_len = 0;
    run_on_thread([] { record_access(MAKES_FRESH); });
    // The access gives 'V', the destructor of MAKES_FRESH writes 'm', its hook makes FRESH and
    // records 'V', and FRESH is destroyed last with 'f'.
    CHECK_EQ(recorded(), "VmVf");
}

TEST_CASE(with_panics_after_destruction) {
    // USES_EARLY is used first and so destroyed after EARLY, whose absence makes its hook panic.
    // That happens inside a destructor at thread exit, so the child dies by signal 6, which is
    // SIGABRT on Linux, instead of exiting.
    zt::ChildResult r = zt::run_in_child([] {
        run_on_thread([] {
            USES_EARLY.with([](Probe&) {});
            EARLY.with([](Probe&) {});
        });
    });
    CHECK_EQ(r.signal, 6);
    CHECK(zt::contains(r.err_str(),
                       "cannot access a Thread Local Storage value during or after destruction: AccessError"));
}

namespace {

int attempts = 0;
// Points at an exception owned by the test, which must set it before the first use of FLAKY.
zt_unwind::TestException* fail_first_with = nullptr;

int flaky_init() {
    // Counted before the raise, so the retry sees 2 and returns 7.
    attempts += 1;
    if (attempts == 1) (void)zt_unwind::raise(*fail_first_with);
    return 7;
}

ZEPH_THREAD_LOCAL(FLAKY, int, flaky_init());

int inner_inits = 0;
int reentrant_init();
ZEPH_THREAD_LOCAL(REENTRANT, int, reentrant_init());
// The first call uses the key while its value is still being made, which runs this function again.
// That inner call returns 2, which is stored; the outer call then computes 100 + 2 = 102, and this
// is what gets discarded.
int reentrant_init() {
    inner_inits += 1;
    if (inner_inits == 1) return 100 + REENTRANT.with([](int& v) { return v; });
    return inner_inits;
}

}  // namespace

TEST_CASE(initializers_that_fail_or_recurse) {
    // Nothing is stored when the initializer unwinds; the next use retries.
    zt_unwind::TestException e;
    fail_first_with = &e;
    bool caught = false;
    try {
        (void)FLAKY.with([](int& v) { return v; });
    } catch (...) {
        caught = true;
    }
    CHECK(caught);
    CHECK_EQ(FLAKY.with([](int& v) { return v; }), 7);
    CHECK_EQ(attempts, 2);

    // The inner initialization's value stays; the outer result is dropped.
    CHECK_EQ(REENTRANT.with([](int& v) { return v; }), 2);
    // The value is there now, so the initializer does not run again and inner_inits stays at 2.
    CHECK_EQ(REENTRANT.with([](int& v) { return v; }), 2);
    CHECK_EQ(inner_inits, 2);
}

namespace {

struct Keys {
    core::u64 k0;
    core::u64 k1;
};
// Each initialization takes the next number, so two threads can never end up with the same k0 by
// accident.
core::u64 next_seed = 1;
ZEPH_THREAD_LOCAL(KEYS, Keys, Keys{__atomic_fetch_add(&next_seed, 1, __ATOMIC_RELAXED), 0});

}  // namespace

TEST_CASE(values_without_destructors) {
    // A thread-local of a trivial type (nothing to register for thread
    // exit) is per thread all the same; `with` may hand out a reference.
    const core::u64 mine = KEYS.with([](Keys& k) { return k.k0; });
    // The explicit return type matters: without it the lambda would return a copy of k0.
    core::u64& again = KEYS.with([](Keys& k) -> core::u64& { return k.k0; });
    CHECK_EQ(again, mine);
    // Static, so that the lambda can write to it without a capture and still convert to a function
    // pointer.
    static core::u64 other = 0;
    run_on_thread([] { other = KEYS.with([](Keys& k) { return k.k0; }); });
    CHECK(other != mine);
    CHECK(KEYS.try_with([](Keys& k) { k.k1 = 5; }).is_ok());
    CHECK_EQ(KEYS.with([](Keys& k) { return k.k1; }), 5u);
}

TEST_CASE(access_error_forms) {
    CHECK(alloc::fmt::format<"{}">(AccessError{}) == core::Str("already destroyed"));
    // The text has 17 characters, so a width of 20 with right alignment puts three spaces in
    // front.
    CHECK(alloc::fmt::format<"[{:>20}]">(AccessError{}) == core::Str("[   already destroyed]"));
    CHECK(alloc::fmt::format<"{:?}">(AccessError{}) == core::Str("AccessError"));
    CHECK(alloc::fmt::format<"{:#?}">(AccessError{}) == core::Str("AccessError"));
    CHECK_EQ(AccessError::description(), "already destroyed");
}

namespace {

// Neither copyable nor movable: only made in place. Every construction and
// destruction is counted.
int pinned_made = 0, pinned_destroyed = 0;
struct Pinned {
    int value;
    explicit Pinned(int v) : value(v) { ++pinned_made; }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    ~Pinned() { ++pinned_destroyed; }
};
// The returned object is built directly in its destination, as C++17 guarantees. A key that moved
// or copied the initializer's result into place would not compile with this type.
Pinned make_pinned() { return Pinned(5); }
ZEPH_THREAD_LOCAL(PINNED, Pinned, make_pinned());

struct SelfUser {
    int value;
    explicit SelfUser(int v) : value(v) {}
    // The empty body still makes the type non-trivially destructible, unlike the int of REENTRANT.
    // Here a recursive first use panics instead of keeping the inner value.
    ~SelfUser() {}
};
SelfUser make_self_user();
ZEPH_THREAD_LOCAL(SELF_USER, SelfUser, make_self_user());
SelfUser make_self_user() {
    // The inner access panics before the addition, since the value it asks for is the one being
    // made.
    return SelfUser(SELF_USER.with([](SelfUser& s) { return s.value; }) + 1);
}

}  // namespace

TEST_CASE(values_with_destructors_are_made_in_place) {
    // The initializer's result is the value: one construction, and one
    // destruction, at thread exit.
    run_on_thread([] { CHECK_EQ(PINNED.with([](Pinned& p) { return p.value; }), 5); });
    CHECK_EQ(pinned_made, 1);
    CHECK_EQ(pinned_destroyed, 1);

    zt::ChildResult r = zt::run_in_child([] { (void)SELF_USER.with([](SelfUser& s) { return s.value; }); });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "cannot access a Thread Local Storage value during its initialization"));
}

namespace {

struct PanicsOnDrop {
    int value = 0;
    // This destructor is implicitly noexcept, so the panic cannot unwind out of it, and the
    // runtime reports that it failed to start.
    ~PanicsOnDrop() { core::panicking::panic("in a destructor"); }
};
ZEPH_THREAD_LOCAL(PANICS_ON_DROP, PanicsOnDrop, PanicsOnDrop{});

struct PanicsOnDropUnwinding {
    int value = 0;
    // Allowed to unwind, so this panic leaves the destructor and is stopped by the code that
    // destroys thread locals, which gives a different fatal message.
    ~PanicsOnDropUnwinding() noexcept(false) { core::panicking::panic("in a destructor"); }
};
ZEPH_THREAD_LOCAL(PANICS_ON_DROP_UNWINDING, PanicsOnDropUnwinding, PanicsOnDropUnwinding{});

}  // namespace

TEST_CASE(a_panic_from_a_destructor_at_thread_exit_ends_the_process) {
    struct Case {
        void (*body)();
        core::Str fatal;
    };
    const Case cases[] = {
        {[] { PANICS_ON_DROP.with([](PanicsOnDrop& v) { v.value = 1; }); },
         "fatal runtime error: failed to initiate panic, error 3\n"},
        {[] { PANICS_ON_DROP_UNWINDING.with([](PanicsOnDropUnwinding& v) { v.value = 1; }); },
         "fatal runtime error: thread local panicked on drop\n"},
    };
    for (const Case& c : cases) {
        // The value is created inside the thread and panics when that thread exits. Both kinds
        // print the ordinary panic message first and then their own fatal line.
        zt::ChildResult r = zt::run_in_child([&] { run_on_thread(c.body); });
        CHECK(!r.exited);
        CHECK_EQ(r.signal, SIGABRT);
        CHECK(zt::contains(r.err_str(), "panicked at 'in a destructor'"));
        CHECK(zt::contains(r.err_str(), c.fatal));
    }
}
