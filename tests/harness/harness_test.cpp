#include "tests/harness/harness.hpp"

#include <stdio.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/panicking.hpp"

namespace {

int g_evaluations;
bool g_after_stop;
bool g_dropped;

alloc::string::String rendered(int value) {
    ++g_evaluations;
    return alloc::fmt::format<"value {}">(value);
}

struct Drop {
    ~Drop() { g_dropped = true; }
};

// Runs `fn` as a test case of a child process and returns what the child
// printed: the outcome on standard output, the reports on standard error.
zt::ChildResult outcome_of(zt::TestFn fn) {
    return zt::run_in_child([fn] { ::printf("%s", zt::run_test_case("inner", fn)); });
}

}  // namespace

TEST_CASE(check_eq_keeps_temporaries_until_the_message_is_written) {
    // A view into a String made on the same side: the String must outlive
    // both the comparison and the rendering of the failure (memcheck reads
    // freed memory otherwise).
    g_evaluations = 0;
    CHECK_EQ(rendered(7).as_str(), "value 7");
    CHECK_EQ(g_evaluations, 1);
    const zt::ChildResult r = outcome_of([] { CHECK_EQ(rendered(123456).as_str(), "other"); });
    CHECK_EQ(r.out_str(), "FAIL");
    CHECK(zt::contains(r.err_str(), "check failed: rendered(123456).as_str() == \"other\""));
    CHECK(zt::contains(r.err_str(), "left:  \"value 123456\""));
    CHECK(zt::contains(r.err_str(), "right: \"other\""));

    // A String itself compares and shows as its text.
    CHECK_EQ(rendered(8), "value 8");
    const zt::ChildResult whole = outcome_of([] { CHECK_EQ(rendered(9), core::Str("value 10")); });
    CHECK_EQ(whole.out_str(), "FAIL");
    CHECK(zt::contains(whole.err_str(), "left:  \"value 9\""));
}

TEST_CASE(require_ends_the_case_and_runs_destructors) {
    const zt::ChildResult r = outcome_of([] {
        g_after_stop = false;
        g_dropped = false;
        {
            Drop guard;
            REQUIRE(1 + 1 == 3);
            g_after_stop = true;
        }
        g_after_stop = true;
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out_str(), "FAIL");
    CHECK(zt::contains(r.err_str(), "check failed: 1 + 1 == 3"));

    // The same in this process, through a helper: nothing after the failed
    // REQUIRE_EQ runs, the destructor does.
    const zt::ChildResult eq = zt::run_in_child([] {
        g_after_stop = false;
        g_dropped = false;
        (void)zt::run_test_case("inner", [] {
            Drop guard;
            REQUIRE_EQ(rendered(1).as_str(), "value 2");
            g_after_stop = true;
        });
        ::printf("%d %d", g_after_stop, g_dropped);
    });
    CHECK_EQ(eq.out_str(), "0 1");
    CHECK(zt::contains(eq.err_str(), "left:  \"value 1\""));

    const zt::ChildResult passing = outcome_of([] { REQUIRE(true); });
    CHECK_EQ(passing.out_str(), "ok  ");
}

TEST_CASE(skip_reports_skipped_unless_a_check_failed) {
    const zt::ChildResult r = outcome_of([] { SKIP("no IPv6 here"); });
    CHECK_EQ(r.out_str(), "skip");
    CHECK(zt::contains(r.err_str(), "inner: skipped: no IPv6 here"));

    const zt::ChildResult failed = outcome_of([] {
        CHECK(false);
        SKIP("too late");
    });
    CHECK_EQ(failed.out_str(), "FAIL");
}

TEST_CASE(a_panic_fails_only_its_own_case) {
    const zt::ChildResult r = zt::run_in_child([] {
        const char* first = zt::run_test_case("first", [] { core::panicking::panic("broken"); });
        const char* second = zt::run_test_case("second", [] {});
        ::printf("%s|%s", first, second);
    });
    CHECK_EQ(r.out_str(), "FAIL|ok  ");
    CHECK(zt::contains(r.err_str(), "panicked at 'broken'"));
    CHECK(zt::contains(r.err_str(), "first: a panic ended the test case"));
}
