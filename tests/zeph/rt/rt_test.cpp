/*
 * Checks program start-up and shutdown from outside: a child process replaces itself with a probe
 * program, and the test reads how it ended and what it wrote. run_probe passes a mode that picks
 * the probe's behaviour, and can first change state that survives exec, such as open descriptors
 * and signal dispositions. The SIGPIPE choices go to a second probe, whose argument is handed to
 * start-up itself.
 */
#include "zeph/rt/rt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"

namespace {

// Runs the probe program with `mode`; `before_exec` adjusts the child first.
template <class F> zt::ChildResult run_probe(const char* mode, F before_exec) {
    return zt::run_in_child_uncaught([&] {
        // Runs in the child, so the test process keeps its own descriptors and dispositions.
        before_exec();
        const char* argv[] = {ZEPH_RT_PROBE, mode, nullptr};
        ::execv(ZEPH_RT_PROBE, const_cast<char* const*>(argv));
        ::_exit(127);
    });
}
zt::ChildResult run_probe(const char* mode) {
    return run_probe(mode, [] {});
}

}  // namespace

TEST_CASE(main_returns_its_exit_code) {
    zt::ChildResult r = run_probe("return3");
    CHECK(r.exited);
    CHECK_EQ(r.status, 3);
    // An unknown mode matches no branch of the probe and falls through to its final return 0.
    r = run_probe("nothing");
    CHECK_EQ(r.status, 0);
}

TEST_CASE(an_error_result_prints_its_debug_form_and_exits_1) {
    zt::ChildResult r = run_probe("error");
    CHECK_EQ(r.status, 1);
    CHECK_EQ(r.err_str(), "Error: 5\n");
}

TEST_CASE(a_panic_in_main_reports_runs_destructors_and_exits_101) {
    zt::ChildResult r = run_probe("panic");
    CHECK(r.exited);
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "thread 'main' panicked at 'boom 7', "));
    CHECK(zt::contains(r.err_str(), "destructor ran\n"));
}

TEST_CASE(a_closed_descriptor_1_is_replaced_by_dev_null) {
    zt::ChildResult r = run_probe("fd1", [] { ::close(1); });
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.err_str(), "fd1 is open\n");
}

TEST_CASE(sigpipe_is_ignored_by_default) {
    // Start from the default action, so that "ignored" can only come from start-up and not from
    // inheritance.
    zt::ChildResult r = run_probe("sigpipe", [] { ::signal(SIGPIPE, SIG_DFL); });
    CHECK_EQ(r.err_str(), "sigpipe ignored\n");
}

// The probe's main thread is blocked in join while the other thread exits, so status 7 and the
// unterminated text both depend on that exit.
TEST_CASE(exit_from_another_thread_flushes_standard_output) {
    zt::ChildResult r = run_probe("exit7");
    CHECK(r.exited);
    CHECK_EQ(r.status, 7);
    CHECK_EQ(r.out_str(), "buffered line without newline");
}

TEST_CASE(sigpipe_choices) {
    struct Case {
        const char* choice;
        void (*inherited)(int);
        const char* seen;
    };
    // Choice 1 keeps what was inherited, hence two rows; 2 and 3 each start from the opposite
    // disposition to show that start-up changed it.
    const Case cases[] = {
        {"1", SIG_IGN, "ignored\n"},
        {"1", SIG_DFL, "default\n"},
        {"2", SIG_DFL, "ignored\n"},
        {"3", SIG_IGN, "default\n"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child_uncaught([&] {
            ::signal(SIGPIPE, c.inherited);
            const char* argv[] = {ZEPH_RT_ENTRY_PROBE, c.choice, nullptr};
            ::execv(ZEPH_RT_ENTRY_PROBE, const_cast<char* const*>(argv));
            ::_exit(127);
        });
        CHECK_EQ(r.status, 0);
        CHECK_EQ(r.err_str(), c.seen);
    }
    // Any other value is unreachable: start-up reports it as a bug.
    zt::ChildResult r = zt::run_in_child_uncaught([] {
        const char* argv[] = {ZEPH_RT_ENTRY_PROBE, "9", nullptr};
        ::execv(ZEPH_RT_ENTRY_PROBE, const_cast<char* const*>(argv));
        ::_exit(127);
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK(zt::contains(r.err_str(), "fatal runtime error: initialization or cleanup bug\n"));
}
