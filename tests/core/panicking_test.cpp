/*
 * Checks the panic entry points, the types that describe a panic and the report that comes out at
 * the end. A handler defined here receives the panics: with g_capture set it prints what it was
 * given and exits, otherwise it passes the panic to the next definition of the same symbol.
 * Panicking calls run in child processes, so neither the flag nor the end of the process affects
 * the remaining tests. Expected positions are found by searching this source text from a recorded
 * line.
 */
#include "core/panicking.hpp"

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/assert.hpp"
#include "core/fmt/format_string.hpp"
#include "core/option/option.hpp"
#include "core/panic/location.hpp"
#include "core/panic/panic_info.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Str;
using core::u32;
using core::usize;
using core::fmt::ArgumentV1;
using core::panic::Location;
using core::panic::LocationRef;
using core::panic::PanicInfo;
using core::panic::PayloadRef;
using core::panicking::AssertKind;

namespace {

// While set (in a child), the handler below reports what it was given on
// standard output and exits 0 instead of handing the panic on.
bool g_capture = false;

// A position that matches no real call, so a report showing a:3:5 must have taken it from the
// Location passed in.
Location here_a() { return Location::internal_constructor("a", 3, 5); }

}  // namespace

// Stands in for the library's handler: a program's definition comes first.
extern "C" [[noreturn]] void vesk_begin_unwind(const PanicInfo& info) {
    if (g_capture) {
        // The message pointer may be null, and as_str gives text only when nothing needs
        // formatting. Printing yes or no beside the text keeps an empty message apart from an
        // absent one.
        const core::Option<Str> text = info.message() != nullptr ? info.message()->as_str() : core::None;
        ::printf("can_unwind=%d placeholder=%d as_str=%s[%.*s] at=%u\n", info.can_unwind(),
                 info.payload().is_placeholder(), text.is_some() ? "yes" : "no",
                 static_cast<int>(text.unwrap_or("").len()), text.unwrap_or("").data(), info.location().line());
        ::fflush(stdout);
        ::_exit(0);
    }
    using Handler = void (*)(const PanicInfo&);
    // RTLD_NEXT looks up the definition that follows this one in search order. An ordinary lookup
    // of the name could return this very function and recurse without end.
    auto next = reinterpret_cast<Handler>(::dlsym(RTLD_NEXT, "vesk_begin_unwind"));
    // The function is noreturn, so the abort below covers both a missing next handler and one that
    // returns.
    if (next != nullptr) next(info);
    ::abort();
}

TEST_CASE(location_accessors_and_display) {
    const Location loc = here_a();
    CHECK_EQ(loc.file(), "a");
    CHECK_EQ(loc.line(), 3u);
    CHECK_EQ(loc.column(), 5u);
    CHECK_EQ(zt::render<"{}">(loc), "a:3:5");
    // The outer width does not reach the parts.
    CHECK_EQ(zt::render<"[{:>9}]">(loc), "[a:3:5]");

    // Stored once and reused, because a second call to current would describe a different
    // position.
    const std::source_location site = std::source_location::current();
    const Location from_site(site);
    CHECK_EQ(from_site.file(), __FILE__);
    CHECK_EQ(from_site.line(), site.line());
    CHECK_EQ(from_site.column(), site.column());

    // A LocationRef gives back what it was made from.
    CHECK(Location::from(LocationRef(site)) == from_site);
    CHECK(Location::from(LocationRef(loc)) == loc);
    // A LocationRef can be made from either kind of position and remembers which one it holds.
    CHECK(!LocationRef(site).is_location());
    CHECK(LocationRef(loc).is_location());
}

TEST_CASE(panic_info_display) {
    // PanicInfo refers to this object instead of copying it, as the address check further down
    // shows, so it has to outlive the infos built from it.
    const Location loc = here_a();
    const Str boom = "boom";

    // The message, when there is one.
    auto message = core::fmt::format_args<"boom">();
    // Needs a name because PanicInfo takes the message by pointer, with null meaning that there is
    // none.
    const core::fmt::Arguments args = message;
    CHECK_EQ(zt::render<"{}">(PanicInfo(PayloadRef(), &args, loc, true)), "panicked at 'boom', a:3:5");
    // Else a Str payload.
    CHECK_EQ(zt::render<"{}">(PanicInfo(PayloadRef::of(boom), nullptr, loc, true)), "panicked at 'boom', a:3:5");
    // Neither: no quoted part.
    const int number = 7;
    // An int payload is not text the display can show, so only the position is printed, just as
    // for the placeholder.
    CHECK_EQ(zt::render<"{}">(PanicInfo(PayloadRef::of(number), nullptr, loc, true)), "panicked at a:3:5");
    CHECK_EQ(zt::render<"{}">(PanicInfo(PayloadRef(), nullptr, loc, true)), "panicked at a:3:5");
    // The message wins over the payload.
    const Str other = "other";
    CHECK_EQ(zt::render<"{}">(PanicInfo(PayloadRef::of(other), &args, loc, false)), "panicked at 'boom', a:3:5");

    PanicInfo info(PayloadRef(), nullptr, loc, false);
    CHECK(!info.can_unwind());
    CHECK(info.payload().is_placeholder());
    CHECK(&info.location() == &loc);
    info.set_payload(PayloadRef::of(number));
    CHECK(!info.payload().is_placeholder());
    // The type has to match exactly: int gives back the address of the original object, while Str
    // and even unsigned give null.
    CHECK(info.payload().downcast_ref<int>() == &number);
    CHECK(info.payload().downcast_ref<Str>() == nullptr);
    CHECK(info.payload().downcast_ref<unsigned>() == nullptr);
}

