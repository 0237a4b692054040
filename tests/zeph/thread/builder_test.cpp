/*
 * Starts threads through Builder and the spawn shorthand and checks what comes back through the
 * handle: values, panic payloads, names, ids, stack sizes and start errors. Results travel by
 * value from the closure through join, so closures copy names into plain arrays before they
 * return. Cases that panic, abort or redirect output go through zt::run_in_child, and the test
 * then reads that child's exit status, signal and output. The tests that count destructions share
 * alive_drops, so each sets it to zero before a DropCounter exists.
 */
#include "zeph/thread/builder.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "alloc/boxed.hpp"
#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/assert.hpp"
#include "core/str/str.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/panic.hpp"
#include "zeph/sys/unix/stack_overflow.hpp"
#include "zeph/thread/thread.hpp"

namespace {

using alloc::string::String;
using zeph::thread::Builder;

// Counts the destructions of objects that were not moved from.
int alive_drops = 0;

// Never reached: keeps the compiler from calling the recursion below infinite.
volatile int depth_limit = -1;
// A move hands the live flag to the new object, so however often a closure or a result is moved on
// its way, the whole chain adds one to alive_drops. The addition is atomic because the destructor
// may run on a spawned thread while the test polls the count.
struct DropCounter {
    bool live = true;
    DropCounter() = default;
    DropCounter(DropCounter&& other) : live(core::exchange(other.live, false)) {}
    ~DropCounter() {
        if (live) __atomic_fetch_add(&alive_drops, 1, __ATOMIC_SEQ_CST);
    }
};

// The kernel's name of a thread, through the C library.
core::Str kernel_name(pthread_t t, char (&buf)[32]) {
    // Linux limits a thread name to 15 bytes and a terminator, so 32 bytes are enough. The Str
    // that comes back points into buf, which must outlive it.
    if (::pthread_getname_np(t, buf, sizeof buf) != 0) return "<error>";
    return core::Str::from_c_str(buf);
}

core::Str own_kernel_name(char (&buf)[32]) { return kernel_name(::pthread_self(), buf); }

// A panic with a plain literal carries a Str and one with format arguments a String, so both types
// are tried. The text may point into the payload, which the caller has to keep alive while reading
// it.
core::Str payload_text(const zeph::panic::Payload& p) {
    if (const core::Str* s = p.downcast_ref<core::Str>()) return *s;
    if (const String* s = p.downcast_ref<String>()) return s->as_str();
    return "<other payload>";
}

// The stack size the C library reports for the calling thread.
core::usize own_stack_size() {
    pthread_attr_t attr;
    // A failure gives 0, which is below every lower bound the stack size test checks, so it shows
    // up there as a failed check.
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    core::usize size = 0;
    (void)::pthread_attr_getstack(&attr, &low, &size);
    (void)::pthread_attr_destroy(&attr);
    return size;
}

}  // namespace

TEST_CASE(join_returns_the_closures_value) {
    auto h = zeph::thread::spawn([] { return 6 * 7; });
    CHECK_EQ(h.join().unwrap(), 42);

    // A move-only value comes back whole; a void closure gives Ok().
    auto boxed = zeph::thread::spawn([] { return alloc::boxed::Box<int>::new_(7); });
    // The box is bound to a local because the next check dereferences it after the join expression
    // has ended.
    const alloc::boxed::Box<int> seven = boxed.join().unwrap();
    CHECK_EQ(*seven, 7);
    int side_effect = 0;
    auto v = zeph::thread::spawn([&side_effect] { side_effect = 5; });
    CHECK(v.join().is_ok());
    CHECK_EQ(side_effect, 5);
}

TEST_CASE(the_closure_is_destroyed_on_the_thread_before_join_returns) {
    alive_drops = 0;
    DropCounter counter;
    // The local counter is left with live == false and adds nothing when the test ends. The one
    // destruction counted is that of the captured object, and join returning makes the plain read
    // of alive_drops below well ordered.
    auto h = zeph::thread::spawn([c = core::move(counter)] { return 1; });
    CHECK_EQ(h.join().unwrap(), 1);
    CHECK_EQ(alive_drops, 1);
}

