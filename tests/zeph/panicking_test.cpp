#include "zeph/panicking.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "core/panic/location.hpp"
#include "core/panicking.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/threads.hpp"
#include "zeph/panic.hpp"

using core::Str;
using core::usize;
using core::panic::Location;
using core::panic::PanicInfo;
using core::panic::PayloadRef;
using zeph::panicking::panic_count::GLOBAL_PANIC_COUNT;

namespace {

constexpr Str NOTE = "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

const Location LOC_A = Location::internal_constructor("a.cpp", 3, 5);
const Location LOC_B = Location::internal_constructor("b.cpp", 10, 2);

bool starts_with(Str s, Str prefix) {
    return s.len() >= prefix.len() && ::memcmp(s.data(), prefix.data(), prefix.len()) == 0;
}
bool ends_with(Str s, Str suffix) {
    return s.len() >= suffix.len() && ::memcmp(s.data() + s.len() - suffix.len(), suffix.data(), suffix.len()) == 0;
}
int count(Str s, Str needle) {
    int n = 0;
    for (usize i = 0; i + needle.len() <= s.len(); ++i) n += ::memcmp(s.data() + i, needle.data(), needle.len()) == 0;
    return n;
}

// Runs `f` on a new thread that the library knows nothing of (so its name
// is always "<unnamed>") and waits for it.
template <class F> void on_unnamed_thread(F f) {
    pthread_t thread;
    auto entry = [](void* body) -> void* {
        (*static_cast<F*>(body))();
        return nullptr;
    };
    if (::pthread_create(&thread, nullptr, entry, &f) != 0) ::abort();
    ::pthread_join(thread, nullptr);
}

// Counts the hook's calls; installed by the tests that panic in the test
// process itself, so that nothing is reported and the process's one-time
// note stays unused.
int g_hook_calls = 0;

struct QuietHook {
    QuietHook() {
        zeph::panic::set_hook([](const PanicInfo&) { __atomic_fetch_add(&g_hook_calls, 1, __ATOMIC_RELAXED); });
    }
    ~QuietHook() { (void)zeph::panic::take_hook(); }
};

// Records what the panic state looked like while it was being destroyed.
struct Probe {
    static inline int destroyed = 0;
    static inline bool saw_panicking = false;
    static inline usize local_count = 0;
    ~Probe() {
        ++destroyed;
        saw_panicking = zeph::panicking::panicking();
        local_count = zeph::panicking::panic_count::get_count();
    }
};

ZEPH_NOINLINE void nest(int depth) {
    if (depth == 0) return;
    Probe p;
    if (depth == 1) core::panicking::panic("deep");
    nest(depth - 1);
    asm volatile("" ::: "memory");
}

}  // namespace

TEST_CASE(unwinding_runs_every_destructor_and_restores_the_counts) {
    QuietHook quiet;
    for (int depth : {1, 3, 40}) {
        Probe::destroyed = 0;
        g_hook_calls = 0;
        auto r = zeph::panicking::try_([&] {
            nest(depth);
            return 1;
        });
        CHECK(r.is_err());
        CHECK_EQ(Probe::destroyed, depth);
        CHECK_EQ(g_hook_calls, 1);
        // The destructors ran as part of the panic...
        CHECK(Probe::saw_panicking);
        CHECK_EQ(Probe::local_count, usize{1});
        // ... which is over once it is caught.
        CHECK(!zeph::panicking::panicking());
        CHECK_EQ(zeph::panicking::panic_count::get_count(), usize{0});
        CHECK_EQ(__atomic_load_n(&GLOBAL_PANIC_COUNT, __ATOMIC_RELAXED), usize{0});
        const Str* text = r.unwrap_err_unchecked().downcast_ref<Str>();
        CHECK(text != nullptr && *text == "deep");
    }
    // No panic: the value, and no count moved.
    auto ok = zeph::panicking::try_([] { return 5; });
    CHECK(ok.is_ok() && ok.unwrap_unchecked() == 5);
}

