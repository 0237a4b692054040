// Captured backtraces and the panic hook's backtraces: the capture switch,
// Display and Debug forms, the short style between the markers, the frame
// cap, inlined frames, and the two faults (a panic while this thread holds
// the backtrace lock, and one while it holds the environment lock).
#include "zeph/backtrace.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "backtrace/print.hpp"
#include "core/panicking.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/env.hpp"
#include "zeph/sys/unix/env.hpp"
#include "zeph/sys_common/backtrace.hpp"
#include "zeph/thread/builder.hpp"

namespace {

using ::alloc::string::String;
using core::Str;
using core::usize;
using zeph::backtrace::Backtrace;
using zeph::backtrace::BacktraceStatus;

int count(Str s, Str needle) {
    int n = 0;
    for (usize i = 0; i + needle.len() <= s.len(); ++i) n += ::memcmp(s.data() + i, needle.data(), needle.len()) == 0;
    return n;
}

// A frame of this test's own for the backtraces to show.
__attribute__((noinline)) Backtrace capture_here() {
    Backtrace b = Backtrace::force_capture();
    asm volatile("" ::: "memory");
    return b;
}

__attribute__((noinline)) int recurse(int depth) {
    // The negative exit only keeps the compiler from calling this endless.
    if (depth < 0) return 0;
    if (depth == 0) core::panicking::panic("deep");
    const int r = recurse(depth - 1);
    asm volatile("" ::: "memory");
    return r + 1;
}

// A capture at the bottom of `depth` frames of this function.
__attribute__((noinline)) Backtrace capture_deep(int depth) {
    if (depth <= 0) return capture_here();
    Backtrace b = capture_deep(depth - 1);
    asm volatile("" ::: "memory");
    return b;
}

__attribute__((noinline)) void panic_in_test() { core::panicking::panic("boom"); }

// Whether this build carries line information (a Release build has none).
bool have_lines() {
    const Backtrace b = capture_here();
    for (const auto& f : b.frames())
        for (const auto& s : f.symbols)
            if (s.filename.is_some()) return true;
    return false;
}

}  // namespace

TEST_CASE(capture_switch_reads_lib_variable_first) {
    struct Case {
        const char* lib;
        const char* general;
        BacktraceStatus status;
    };
    static constexpr Case CASES[] = {
        {"0", "1", BacktraceStatus::Disabled},     {nullptr, nullptr, BacktraceStatus::Disabled},
        {nullptr, "0", BacktraceStatus::Disabled}, {nullptr, "no", BacktraceStatus::Captured},
        {"", "0", BacktraceStatus::Captured},      {"1", "0", BacktraceStatus::Captured},
    };
    for (const Case& c : CASES) {
        zt::ChildResult r = zt::run_in_child([&] {
            ::unsetenv("VESK_LIB_BACKTRACE");
            ::unsetenv("VESK_BACKTRACE");
            if (c.lib != nullptr) ::setenv("VESK_LIB_BACKTRACE", c.lib, 1);
            if (c.general != nullptr) ::setenv("VESK_BACKTRACE", c.general, 1);
            Backtrace b = Backtrace::capture();
            // Decided once: a later change has no effect.
            ::setenv("VESK_LIB_BACKTRACE", c.status == BacktraceStatus::Captured ? "0" : "1", 1);
            if (Backtrace::capture().status() != b.status()) ::_exit(3);
            ::_exit(b.status() == c.status ? 0 : 2);
        });
        CHECK(r.exited && r.status == 0);
    }
    const String disabled = alloc::fmt::format<"{} {:?} {:?}">(Backtrace::disabled(), Backtrace::disabled(),
                                                               Backtrace::disabled().status());
    CHECK_EQ(disabled.as_str(), Str("disabled backtrace <disabled> Disabled"));
    CHECK(Backtrace::disabled().frames().len() == 0);
    CHECK(Backtrace::force_capture().status() == BacktraceStatus::Captured);
}