TEST_CASE(assert_kind_texts) {
    // These symbols go between left and right in the assertion message, whereas the Debug form
    // below prints the enumerator's name.
    CHECK_EQ(core::panicking::assert_kind_text(AssertKind::Eq), "==");
    CHECK_EQ(core::panicking::assert_kind_text(AssertKind::Ne), "!=");
    CHECK_EQ(core::panicking::assert_kind_text(AssertKind::Match), "matches");
    CHECK_EQ(zt::render<"{:?} {:?} {:?}">(AssertKind::Eq, AssertKind::Ne, AssertKind::Match), "Eq Ne Match");
}

namespace {

// ArgumentV1 pairs an untyped pointer with the function that formats it. The cast holds only if
// value points to an int, so a constant below must be paired with the function for its own type.
core::fmt::Result debug_int(const void* value, core::fmt::Formatter& f) {
    return core::fmt::Debug<int>::fmt(*static_cast<const int*>(value), f);
}
// A pattern's source text, whose Debug form is the text itself.
core::fmt::Result raw_text(const void* value, core::fmt::Formatter& f) {
    return f.write_str(*static_cast<const Str*>(value));
}

// Kept at namespace scope because the lambdas in the case table have no captures and so cannot use
// the test's local variables.
const int ONE = 1, TWO = 2, SEVEN = 7;
const Str PATTERN = "Some(_)";
const ArgumentV1 ONE_ARG{&ONE, debug_int}, TWO_ARG{&TWO, debug_int}, SEVEN_ARG{&SEVEN, debug_int};
const ArgumentV1 PATTERN_ARG{&PATTERN, raw_text};

}  // namespace

// Each entry point's message, and the position of its caller.
TEST_CASE(entry_point_messages) {
    struct Case {
        unsigned from_line;  // the call is on this line or a later one
        void (*raise)();
        Str message;
        const char* call;
    };
    // Each lambda converts to a plain function pointer only while it captures nothing. __LINE__
    // stands ahead of the call in each entry, so a search from there meets that entry's call
    // first. panic_bounds_check takes the index before the length, although its message names the
    // length first.
    const Case cases[] = {
        {__LINE__, [] { core::panicking::panic("boom"); }, "boom", "panic("},
        {__LINE__, [] { core::panicking::panic(""); }, "", "panic("},
        {__LINE__, [] { core::panicking::panic_fmt(core::fmt::format_args<"x = {}, {}">(5, "y")); }, "x = 5, y",
         "panic_fmt("},
        {__LINE__, [] { core::panicking::panic_bounds_check(5, 3); },
         "index out of bounds: the len is 3 but the index is 5", "panic_bounds_check("},
        {__LINE__, [] { core::panicking::const_panic_fmt(core::fmt::format_args<"fixed text">()); }, "fixed text",
         "const_panic_fmt("},
        {__LINE__, [] { core::panicking::const_panic_fmt(core::fmt::format_args<"">()); }, "", "const_panic_fmt("},
        {__LINE__, [] { core::panicking::assert_failed_inner(AssertKind::Eq, ONE_ARG, TWO_ARG, nullptr); },
         "assertion failed: `(left == right)`\n  left: `1`,\n right: `2`", "assert_failed_inner("},
        {__LINE__,
         [] {
             // The extra message is optional and passed by pointer, null for none. The cast to a
             // const reference allows taking the address of a temporary, which lives until the
             // full expression ends. Here it appends ": key 7" to the report.
             core::panicking::assert_failed_inner(
                 AssertKind::Ne, ONE_ARG, ONE_ARG,
                 &static_cast<const core::fmt::Arguments&>(core::fmt::format_args<"key {}">(SEVEN)));
         },
         "assertion failed: `(left != right)`\n  left: `1`,\n right: `1`: key 7", "assert_failed_inner("},
        {__LINE__, [] { core::panicking::assert_failed_inner(AssertKind::Match, SEVEN_ARG, PATTERN_ARG, nullptr); },
         "assertion failed: `(left matches right)`\n  left: `7`,\n right: `Some(_)`", "assert_failed_inner("},
        {__LINE__, [] { core::option::expect_failed("the table has a row", std::source_location::current()); },
         "the table has a row", "current("},
        {__LINE__, [] { core::result::unwrap_failed("no number", SEVEN_ARG, std::source_location::current()); },
         "no number: 7", "current("},
    };
    // For expect_failed and unwrap_failed the position is an explicit argument, so the column
    // searched for is that of the current call inside the argument list.
    for (const Case& c : cases) {
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::site_of(__FILE__, c.from_line, c.call));
    }

    // A panic that must not unwind is reported, then ends the process.
    const unsigned from = __LINE__;
    zt::ChildResult r = zt::run_in_child([] { core::panicking::panic_no_unwind(); });
    // An abort ends the child by a signal, so there is no exit status and CHECK_PANIC, which
    // demands 101, does not fit.
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    const zt::ExpectedPanic report = zt::expected_panic("panic in a function that cannot unwind", __FILE__,
                                                        zt::site_of(__FILE__, from, "panic_no_unwind("));
    const zt::NormalizedReport got = zt::normalize_report(r.err);
    // More output follows the report, so the expected line is searched for instead of compared
    // whole. The thread's name is normalized first because the expected text says NAME.
    CHECK(zt::contains(Str::from_c_str(got.text), Str::from_c_str(report.text)));
    CHECK(zt::contains(r.err_str(), "\nthread panicked while panicking. aborting.\n"));
}