// The thread line, the note once per process, on threads without a name.
TEST_CASE(default_hook_report) {
    zt::ChildResult r = zt::run_in_child([] {
        ::unsetenv("VESK_BACKTRACE");
        on_unnamed_thread([] { (void)zeph::panic::catch_unwind([] { core::panicking::panic("first", LOC_A); }); });
        on_unnamed_thread([] {
            (void)zeph::panic::catch_unwind(
                [] { core::panicking::panic_fmt(core::fmt::format_args<"x = {}, {}">(5, "y"), LOC_B); });
        });
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.err_str(),
             "thread '<unnamed>' panicked at 'first', a.cpp:3:5\n"
             "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n"
             "thread '<unnamed>' panicked at 'x = 5, y', b.cpp:10:2\n");
}

// What the default hook shows of each kind of payload.
TEST_CASE(default_hook_shows_string_payloads_only) {
    zt::ChildResult r = zt::run_in_child([] {
        zeph::panic::set_backtrace_style(zeph::panic::BacktraceStyle::Off);
        on_unnamed_thread([] {
            const Str text = "a view";
            const alloc::string::String owned = alloc::string::String::from("a string");
            const int number = 7;
            zeph::panicking::default_hook(PanicInfo(PayloadRef::of(text), nullptr, LOC_A, true));
            zeph::panicking::default_hook(PanicInfo(PayloadRef::of(owned), nullptr, LOC_A, true));
            zeph::panicking::default_hook(PanicInfo(PayloadRef::of(number), nullptr, LOC_B, true));
            zeph::panicking::default_hook(PanicInfo(PayloadRef(), nullptr, LOC_B, true));
        });
    });
    CHECK_EQ(r.err_str(),
             "thread '<unnamed>' panicked at 'a view', a.cpp:3:5\n"
             "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n"
             "thread '<unnamed>' panicked at 'a string', a.cpp:3:5\n"
             "thread '<unnamed>' panicked at 'Box<dyn Any>', b.cpp:10:2\n"
             "thread '<unnamed>' panicked at 'Box<dyn Any>', b.cpp:10:2\n");
}

namespace {

// A destructor that panics: during unwinding that is a second panic. It
// must be able to return, as real ones are: one the compiler knows never
// returns makes the frame's landing pad a cleanup that cannot reach the
// handler, and the raise then finds no catching frame.
bool g_armed = true;

struct PanicsOnDrop {
    ~PanicsOnDrop() {
        if (__atomic_load_n(&g_armed, __ATOMIC_RELAXED)) core::panicking::panic("second", LOC_B);
    }
};

}  // namespace

TEST_CASE(a_panic_while_unwinding_aborts_after_its_report) {
    zt::ChildResult r = zt::run_in_child([] {
        ::unsetenv("VESK_BACKTRACE");
        on_unnamed_thread([] {
            (void)zeph::panic::catch_unwind([] {
                PanicsOnDrop bomb;
                core::panicking::panic("first", LOC_A);
            });
        });
        ::dprintf(1, "survived\n");
    });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.out_str(), "");
    const Str err = r.err_str();
    // The second report asks for the full backtrace (no note), whatever
    // that prints.
    CHECK(starts_with(err,
                      "thread '<unnamed>' panicked at 'first', a.cpp:3:5\n"
                      "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n"
                      "thread '<unnamed>' panicked at 'second', b.cpp:10:2\n"));
    CHECK(ends_with(err, "thread panicked while panicking. aborting.\n"));
    CHECK_EQ(count(err, NOTE), 1);
}