TEST_CASE(names_reach_the_record_and_the_kernel) {
    struct Case {
        core::Str name;
        core::Str kernel;  // at most 15 bytes
    };
    // The kernel column keeps the first 15 bytes. The 19-byte name loses its last four, and the
    // last name is 14 letters plus a two-byte character, 16 bytes in all, so only the lead byte
    // 0xc3 of that character remains.
    const Case cases[] = {
        {"worker", "worker"},
        {"exactly15_bytes", "exactly15_bytes"},
        {"twenty_characters_x", "twenty_characte"},
        // Truncation counts bytes: "é" is two, so the cut falls inside it.
        {"aaaaaaaaaaaaaaé", "aaaaaaaaaaaaaa\xc3"},
    };
    for (const Case& c : cases) {
        // Both names are copied into arrays inside the result, because the kernel name is read
        // into a buffer on the thread's own stack, which is gone after join.
        struct Seen {
            char record[64];
            char kernel[32];
        };
        auto h = Builder::new_()
                     .name(String::from(c.name))
                     .spawn([] {
                         // Zeroed, so that a missing name leaves an empty string in record and
                         // fails the comparison instead of reading stray bytes.
                         Seen seen{};
                         core::Option<core::Str> name = zeph::thread::current().name();
                         if (name.is_some())
                             ::snprintf(seen.record, sizeof seen.record, "%.*s", int(name.unwrap().len()),
                                        name.unwrap().data());
                         // The text is printed with %s, which needs a terminator; own_kernel_name
                         // gives either this terminated buffer or a literal.
                         char buf[32];
                         ::snprintf(seen.kernel, sizeof seen.kernel, "%s", own_kernel_name(buf).data());
                         return seen;
                     })
                     .unwrap();
        // The handle knows the full name without asking the thread, and it is not shortened to the
        // kernel's 15 bytes.
        CHECK_EQ(h.thread().name().unwrap(), c.name);
        const Seen seen = h.join().unwrap();
        CHECK_EQ(core::Str::from_c_str(seen.record), c.name);
        CHECK_EQ(core::Str::from_c_str(seen.kernel), c.kernel);
    }
}

TEST_CASE(an_unnamed_thread_keeps_the_inherited_kernel_name) {
    char mine[32];
    // On Linux a new thread starts with the kernel name of the thread that created it, so the
    // spawning thread's name is the expected value. The view points into mine, which stays in
    // scope until the last check.
    const core::Str parent = own_kernel_name(mine);
    struct Seen {
        bool has_name;
        char kernel[32];
    };
    auto h = zeph::thread::spawn([] {
        Seen seen{};
        seen.has_name = zeph::thread::current().name().is_some();
        char buf[32];
        ::snprintf(seen.kernel, sizeof seen.kernel, "%s", own_kernel_name(buf).data());
        return seen;
    });
    CHECK(h.thread().name().is_none());
    const Seen seen = h.join().unwrap();
    CHECK(!seen.has_name);
    CHECK_EQ(core::Str::from_c_str(seen.kernel), parent);
}

TEST_CASE(a_name_with_a_nul_panics_at_spawn) {
    // The length 3 is passed explicitly, since a C string would end at the zero byte and give just
    // "a". The panic comes from spawn itself, on the child's main thread, hence status 101 and no
    // "ran" in the output.
    zt::ChildResult r = zt::run_in_child(
        [] { (void)Builder::new_().name(String::from(core::Str("a\0b", 3))).spawn([] { ::printf("ran\n"); }); });
    CHECK(r.exited);
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "thread name may not contain interior null bytes"));
    CHECK(!zt::contains(r.out_str(), "ran"));
}