// What the handler receives: panic() hands over its text unformatted,
// panic_no_unwind() forbids unwinding, the payload is still the placeholder.
TEST_CASE(handler_sees_panic_info) {
    struct Case {
        void (*raise)();
        Str report;
    };
    // The expected texts stop at "at=" because the line number after it depends on the layout of
    // this file. A bounds message has numbers to format, hence no[] there, while fixed text
    // arrives ready to use.
    const Case cases[] = {
        {[] { core::panicking::panic("plain"); }, "can_unwind=1 placeholder=1 as_str=yes[plain] at="},
        {[] { core::panicking::panic_fmt(core::fmt::format_args<"fixed">()); },
         "can_unwind=1 placeholder=1 as_str=yes[fixed] at="},
        {[] { core::panicking::panic_bounds_check(1, 0); }, "can_unwind=1 placeholder=1 as_str=no[] at="},
        {[] { core::panicking::panic_no_unwind(); },
         "can_unwind=0 placeholder=1 as_str=yes[panic in a function that "
         "cannot unwind] at="},
    };
    for (const Case& c : cases) {
        // The flag is set inside the child only, so the handler in the test process keeps passing
        // panics on.
        zt::ChildResult r = zt::run_in_child([&] {
            g_capture = true;
            c.raise();
        });
        CHECK(r.exited);
        // Status 0 marks the capturing branch; a panic passed on to the default handler would end
        // with 101.
        CHECK_EQ(r.status, 0);
        CHECK(zt::contains(r.out_str(), c.report));
    }
}

// A hand-made Location, as a panic re-raised elsewhere would pass it.
TEST_CASE(entry_points_take_a_location) {
    // CHECK_PANIC expects this file's name in the report, but the Location names file "a", so the
    // comparison is written out here.
    zt::ChildResult r = zt::run_in_child([] { core::panicking::panic("again", here_a()); });
    CHECK(r.exited);
    CHECK_EQ(r.status, 101);
    const zt::NormalizedReport report = zt::normalize_report(r.err);
    CHECK_EQ(Str::from_c_str(report.text), "thread 'NAME' panicked at 'again', a:3:5\n");
}

namespace {

int values[3] = {10, 20, 30};

// A function that panics on behalf of its caller, as library code does.
int checked_get(usize i, std::source_location caller = std::source_location::current()) {
    // The index is unsigned, so a single comparison covers the whole valid range 0 to 2.
    if (i >= 3) core::panicking::panic_bounds_check(i, 3, caller);
    return values[i];
}

}  // namespace

// The three common contract violations of a program report the expression
// that broke the contract, not a line of the library.
TEST_CASE(contract_violations_report_the_caller) {
    core::Slice<int> s(values);
    // The subscript converts this index and records the position at the closing bracket, so the
    // searched text has to end with that bracket.
    usize five = 5;
    core::Option<int> none;

    unsigned from = __LINE__;
    zt::ChildResult r = zt::run_in_child([&] { (void)s[five]; });
    CHECK_PANIC(r, "index out of bounds: the len is 3 but the index is 5", zt::site_of(__FILE__, from, "s[five]"));

    from = __LINE__;
    r = zt::run_in_child([&] { (void)none.unwrap(); });
    CHECK_PANIC(r, "called `Option::unwrap()` on a `None` value", zt::site_of(__FILE__, from, "none.unwrap("));

    from = __LINE__;
    // s[0] is 10, so the assertion compares 11 with 12 and reports the evaluated values. A macro's
    // position is the first character of its name, hence macro_site.
    r = zt::run_in_child([&] { ZEPH_ASSERT_EQ(s[0] + 1, 12); });
    CHECK_PANIC(r, "assertion failed: `(left == right)`\n  left: `11`,\n right: `12`",
                zt::macro_site(__FILE__, from, "ZEPH_ASSERT_EQ(s[0]"));

    // Handed on through a function of the caller's.
    from = __LINE__;
    r = zt::run_in_child([&] { (void)checked_get(five); });
    CHECK_PANIC(r, "index out of bounds: the len is 3 but the index is 5", zt::site_of(__FILE__, from, "checked_get("));
    // Index 2 is the last valid one, so this call returns normally in the test process itself.
    CHECK_EQ(checked_get(2), 30);
}
