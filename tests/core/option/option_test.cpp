/*
 * Checks core::Option at compile time and at run time: the static_asserts pin triviality, size,
 * conversions and constant evaluation, and the test cases cover access, combinators, references,
 * slots and object lifetimes. Lifetimes are followed through counters that the Tracked objects
 * share, so the case that uses them resets them first and reads them after each step. Panicking
 * calls run in a child process, whose report is compared with a position looked up in this source
 * text.
 */
#include "core/option/option.hpp"

#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::None;
using core::Option;
using core::Some;
using core::Str;

namespace {

// Counts the live objects and the copies and moves made, to check that the
// non-trivial paths construct and destroy exactly once.
struct Tracked {
    static inline int live = 0, copies = 0, moves = 0;
    int value;

    explicit Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live, ++copies; }
    // Writes -1 into the source so that a moved-from object can be told from a copied one. The
    // source still counts as live until its own destructor runs.
    Tracked(Tracked&& other) : value(other.value) {
        other.value = -1;
        ++live, ++moves;
    }
    // Without assignment, an Option<Tracked> can change its content only by destroying the old
    // value and constructing a new one.
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { --live; }
    friend bool operator==(const Tracked& a, const Tracked& b) { return a.value == b.value; }

    static void reset() { live = copies = moves = 0; }
};

}  // namespace

// Options of plain values are plain values themselves.
static_assert(__is_trivially_copyable(Option<int>));
static_assert(__is_trivially_copyable(Option<Str>));
static_assert(__is_trivially_copyable(Option<int&>));
// Pointer size leaves no room for a separate flag, so emptiness has to be encoded in the
// pointer-sized storage itself.
static_assert(sizeof(Option<int&>) == sizeof(int*));
static_assert(!__is_trivially_copyable(Option<Tracked>));
// An optional reference never binds to a temporary.
static_assert(!__is_constructible(Option<const int&>, int&&));
static_assert(__is_constructible(Option<const int&>, Option<int&>));

// Usable during constant evaluation.
static_assert(Some(3).unwrap() == 3);
static_assert(Option<int>().unwrap_or(7) == 7);
static_assert(Some(3).map([](int v) { return v * 2; }) == Some(6));
static_assert(Option<int>(None).and_then([](int v) { return Some(v + 1); }).is_none());
static_assert(Some(4).is_some_and([](int v) { return v > 3; }));

TEST_CASE(accessors) {
    Option<int> some = Some(5);
    Option<int> none;
    CHECK(some.is_some() && !some.is_none() && static_cast<bool>(some));
    CHECK(none.is_none() && !static_cast<bool>(none));

    some.unwrap() = 6;  // an lvalue gives access to the value itself
    CHECK_EQ(some.unwrap(), 6);
    CHECK_EQ(some.expect("set above"), 6);
    CHECK_EQ(some.unwrap_or(1), 6);
    CHECK_EQ(none.unwrap_or(1), 1);

    // Counts closure calls: only the empty option may run its closure, so the count ends at 1.
    int made = 0;
    CHECK_EQ(some.unwrap_or_else([&] { return ++made; }), 6);
    CHECK_EQ(none.unwrap_or_else([&] { return ++made; }), 1);
    CHECK_EQ(made, 1);

    CHECK(some.is_some_and([](int v) { return v == 6; }));
    CHECK(!some.is_some_and([](int v) { return v == 7; }));
    CHECK(!none.is_some_and([](int) { return true; }));

    CHECK(some == Some(6));
    CHECK(some != Some(5));
    CHECK(none == None);
    CHECK(some != None);
}

TEST_CASE(combinators) {
    const Option<int> some = Some(5), none;
    auto twice = [](int v) { return v * 2; };
    CHECK(some.map(twice) == Some(10));
    CHECK(none.map(twice).is_none());
    // map changes the type.
    Option<Str> text = some.map([](int v) { return v > 3 ? Str("big") : Str("small"); });
    CHECK(text == Some(Str("big")));

    // Returns an Option itself, which and_then must not wrap again: 8 gives Some(4), and the odd 5
    // gives None.
    auto half = [](int v) { return v % 2 == 0 ? Some(v / 2) : Option<int>(); };
    CHECK(Some(8).and_then(half) == Some(4));
    CHECK(some.and_then(half).is_none());
    CHECK(none.and_then(half).is_none());

    CHECK(none.or_else([] { return Some(1); }) == Some(1));
    CHECK(some.or_else([] { return Some(1); }) == Some(5));

    core::Result<int, int> ok = some.ok_or(-1);
    core::Result<int, int> err = none.ok_or(-1);
    CHECK_EQ(ok.unwrap(), 5);
    CHECK_EQ(err.unwrap_err(), -1);
    CHECK_EQ(none.ok_or_else([] { return 9; }).unwrap_err(), 9);
    CHECK_EQ(some.ok_or_else([] { return 9; }).unwrap(), 5);
}

