/*
 * Checks core::Result with plain, void and non-trivial value types, partly through static_asserts
 * and partly in test cases. parse_digit supplies both outcomes for the combinators, while the
 * counter in Tracked follows objects as results switch between value and error. The panicking
 * accessors run in child processes and work on global results. Their reports print the stored
 * value or error, which is why Failure gets a Debug specialization.
 */
#include "core/result/result.hpp"

#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Err;
using core::Ok;
using core::Result;
using core::Some;

namespace {

enum class Failure { Busy, Gone };

// Counts live objects, to check that assignment and destruction of the
// non-trivial paths destroy exactly what they constructed.
struct Tracked {
    static inline int live = 0;
    int value;

    explicit Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    // Leaves the source's value as it was, so a moved-from object still reads the same; the last
    // check on c in non_trivial_sides depends on that.
    Tracked(Tracked&& other) : value(other.value) { ++live; }
    ~Tracked() { --live; }
    friend bool operator==(const Tracked& a, const Tracked& b) { return a.value == b.value; }
};

// Subtracting '0' gives the digit's value, so '7' becomes 7. Any other character gives Busy; Gone
// is never returned here.
Result<int, Failure> parse_digit(char c) {
    if (c >= '0' && c <= '9') return Ok(c - '0');
    return Err(Failure::Busy);
}

}  // namespace

template <> struct core::fmt::Debug<Failure> {
    // Result means core::fmt::Result in this scope, not the core::Result under test.
    static Result fmt(Failure f, Formatter& out) { return out.write_str(f == Failure::Busy ? "Busy" : "Gone"); }
};

static_assert(__is_trivially_copyable(Result<int, Failure>));
static_assert(__is_trivially_copyable(Result<void, int>));
// Tracked has its own copy constructor and destructor, so a Result holding one cannot be copied as
// raw bytes.
static_assert(!__is_trivially_copyable(Result<Tracked, int>));
static_assert(Result<int, int>(Ok(3)).unwrap() == 3);
static_assert(Result<int, int>(Err(4)).unwrap_err() == 4);
static_assert(Result<int, int>(Err(4)).unwrap_or(9) == 9);
static_assert(Result<int, int>(Ok(3)).map([](int v) { return v + 1; }) == Result<int, int>(Ok(4)));

TEST_CASE(accessors_and_combinators) {
    Result<int, Failure> ok = parse_digit('7');
    Result<int, Failure> err = parse_digit('x');
    CHECK(ok.is_ok() && !ok.is_err() && err.is_err());
    CHECK_EQ(ok.unwrap(), 7);
    CHECK_EQ(ok.expect("a digit"), 7);
    CHECK(err.unwrap_err() == Failure::Busy);
    CHECK(err.expect_err("not a digit") == Failure::Busy);
    CHECK_EQ(err.unwrap_or(0), 0);
    // The closure receives the error, so the fallback can depend on it: Busy selects 1.
    CHECK_EQ(err.unwrap_or_else([](Failure f) { return f == Failure::Busy ? 1 : 2; }), 1);
    CHECK(ok.is_ok_and([](int v) { return v > 5; }));
    CHECK(!err.is_ok_and([](int) { return true; }));
    CHECK(err.is_err_and([](Failure f) { return f == Failure::Busy; }));

    // Each accessor keeps one side as an Option and gives None when the result holds the other
    // side.
    CHECK(ok.ok() == Some(7) && err.ok().is_none());
    CHECK(err.err() == Some(Failure::Busy) && ok.err().is_none());

    auto doubled = ok.map([](int v) { return v * 2; });
    CHECK_EQ(doubled.unwrap(), 14);
    CHECK(err.map([](int v) { return v * 2; }).unwrap_err() == Failure::Busy);
    // Only the error is mapped, and its type may change: Busy becomes 16, while a result holding 7
    // passes through untouched.
    Result<int, int> code = err.map_err([](Failure f) { return f == Failure::Busy ? 16 : 2; });
    CHECK_EQ(code.unwrap_err(), 16);
    CHECK_EQ(ok.map_err([](Failure) { return 0; }).unwrap(), 7);

    // Parses the character after v's digit, so 7 leads to 8, and a valid 9 can still end in an
    // error.
    auto then_digit = [](int v) { return parse_digit(static_cast<char>('0' + v + 1)); };
    CHECK_EQ(ok.and_then(then_digit).unwrap(), 8);
    CHECK(parse_digit('9').and_then(then_digit).unwrap_err() == Failure::Busy);  // ':' is no digit
    CHECK(err.and_then(then_digit).is_err());

    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    CHECK((ok == Result<int, Failure>(Ok(7))));
    CHECK(ok != err);
    CHECK((err == Result<int, Failure>(Err(Failure::Busy))));
    CHECK((err != Result<int, Failure>(Err(Failure::Gone))));

    // Trivially copyable results assign like plain values.
    Result<int, Failure> slot = err;
    slot = ok;
    CHECK_EQ(slot.unwrap(), 7);
}