TEST_CASE(join_returns_the_panic_payload) {
    zt::ChildResult r = zt::run_in_child([] {
        // The closure has no return statement, so its type would be deduced as void; the explicit
        // int makes join give a Result<int>. The second closure leaves the type out and gives a
        // Result<void>, so both forms are covered.
        auto literal = Builder::new_().name(String::from("lit")).spawn([]() -> int { ZEPH_PANIC("boom"); }).unwrap();
        auto formatted = zeph::thread::spawn([] {
            const int n = 3;
            ZEPH_PANIC("boom {}", n);
        });
        // Both results stay in named locals because the texts taken from their payloads are read
        // later, in the printf.
        zeph::thread::Result<int> a = literal.join();
        zeph::thread::Result<void> b = formatted.join();
        const core::Str a_text = payload_text(a.unwrap_err());
        const core::Str b_text = payload_text(b.unwrap_err());
        ::printf("%d [%.*s] %d [%.*s]\n", a.is_err(), int(a_text.len()), a_text.data(), b.is_err(), int(b_text.len()),
                 b_text.data());
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out_str(), "1 [boom] 1 [boom 3]\n");
    // The panic was reported once per thread, and the spawning thread lived on.
    CHECK(zt::contains(r.err_str(), "thread 'lit' panicked at 'boom'"));
    CHECK(zt::contains(r.err_str(), "thread '<unnamed>' panicked at 'boom 3'"));
}

TEST_CASE(a_dropped_handle_detaches_and_the_thread_drops_its_result) {
    alive_drops = 0;
    int started = 0;
    {
        // The handle goes away at the end of this block without a join, which detaches the thread.
        // The test then polls for up to about two seconds, 2000 waits of 1 ms, since nothing else
        // tells it that the thread is done.
        auto h = zeph::thread::spawn([&started] {
            __atomic_store_n(&started, 1, __ATOMIC_SEQ_CST);
            return DropCounter();
        });
        (void)h;
    }
    // The thread owns the last reference to its result and destroys it.
    for (int i = 0; i < 2000 && __atomic_load_n(&alive_drops, __ATOMIC_SEQ_CST) == 0; ++i) ::usleep(1000);
    // The closure stores started before it makes its result, so once the drop has been counted
    // this must read 1.
    CHECK_EQ(__atomic_load_n(&started, __ATOMIC_SEQ_CST), 1);
    CHECK_EQ(__atomic_load_n(&alive_drops, __ATOMIC_SEQ_CST), 1);
}

TEST_CASE(a_result_that_panics_on_drop_aborts) {
    struct PanicsOnDrop {
        bool live = true;
        PanicsOnDrop() = default;
        PanicsOnDrop(PanicsOnDrop&& o) : live(core::exchange(o.live, false)) {}
        // Destructors are noexcept unless declared otherwise, and a panic could then not unwind
        // out of this one. With noexcept(false) it reaches the thread's own code, which ends the
        // process with the message checked below. The live flag keeps moved-from objects from
        // panicking.
        ~PanicsOnDrop() noexcept(false) {
            if (live) ZEPH_PANIC("drop");
        }
    };
    // The sleep keeps the child's main thread from returning before the detached thread has
    // dropped its result; the abort is expected to cut it short.
    zt::ChildResult r = zt::run_in_child([] {
        {
            auto h = zeph::thread::spawn([] { return PanicsOnDrop(); });
            (void)h;
        }
        ::sleep(10);
    });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK(zt::contains(r.err_str(), "fatal runtime error: thread result panicked on drop\n"));
}

TEST_CASE(a_thread_that_cannot_start_is_an_error_and_its_closure_never_runs) {
    // The failed spawn must still destroy the closure it was given. The moved-from counter adds
    // nothing, so a count of 1 while it is still in scope can only come from the captured object.
    alive_drops = 0;
    int ran = 0;
    DropCounter counter;
    // No address space holds a stack of 2^60 bytes.
    auto h = Builder::new_().stack_size(core::usize{1} << 60).spawn([&ran, c = core::move(counter)] { ran = 1; });
    CHECK(h.is_err());
    CHECK(h.unwrap_err().raw_os_error().is_some());
    CHECK_EQ(ran, 0);
    CHECK_EQ(alive_drops, 1);

    // The same failure seen through expect, which panics with its message, a colon and the error's
    // text. A named builder has to be moved into spawn.
    zt::ChildResult r = zt::run_in_child([] {
        Builder b = Builder::new_().stack_size(core::usize{1} << 60);
        (void)core::move(b).spawn([] {}).expect("failed to spawn thread");
    });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "failed to spawn thread: "));
}

TEST_CASE(stack_sizes_are_applied_and_raised_to_the_minimum) {
    // The C library adds its guard and thread-local area; what it reports
    // is at least the request.
    const core::usize sizes[] = {1000, 65536, 1 << 20};
    for (core::usize requested : sizes) {
        auto h = Builder::new_().stack_size(requested).spawn([] { return own_stack_size(); }).unwrap();
        const core::usize got = h.join().unwrap();
        // With a request of 1000 the accepted range is 2048 up to, but not including, 2048 + 65536
        // = 67584. The upper bound catches a request that was ignored in favour of a much larger
        // default.
        CHECK(got >= core::max(requested, core::usize{2048}));
        CHECK(got < core::max(requested, core::usize{2048}) + 64 * 1024);
    }
}

