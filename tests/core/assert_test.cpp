/*
 * Checks the assertion and panic macros from both sides. Passing assertions run in the test
 * process, where counted() adds to g_evaluations to show how often operands are evaluated; each
 * count starts by resetting that shared counter. Failing macros run through zt::run_in_child, so
 * that the panic ends the child and leaves the test running. The child's result is then checked
 * against the expected message and the macro's place in this source.
 */
#include "core/assert.hpp"

#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"

namespace {

int g_evaluations = 0;
int counted(int v) {
    ++g_evaluations;
    return v;
}

struct Point {
    int x, y;
    friend bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
};

}  // namespace

// Failing comparisons print their operands through this form, so Point{1, 2} appears as "(1, 2)"
// in the ZEPH_ASSERT_NE case below.
template <> struct core::fmt::Debug<Point> {
    static Result fmt(const Point& p, Formatter& f) { return core::fmt::write<"({}, {})">(f, p.x, p.y); }
};

// Lets a case tell the condition's source text from its expansion: the message must say "TWO > 3",
// not "2 > 3".
#define TWO 2

TEST_CASE(passing_assertions_evaluate_once) {
    g_evaluations = 0;
    ZEPH_ASSERT(counted(1) == 1);
    ZEPH_ASSERT(counted(1) == 1, "never shown {}", 1);
    ZEPH_ASSERT_EQ(counted(2), 2);
    ZEPH_ASSERT_EQ(counted(2), counted(2), "never shown");
    ZEPH_ASSERT_NE(counted(2), 3);
    // The parentheses around each Point keep the commas in its braces from splitting the macro's
    // arguments.
    ZEPH_ASSERT_NE((Point{1, 2}), (Point{2, 1}), "x {}", 0);
    // The calls add up as 1 + 1 + 1 + 2 + 1; the Point comparison adds none. A macro that
    // evaluated an operand a second time would push the sum past 6.
    CHECK_EQ(g_evaluations, 6);

    // Debug assertions are type-checked always, evaluated only without NDEBUG.
    g_evaluations = 0;
    ZEPH_DEBUG_ASSERT(counted(1) == 1);
    ZEPH_DEBUG_ASSERT_EQ(counted(2), 2, "never shown {}", 1);
    ZEPH_DEBUG_ASSERT_NE(counted(2), 3);
#ifdef NDEBUG
    CHECK_EQ(g_evaluations, 0);
#else
    CHECK_EQ(g_evaluations, 3);
#endif
}

// A failing debug assertion panics like ZEPH_ASSERT_EQ (it does not abort).
TEST_CASE(debug_assertions_fire_only_without_ndebug) {
    // Taken on the line just above the macro, because the site is looked for from this line
    // onwards.
    const unsigned from = __LINE__;
    zt::ChildResult r = zt::run_in_child([] { ZEPH_DEBUG_ASSERT_EQ(counted(1), 2); });
#ifdef NDEBUG
    (void)from;
    // With the check compiled out, the lambda simply returns and the child ends normally.
    CHECK(r.exited && r.status == 0);
#else
    CHECK_PANIC(r, "assertion failed: `(left == right)`\n  left: `1`,\n right: `2`",
                zt::macro_site(__FILE__, from, "ZEPH_DEBUG_ASSERT_EQ("));
#endif
}

TEST_CASE(failing_macros_report_message_and_site) {
    struct Case {
        unsigned from_line;  // the macro is on this line or a later one
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*raise)();
        core::Str message;
        const char* macro;
    };
    const Case cases[] = {
        {__LINE__, [] { ZEPH_ASSERT(1 + 1 == 3); }, "assertion failed: 1 + 1 == 3", "ZEPH_ASSERT("},
        // The condition as written, before its macros expand.
        {__LINE__, [] { ZEPH_ASSERT(TWO > 3); }, "assertion failed: TWO > 3", "ZEPH_ASSERT("},
        {__LINE__, [] { ZEPH_ASSERT(counted(4) < 3, "{} is too big for {}", 4, "three"); }, "4 is too big for three",
         "ZEPH_ASSERT("},
        {__LINE__, [] { ZEPH_ASSERT(false, "plain"); }, "plain", "ZEPH_ASSERT("},
        {__LINE__, [] { ZEPH_ASSERT_EQ(1, 2); }, "assertion failed: `(left == right)`\n  left: `1`,\n right: `2`",
         "ZEPH_ASSERT_EQ("},
        {__LINE__, [] { ZEPH_ASSERT_EQ(counted(1), 2, "item {}", 9); },
         "assertion failed: `(left == right)`\n  left: `1`,\n right: `2`: item 9", "ZEPH_ASSERT_EQ("},
        {__LINE__,
         [] {
             // This macro sits two lines below its row's __LINE__, which is why a row carries the
             // macro's name as well as a starting line.
             ZEPH_ASSERT_NE((Point{1, 2}), (Point{1, 2}));
         },
         "assertion failed: `(left != right)`\n  left: `(1, 2)`,\n right: `(1, 2)`", "ZEPH_ASSERT_NE("},
        {__LINE__, [] { ZEPH_ASSERT_NE(true, true, "flag"); },
         "assertion failed: `(left != right)`\n  left: `true`,\n right: `true`: flag", "ZEPH_ASSERT_NE("},
        {__LINE__, [] { ZEPH_PANIC(); }, "explicit panic", "ZEPH_PANIC("},
        {__LINE__, [] { ZEPH_PANIC("boom"); }, "boom", "ZEPH_PANIC("},
        {__LINE__, [] { ZEPH_PANIC("state {:>3}|{:#x}", 7, 255); }, "state   7|0xff", "ZEPH_PANIC("},
        {__LINE__, [] { ZEPH_UNREACHABLE(); }, "internal error: entered unreachable code", "ZEPH_UNREACHABLE("},
        {__LINE__, [] { ZEPH_UNREACHABLE("state {}", 3); }, "internal error: entered unreachable code: state 3",
         "ZEPH_UNREACHABLE("},
        {__LINE__, [] { ZEPH_TODO(); }, "not yet implemented", "ZEPH_TODO("},
        {__LINE__, [] { ZEPH_TODO("the {} case", "empty"); }, "not yet implemented: the empty case", "ZEPH_TODO("},
        {__LINE__, [] { ZEPH_UNIMPLEMENTED(); }, "not implemented", "ZEPH_UNIMPLEMENTED("},
        {__LINE__, [] { ZEPH_UNIMPLEMENTED("for {}", 64); }, "not implemented: for 64", "ZEPH_UNIMPLEMENTED("},
    };
    for (const Case& c : cases) {
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::macro_site(__FILE__, c.from_line, c.macro));
    }
}

// The panicking macros are expressions of type void, usable where a value
// is not needed, such as a switch's default.
TEST_CASE(panics_as_statements) {
    auto classify = [](int v) {
        switch (v) {
            case 0: return 10;
            case 1: return 11;
            // This branch returns no value. The lambda stays valid because the macro does not come
            // back, so control cannot run off its end.
            default: ZEPH_UNREACHABLE("{}", v);
        }
    };
    CHECK_EQ(classify(1), 11);
    zt::ChildResult r = zt::run_in_child([&] { (void)classify(5); });
    // 5 matches no case label, so the value itself must appear at the end of the message.
    CHECK(zt::contains(r.err_str(), "entered unreachable code: 5"));
}