TEST_CASE(void_results) {
    Result<void, Failure> ok = Ok();
    Result<void, Failure> err = Err(Failure::Gone);
    // There is no value to compare, so these two calls pass simply by returning without a panic.
    ok.unwrap();
    ok.expect("fine");
    CHECK(err.unwrap_err() == Failure::Gone);
    CHECK(err.err() == Some(Failure::Gone) && ok.err().is_none());
    CHECK_EQ(err.map_err([](Failure) { return 5; }).unwrap_err(), 5);
    CHECK((ok == Result<void, Failure>(Ok())));
    CHECK(ok != err);
}

TEST_CASE(non_trivial_sides) {
    {
        Result<Tracked, int> a = Ok(Tracked(1));
        Result<Tracked, int> b = Err(2);
        // Only a holds a Tracked; b stores an int error, which the counter does not see.
        CHECK_EQ(Tracked::live, 1);
        b = a;  // the error replaced by a copy of the value
        CHECK_EQ(Tracked::live, 2);
        a = Result<Tracked, int>(Err(3));  // the value destroyed
        CHECK_EQ(Tracked::live, 1);
        CHECK_EQ(a.unwrap_err_unchecked(), 3);
        // Moving the value out does not empty b, which stays Ok and still owns an object. With out
        // and the copy c below that makes three live objects, since a now holds an error.
        Tracked out = core::move(b).unwrap();
        CHECK_EQ(out.value, 1);
        Result<Tracked, int> c = b;
        CHECK_EQ(Tracked::live, 3);
        CHECK(c.map([](const Tracked& t) { return t.value; }).unwrap() == 1);
    }
    CHECK_EQ(Tracked::live, 0);
}

namespace {

// Globals, because a lambda can use them without a capture and so still convert to the raise
// function pointer.
Result<int, Failure> g_ok = Ok(7);
Result<int, Failure> g_err = Err(Failure::Gone);
Result<void, int> g_void_ok = Ok();
Result<void, int> g_void_err = Err(-3);

}  // namespace

TEST_CASE(checked_accessors_panic_at_the_caller) {
    struct Case {
        unsigned from_line;  // the call is on this line or a later one
        void (*raise)();
        core::Str message;
        const char* call;
    };
    // The report joins the accessor's text with the Debug form of the side that was present: Gone
    // or -3 for an error, 7 for a value and () for void. The entry that moves g_err searches for a
    // text starting with a parenthesis because the call follows the closing one of move.
    const Case cases[] = {
        {__LINE__, [] { (void)g_err.unwrap(); }, "called `Result::unwrap()` on an `Err` value: Gone", "g_err.unwrap("},
        {__LINE__, [] { (void)core::move(g_err).unwrap(); }, "called `Result::unwrap()` on an `Err` value: Gone",
         ").unwrap("},
        {__LINE__, [] { (void)g_err.expect("the device answers"); }, "the device answers: Gone", "g_err.expect("},
        {__LINE__, [] { (void)g_ok.unwrap_err(); }, "called `Result::unwrap_err()` on an `Ok` value: 7",
         "g_ok.unwrap_err("},
        {__LINE__, [] { (void)g_ok.expect_err("must fail"); }, "must fail: 7", "g_ok.expect_err("},
        {__LINE__, [] { g_void_err.unwrap(); }, "called `Result::unwrap()` on an `Err` value: -3",
         "g_void_err.unwrap("},
        {__LINE__, [] { g_void_err.expect("saved"); }, "saved: -3", "g_void_err.expect("},
        {__LINE__, [] { (void)g_void_ok.unwrap_err(); }, "called `Result::unwrap_err()` on an `Ok` value: ()",
         "g_void_ok.unwrap_err("},
    };
    for (const Case& c : cases) {
        // Starting at the entry's own line keeps the same call text in earlier tests from being
        // matched.
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::site_of(__FILE__, c.from_line, c.call));
    }
}