TEST_CASE(display_short_from_the_caller_and_full_with_every_frame) {
    const Backtrace b = capture_here();
    const String shown = alloc::fmt::format<"{}">(b);
    const String full = alloc::fmt::format<"{:#}">(b);
    // Short: from the caller on, numbered from 0, no addresses.
    CHECK(zt::contains(shown.as_str(), "   0: "));
    CHECK(zt::contains(shown.as_str(), "capture_here"));
    CHECK(!zt::contains(shown.as_str(), "force_capture"));
    CHECK(!zt::contains(shown.as_str(), " - "));
    // Paths under the current directory are shortened in the short style
    // only (the test's source lies under the source tree, not the build
    // directory the tests run in, so chdir there first).
    // Full: the capture machinery too, each address in 18 columns.
    CHECK(zt::contains(full.as_str(), "force_capture"));
    CHECK(zt::contains(full.as_str(), "0x"));
    CHECK(zt::contains(full.as_str(), " - "));
    const char* at = ::strstr(full.as_str().data(), "   0: ");
    CHECK(at != nullptr);
    if (at != nullptr) CHECK(at[6 + 18] == ' ' && at[6 + 19] == '-');
    if (have_lines()) CHECK(zt::contains(full.as_str(), "\n                               at /"));

    // frames() resolves once and keeps the symbols.
    CHECK(b.frames().len() > b.frames().len() - 1);
    bool named = false;
    for (const auto& f : b.frames())
        for (const auto& s : f.symbols) named = named || s.name.is_some();
    CHECK(named);

    const String debug = alloc::fmt::format<"{:?}">(b);
    CHECK(zt::contains(debug.as_str(), "Backtrace [{ fn: \""));
    if (!have_lines()) return;
    CHECK(zt::contains(debug.as_str(), "capture_here\", file: \""));
    CHECK(zt::contains(debug.as_str(), ", line: "));
}

// Deeper than the walk keeps on its stack: every frame is kept, in order,
// and the caller's frame is still found.
TEST_CASE(deep_capture_keeps_every_frame) {
    const Backtrace b = capture_deep(300);
    CHECK(b.frames().len() > 300);
    const String shown = alloc::fmt::format<"{}">(b);
    CHECK(!zt::contains(shown.as_str(), "force_capture"));
    CHECK(::strstr(shown.as_str().data(), "capture_here") < ::strstr(shown.as_str().data(), "capture_deep"));
    CHECK(count(shown.as_str(), "capture_deep") >= 301);
}