TEST_CASE(references) {
    Option<int> some = Some(5);
    Option<const int&> view = some.as_ref();
    CHECK(view.is_some());
    // Equal addresses show that the view refers to the stored int and not to a copy, which is why
    // the 8 written through as_mut is visible in it.
    CHECK(&view.unwrap() == &some.unwrap());
    some.as_mut().unwrap() = 8;
    CHECK_EQ(view.unwrap(), 8);
    CHECK(Option<int>().as_ref().is_none());

    int values[] = {1, 2, 3};
    core::Slice<int> s(values);
    // The reference points into the array, so writing 20 through it changes values[1]. Index 3
    // equals the length and gives None instead of a panic.
    Option<int&> second = s.get(1);
    second.unwrap() = 20;
    CHECK_EQ(values[1], 20);
    CHECK(second.copied() == Some(20));
    CHECK(s.get(3).is_none() && s.get(3).copied().is_none());
    CHECK(second.map([](int v) { return v + 1; }) == Some(21));
    Option<const int&> read_only = second;
    CHECK(&read_only.unwrap() == &values[1]);
    // References compare by the values they refer to.
    int other = 20;
    // The two ints are different objects that both hold 20, so address comparison would fail here.
    CHECK(second == Option<int&>(other));
    CHECK(second != Option<int&>());
}

TEST_CASE(take_and_replace) {
    Option<int> slot = Some(1);
    Option<int> old = slot.replace(2);
    CHECK(old == Some(1) && slot == Some(2));
    CHECK(slot.take() == Some(2));
    CHECK(slot.is_none());
    CHECK(slot.replace(3).is_none());
    CHECK(slot == Some(3));
}

// Values with their own copy, move and destructor go through them exactly.
TEST_CASE(non_trivial_values) {
    // The counters are static and keep their values between uses. The inner block ends before the
    // last check so that its locals are destroyed by then.
    Tracked::reset();
    {
        Option<Tracked> a = Option<Tracked>(Tracked(1));
        CHECK_EQ(Tracked::live, 1);
        Option<Tracked> b = a;  // copy
        CHECK_EQ(Tracked::live, 2);
        CHECK_EQ(Tracked::copies, 1);
        Option<Tracked> c = core::move(a);  // move leaves a moved-from value
        CHECK_EQ(Tracked::live, 3);
        CHECK(a.is_some());

        // The value 1 moves to out and leaves -1 in c, which stays Some; with a, b, c and out
        // there are now four live objects.
        Tracked out = core::move(c).unwrap();  // an rvalue hands the value out
        CHECK_EQ(out.value, 1);
        CHECK_EQ(c.unwrap().value, -1);

        b = Option<Tracked>();  // assigning None destroys the value
        CHECK_EQ(Tracked::live, 3);
        CHECK(b.is_none());
        b = c;
        CHECK_EQ(Tracked::live, 4);

        // The value in c is destroyed once it has moved to taken, so the count stays at 4: a, b,
        // out and taken.
        Option<Tracked> taken = c.take();
        CHECK(c.is_none());
        CHECK_EQ(Tracked::live, 4);
        (void)taken.replace(Tracked(7));
        CHECK_EQ(taken.unwrap().value, 7);
        CHECK_EQ(Tracked::live, 4);
        // b was assigned from c after c had been moved from, so it holds a copy of the -1.
        CHECK(b.map([](const Tracked& t) { return t.value; }) == Some(-1));
    }
    CHECK_EQ(Tracked::live, 0);
}

TEST_CASE(unwrap_and_expect_panic_at_the_caller) {
    Option<int> none;
    Option<int&> no_ref;

    // Recorded before each call because site_of takes the first match from this line on; a stale
    // value could match an earlier call. The search reads raw text, so a comment between the two
    // lines must not quote the call.
    unsigned from = __LINE__;
    zt::ChildResult r = zt::run_in_child([&] { (void)none.unwrap(); });
    CHECK_PANIC(r, "called `Option::unwrap()` on a `None` value", zt::site_of(__FILE__, from, "none.unwrap("));

    from = __LINE__;
    r = zt::run_in_child([&] { (void)core::move(none).unwrap(); });
    CHECK_PANIC(r, "called `Option::unwrap()` on a `None` value", zt::site_of(__FILE__, from, ".unwrap("));

    from = __LINE__;
    r = zt::run_in_child([&] { (void)none.expect("the config has a port"); });
    CHECK_PANIC(r, "the config has a port", zt::site_of(__FILE__, from, "none.expect("));

    from = __LINE__;
    r = zt::run_in_child([&] { (void)no_ref.unwrap(); });
    CHECK_PANIC(r, "called `Option::unwrap()` on a `None` value", zt::site_of(__FILE__, from, "no_ref.unwrap("));

    from = __LINE__;
    r = zt::run_in_child([&] { (void)no_ref.expect(""); });
    CHECK_PANIC(r, "", zt::site_of(__FILE__, from, "no_ref.expect("));
}