TEST_CASE(handles_know_their_thread) {
    auto h = Builder::new_().name(String::from("known")).spawn([] { return zeph::thread::current().id(); }).unwrap();
    // The id is read from the handle first and then compared with the one the thread saw for
    // itself.
    const zeph::thread::ThreadId from_handle = h.thread().id();
    CHECK(from_handle == h.join().unwrap());

    // is_finished turns true once the closure is done.
    int go = 0;
    auto w = zeph::thread::spawn([&go] {
        while (__atomic_load_n(&go, __ATOMIC_ACQUIRE) == 0) ::usleep(100);
    });
    // This cannot race: the closure loops until go is set, and that happens on the next line.
    CHECK(!w.is_finished());
    __atomic_store_n(&go, 1, __ATOMIC_RELEASE);
    // The closure may still be on its way out after go is set, so the flag is polled for up to
    // about two seconds.
    for (int i = 0; i < 2000 && !w.is_finished(); ++i) ::usleep(1000);
    CHECK(w.is_finished());
    CHECK(w.join().is_ok());
}

TEST_CASE(a_spawned_thread_reports_its_stack_overflow_by_name) {
    for (const bool named : {true, false}) {
        // The overflow kills the whole process, so each variant gets a child of its own, and init
        // is called there before any thread is spawned.
        zt::ChildResult r = zt::run_in_child([named] {
            zeph::sys::unix_::stack_overflow::init();
            Builder b = Builder::new_().stack_size(64 * 1024);
            if (named) b.name(String::from("deep"));
            auto h = core::move(b).spawn([] {
                struct Recurse {
                    // Each call must really use stack. The volatile array takes 512 bytes, so 128
                    // calls account for the requested 64 KiB, and reading frame[1] after the inner
                    // call keeps the compiler from turning the recursion into a loop.
                    static ZEPH_NOINLINE int go(volatile char* prev, int depth) {
                        volatile char frame[512];
                        frame[0] = prev != nullptr ? prev[0] : 1;
                        if (depth == depth_limit) return frame[0];
                        return go(frame, depth + 1) + frame[1];
                    }
                };
                return Recurse::go(nullptr, 0);
            });
            (void)h.unwrap().join();
        });
        // The process ends by SIGABRT and not by the SIGSEGV of the bad access, because the
        // overflow is reported first and then turned into an abort. An unnamed thread appears as
        // <unknown> here, while a panic message calls it <unnamed>.
        CHECK(!r.exited);
        CHECK_EQ(r.signal, SIGABRT);
        CHECK(zt::contains(r.err_str(), named ? core::Str("\nthread 'deep' has overflowed its stack\n")
                                              : core::Str("\nthread '<unknown>' has overflowed its stack\n")));
        CHECK(zt::contains(r.err_str(), "fatal runtime error: stack overflow\n"));
    }
}

TEST_CASE(debug_forms) {
    // Unset options print as None and set ones as Some, with the name in quotes; the handle shows
    // none of its contents.
    const String full = alloc::fmt::format<"{:?}">(Builder::new_().name(String::from("w")).stack_size(4096));
    CHECK_EQ(full.as_str(), "Builder { name: Some(\"w\"), stack_size: Some(4096) }");
    const String empty = alloc::fmt::format<"{:?}">(Builder::new_());
    CHECK_EQ(empty.as_str(), "Builder { name: None, stack_size: None }");
    auto h = zeph::thread::spawn([] {});
    const String handle = alloc::fmt::format<"{:?}">(h);
    CHECK_EQ(handle.as_str(), "JoinHandle { .. }");
    (void)h.join();
}

TEST_CASE(a_spawned_thread_inherits_the_output_capture) {
    zt::ChildResult r = zt::run_in_child([] {
        using zeph::io::stdio::LocalStream;
        // The clone given to the capture and sink share one buffer, which is how the text can be
        // read back through sink at the end.
        LocalStream sink = LocalStream::new_();
        (void)zeph::io::set_output_capture(core::Option<LocalStream>(sink.clone()));
        // Each level joins the one below it, so the two texts arrive in a fixed order and both are
        // complete before the buffer is read.
        zeph::thread::spawn([] {
            zeph::io::print<"from child; ">();
            // And on to the grandchild.
            zeph::thread::spawn([] { zeph::io::print<"from grandchild">(); }).join().unwrap();
        })
            .join()
            .unwrap();
        (void)zeph::io::set_output_capture(core::None);
        // The guard has to live through the printf, which reads straight from the locked buffer.
        auto guard = sink->lock().unwrap();
        ::printf("[%.*s]", int(guard->len()), reinterpret_cast<const char*>(guard->as_ptr()));
    });
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out_str(), "[from child; from grandchild]");
}