// A panicking hook: the second panic runs the hook again and aborts; one
// that panics again in there aborts before any hook.
TEST_CASE(panics_inside_the_hook_abort) {
    zt::ChildResult r = zt::run_in_child([] {
        zeph::panic::set_hook([](const PanicInfo& info) {
            ::dprintf(1, "hook %d\n", static_cast<int>(zeph::panicking::panic_count::get_count()));
            if (info.location().line() == 3) core::panicking::panic("from the hook", LOC_B);
        });
        core::panicking::panic("outer", LOC_A);
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.out_str(), "hook 1\nhook 2\n");
    CHECK_EQ(r.err_str(), "thread panicked while panicking. aborting.\n");

    r = zt::run_in_child([] {
        zeph::panic::set_hook([](const PanicInfo&) {
            ::dprintf(1, "hook %d\n", static_cast<int>(zeph::panicking::panic_count::get_count()));
            core::panicking::panic("again and again", LOC_B);
        });
        core::panicking::panic("outer", LOC_A);
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.out_str(), "hook 1\nhook 2\n");
    CHECK_EQ(r.err_str(), "thread panicked while processing panic. aborting.\n");
}

TEST_CASE(always_abort_reports_without_the_hook) {
    zt::ChildResult r = zt::run_in_child([] {
        zeph::panic::set_hook([](const PanicInfo&) { ::dprintf(1, "hook\n"); });
        zeph::panic::always_abort();
        (void)zeph::panic::catch_unwind([] { core::panicking::panic("boom", LOC_A); });
        ::dprintf(1, "survived\n");
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.out_str(), "");
    CHECK_EQ(r.err_str(), "panicked at 'boom', a.cpp:3:5\npanicked after panic::always_abort(), aborting.\n");

    // The flag keeps the counts working; a formatted message is shown too.
    r = zt::run_in_child([] {
        zeph::panic::always_abort();
        core::panicking::panic_fmt(core::fmt::format_args<"n = {}">(42), LOC_B);
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "panicked at 'n = 42', b.cpp:10:2\npanicked after panic::always_abort(), aborting.\n");
}

namespace {

ZEPH_NOINLINE void panics_inside() { core::panicking::panic("through noexcept", LOC_A); }

struct Loud {
    ~Loud() { ::dprintf(1, "destroyed\n"); }
};

ZEPH_NOINLINE void must_not_unwind() noexcept {
    Loud inner;
    panics_inside();
}

}  // namespace

// Unwinding stops before it starts: no destructor on the way is skipped
// or run.
TEST_CASE(a_panic_crossing_a_noexcept_frame_aborts) {
    zt::ChildResult r = zt::run_in_child([] {
        ::unsetenv("VESK_BACKTRACE");
        on_unnamed_thread([] {
            (void)zeph::panic::catch_unwind([] {
                Loud outer;
                must_not_unwind();
            });
        });
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.out_str(), "");
    CHECK_EQ(r.err_str(),
             "thread '<unnamed>' panicked at 'through noexcept', a.cpp:3:5\n"
             "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n"
             "fatal runtime error: failed to initiate panic, error 3\n");
}

// Nothing catches: the raise finds the end of the stack.
TEST_CASE(an_uncaught_panic_aborts) {
    zt::ChildResult r = zt::run_in_child_uncaught([] {
        zeph::panic::set_hook([](const PanicInfo&) {});
        core::panicking::panic("nobody catches", LOC_A);
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "fatal runtime error: failed to initiate panic, error 5\n");
}

namespace {

struct SetsHookOnDrop {
    ~SetsHookOnDrop() {
        zeph::panic::set_hook([](const PanicInfo&) {});
    }
};

}  // namespace

TEST_CASE(the_hook_cannot_change_while_panicking) {
    const unsigned from = __LINE__;
    zt::ChildResult r = zt::run_in_child([] {
        zeph::panic::set_hook([](const PanicInfo& info) {
            zeph::panicking::default_hook(info);
            // From inside the hook: the thread is panicking.
            if (info.location().line() == 3) (void)zeph::panic::take_hook();
        });
        core::panicking::panic("outer", LOC_A);
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK(zt::contains(r.err_str(), "panicked at 'cannot modify the panic hook from a panicking thread', "));
    CHECK(zt::contains(r.err_str(), "thread panicked while panicking. aborting.\n"));
    // The position is the caller's.
    const zt::SourcePos pos = zt::site_of(__FILE__, from, "take_hook(");
    char site[512];
    ::snprintf(site, sizeof site, "thread', %s:%u:%u\n", __FILE__, pos.line, pos.column);
    CHECK(zt::contains(r.err_str(), Str::from_c_str(site)));

    // From a destructor during unwinding.
    r = zt::run_in_child([] {
        (void)zeph::panic::catch_unwind([] {
            SetsHookOnDrop guard;
            core::panicking::panic("outer", LOC_A);
        });
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK(zt::contains(r.err_str(), "panicked at 'cannot modify the panic hook from a panicking thread', "));
}

TEST_CASE(take_hook_gives_back_the_custom_hook_or_the_default) {
    zt::ChildResult r = zt::run_in_child([] {
        zeph::panic::set_backtrace_style(zeph::panic::BacktraceStyle::Off);
        on_unnamed_thread([] {
            // Nothing set: the default, as a callable.
            zeph::panic::Hook initial = zeph::panic::take_hook();
            initial(PanicInfo(PayloadRef(), nullptr, LOC_A, true));
            // A custom hook comes back, and the default is in place again.
            zeph::panic::set_hook([](const PanicInfo&) { ::dprintf(2, "custom\n"); });
            zeph::panic::Hook taken = zeph::panic::take_hook();
            taken(PanicInfo(PayloadRef(), nullptr, LOC_A, true));
            (void)zeph::panic::catch_unwind([] { core::panicking::panic("after", LOC_B); });
            // set_hook destroys the hook it replaces.
            struct Counted {
                bool live = true;
                Counted() = default;
                Counted(Counted&& other) : live(other.live) { other.live = false; }
                ~Counted() {
                    if (live) ::dprintf(2, "hook destroyed\n");
                }
                void operator()(const PanicInfo&) const {}
            };
            zeph::panic::set_hook(Counted());
            ::dprintf(2, "replacing\n");
            zeph::panic::set_hook(zeph::panic::Hook::new_([](const PanicInfo&) {}));
        });
    });
    CHECK(r.exited);
    CHECK_EQ(r.err_str(),
             "thread '<unnamed>' panicked at 'Box<dyn Any>', a.cpp:3:5\n"
             "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n"
             "custom\n"
             "thread '<unnamed>' panicked at 'after', b.cpp:10:2\n"
             "replacing\n"
             "hook destroyed\n");
}

namespace {

// The fixture of the hook-lock fault: a thread panics and, inside its hook,
// waits until the main thread is queued as a writer in set_hook, then
// panics again. The lock prefers writers, so a second read lock taken for
// the nested panic would wait behind the writer, which waits for the first
// read lock: the alarm would end the child.
pid_t g_main_tid = 0;
int g_in_hook = 0;

void blocking_hook(const PanicInfo& info) {
    if (info.location().line() != 3) return;  // the nested panic's second run
    __atomic_store_n(&g_in_hook, 1, __ATOMIC_RELEASE);
    for (int i = 0; i < 5000 && !zt_support::in_syscall(g_main_tid, SYS_futex); ++i) ::usleep(1000);
    if (!zt_support::in_syscall(g_main_tid, SYS_futex)) ::dprintf(1, "writer not seen waiting\n");
    core::panicking::panic("nested", LOC_B);
}

}  // namespace

TEST_CASE(a_nested_panic_in_a_hook_does_not_queue_behind_a_waiting_writer) {
    zt::ChildResult r = zt::run_in_child([] {
        ::alarm(10);
        g_main_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        zeph::panic::set_hook(&blocking_hook);
        pthread_t thread;
        auto entry = [](void*) -> void* { core::panicking::panic("first", LOC_A); };
        if (::pthread_create(&thread, nullptr, entry, nullptr) != 0) ::abort();
        while (__atomic_load_n(&g_in_hook, __ATOMIC_ACQUIRE) == 0) ::usleep(100);
        zeph::panic::set_hook([](const PanicInfo&) {});
        ::dprintf(1, "set_hook returned\n");
    });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);  // not SIGALRM
    CHECK_EQ(r.out_str(), "");
    CHECK_EQ(r.err_str(), "thread panicked while panicking. aborting.\n");
}

namespace {

struct CountedDisplay {
    static inline int renders = 0;
};

}  // namespace

template <> struct core::fmt::Display<CountedDisplay> {
    static Result fmt(const CountedDisplay&, Formatter& f) {
        ++CountedDisplay::renders;
        return f.write_str("rendered");
    }
};

// The hook looks at the payload and the catcher takes it: one rendering.
TEST_CASE(a_formatted_message_is_rendered_once) {
    zeph::panic::set_hook([](const PanicInfo& info) {
        const alloc::string::String* s = info.payload().downcast_ref<alloc::string::String>();
        if (s == nullptr || s->as_str() != "[rendered]") ::abort();
    });
    CountedDisplay::renders = 0;
    auto r = zeph::panic::catch_unwind(
        [] { core::panicking::panic_fmt(core::fmt::format_args<"[{}]">(CountedDisplay{}), LOC_A); });
    (void)zeph::panic::take_hook();
    CHECK(r.is_err());
    CHECK_EQ(CountedDisplay::renders, 1);
    const alloc::string::String* s = r.unwrap_err_unchecked().downcast_ref<alloc::string::String>();
    CHECK(s != nullptr && s->as_str() == "[rendered]");
}