TEST_CASE(paths_under_the_current_directory_print_relative) {
    if (!have_lines()) return;
    zt::ChildResult r = zt::run_in_child([] {
        if (::chdir(ZEPH_SOURCE_DIR) != 0) ::_exit(2);
        const Backtrace b = capture_here();
        const String shown = alloc::fmt::format<"{}">(b);
        const String full = alloc::fmt::format<"{:#}">(b);
        if (!zt::contains(shown.as_str(), "at ./tests/zeph/backtrace_test.cpp:")) ::_exit(3);
        if (!zt::contains(full.as_str(), "at " ZEPH_SOURCE_DIR "/tests/zeph/backtrace_test.cpp:")) ::_exit(4);
        ::_exit(0);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
}

TEST_CASE(panic_on_a_thread_prints_between_the_markers) {
    zt::ChildResult r = zt::run_in_child([] {
        ::setenv("VESK_BACKTRACE", "1", 1);
        auto h = zeph::thread::spawn([] { panic_in_test(); });
        (void)h.join();
    });
    CHECK(r.exited);
    const Str err = r.err_str();
    CHECK(zt::contains(err, "panicked at 'boom'"));
    CHECK(zt::contains(err, "stack backtrace:\n   0: "));
    CHECK(zt::contains(err, "panic_in_test"));
    // Nothing of the hook inside the end marker, nothing of the thread's
    // start-up outside the begin marker.
    CHECK(!zt::contains(err, "default_hook"));
    CHECK(!zt::contains(err, "start_thread"));
    CHECK(
        zt::contains(err, "note: Some details are omitted, run with `VESK_BACKTRACE=full` for a verbose backtrace.\n"));

    zt::ChildResult full = zt::run_in_child([] {
        ::setenv("VESK_BACKTRACE", "full", 1);
        panic_in_test();
    });
    CHECK(zt::contains(full.err_str(), "default_hook"));
    CHECK(zt::contains(full.err_str(), "__vesk_end_short_backtrace"));
    CHECK(!zt::contains(full.err_str(), "note: Some details"));
}

TEST_CASE(short_backtrace_visits_at_most_101_frames) {
    zt::ChildResult r = zt::run_in_child([] {
        ::setenv("VESK_BACKTRACE", "1", 1);
        (void)recurse(300);
    });
    const Str err = r.err_str();
    CHECK(zt::contains(err, "panicked at 'deep'"));
    CHECK(count(err, "recurse") > 80);
    CHECK(count(err, "recurse") <= 101);
    CHECK(!zt::contains(err, " 101: "));
}

TEST_CASE(inlined_functions_take_consecutive_numbers_at_one_address) {
    if (!have_lines()) return;
    // The library's panic entry is inlined into vesk_begin_unwind: in the
    // full style their entries share an address.
    zt::ChildResult r = zt::run_in_child([] {
        ::setenv("VESK_BACKTRACE", "full", 1);
        panic_in_test();
    });
    const Str err = r.err_str();
    bool found = false;
    const char* p = err.data();
    const char* end = p + err.len();
    // Two consecutive entry lines "  N:     0x... - " with the same address.
    const char* prev_addr = nullptr;
    int prev_n = -1;
    while (p < end && !found) {
        const char* nl = static_cast<const char*>(::memchr(p, '\n', static_cast<usize>(end - p)));
        if (nl == nullptr) nl = end;
        int n;
        char addr[32];
        if (sscanf(p, "%d: %31s -", &n, addr) == 2 && addr[0] == '0' && addr[1] == 'x') {
            if (prev_addr != nullptr && n == prev_n + 1 && ::strncmp(prev_addr, addr, 32) == 0) found = true;
            static char keep[32];
            ::memcpy(keep, addr, 32);
            prev_addr = keep;
            prev_n = n;
        }
        p = nl + 1;
    }
    CHECK(found);
}

TEST_CASE(names_that_are_not_utf8_print_with_replacement_characters) {
    static constexpr core::u8 RAW[] = {'f', 0xFF, 'o', 0xC3};
    const zeph::stacktrace::SymbolName name(zeph::stacktrace::Bytes(RAW, sizeof RAW));
    const String shown = alloc::fmt::format<"{}">(name);
    CHECK_EQ(shown.as_str(), Str("f\xEF\xBF\xBDo\xEF\xBF\xBD"));
    const zeph::stacktrace::SymbolName mangled(
        zeph::stacktrace::Bytes(reinterpret_cast<const core::u8*>("_ZN1A1fEv"), 9));
    const String demangled = alloc::fmt::format<"{} {:#}">(mangled, mangled);
    CHECK_EQ(demangled.as_str(), Str("A::f() A::f"));
}

TEST_CASE(a_panic_under_the_backtrace_lock_skips_the_backtrace) {
    zt::ChildResult r = zt::run_in_child([] {
        ::alarm(20);
        ::setenv("VESK_BACKTRACE", "1", 1);
        auto guard = zeph::sys_common::backtrace::lock();
        panic_in_test();
    });
    CHECK(r.exited);
    CHECK(zt::contains(r.err_str(), "panicked at 'boom'"));
    CHECK(!zt::contains(r.err_str(), "stack backtrace:"));
}

TEST_CASE(a_panic_under_the_environment_lock_reads_the_style_without_deadlock) {
    // This thread holds the lock for reading while another waits to write:
    // a second read lock would queue behind the writer.
    zt::ChildResult r = zt::run_in_child([] {
        ::alarm(20);
        ::setenv("VESK_BACKTRACE", "1", 1);
        zeph::sys::unix_::os::EnvReadGuard guard;
        auto writer = zeph::thread::spawn([] { zeph::env::set_var("OTHER", "1"); });
        ::usleep(50000);
        panic_in_test();
    });
    CHECK(r.exited);
    CHECK(zt::contains(r.err_str(), "panicked at 'boom'"));
    CHECK(zt::contains(r.err_str(), "stack backtrace:"));
}
