/*
 * Tests a bounds-checked view of contiguous elements: access, sub-ranges, conversion of bounds,
 * copying, equality, and the panics of failed checks. Successful uses run in the test process, a
 * few of them already during compilation. Panicking ones are table rows that hold a captureless
 * lambda, the expected message and the source text of the call. The lambda runs in a child
 * process, and CHECK_PANIC compares its report with a position found by searching this file for
 * that text, so the wording and order inside a row matter.
 */
#include "core/slice/slice.hpp"

#include "core/slice/index.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Slice;
using core::Some;
using core::usize;
using core::USIZE_MAX;
using core::slice::index::Bound;
using core::slice::index::into_range;
using core::slice::index::into_slice_range;
using core::slice::index::Range;

namespace {

constexpr int DIGITS[] = {0, 1, 2, 3, 4, 5};
constexpr Slice<const int> DIGITS_SLICE(DIGITS);

// Equal when the names are equal whatever their case: == is not byte
// equality, so slices of it must compare element by element.
struct Name {
    char c;
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'A' is 0x41 and becomes 0x61,
    // 'a'. Some other characters coincide as well, such as '@' and '`', so this suits letters
    // only.
    friend bool operator==(Name a, Name b) { return (a.c | 0x20) == (b.c | 0x20); }
};

}  // namespace

// Checked slicing works during constant evaluation.
static_assert(DIGITS_SLICE.slice(1, 4).len() == 3);
static_assert(DIGITS_SLICE.slice_from(4)[1] == 5);
// Excluded(1) starts at 2 and Included(3) ends at 4, so the slice is {2, 3}.
static_assert(DIGITS_SLICE.slice(Bound::Excluded(1), Bound::Included(3))[0] == 2);
static_assert(DIGITS_SLICE.get(6).is_none());
static_assert(DIGITS_SLICE.last().unwrap() == 5);
static_assert(__is_trivially_copyable(Slice<int>));

TEST_CASE(indexing_and_access) {
    int values[] = {10, 20, 30};
    Slice<int> s(values);
    CHECK_EQ(s.len(), usize{3});
    CHECK(!s.is_empty() && Slice<int>().is_empty());
    s[1] = 21;
    CHECK_EQ(values[1], 21);
    CHECK(s.get(2) == core::Option<int&>(values[2]));
    CHECK(s.get(3).is_none());
    // The largest index must be refused as well; a check that computed index + 1 would wrap to 0
    // and accept it.
    CHECK(s.get(USIZE_MAX).is_none());
    CHECK(&s.first().unwrap() == &values[0]);
    CHECK(&s.last().unwrap() == &values[2]);
    CHECK(Slice<int>().first().is_none() && Slice<int>().last().is_none());

    int sum = 0;
    for (int v : s) sum += v;
    // 10 + 21 + 30: the sum includes the write through `s` above.
    CHECK_EQ(sum, 61);

    // A mutable slice converts to a read-only one.
    Slice<const int> view = s;
    CHECK_EQ(view[1], 21);
}

TEST_CASE(sub_slices) {
    Slice<const int> s = DIGITS_SLICE;
    CHECK(s.slice(1, 4) == Slice<const int>(DIGITS + 1, 3));
    // A start equal to the length is valid as long as the end is equal too; the result is empty.
    CHECK(s.slice(6, 6).is_empty());
    CHECK(s.slice(0, 6) == s);
    CHECK(s.slice_from(6).is_empty() && s.slice_from(2).len() == 4);
    CHECK(s.slice_to(0).is_empty() && s.slice_to(6) == s);
    CHECK(s.get(2, 5) == Some(s.slice(2, 5)));
    // A reversed range and one past the end yield None here, whereas slice panics on them.
    CHECK(s.get(4, 2).is_none());
    CHECK(s.get(2, 7).is_none());

    // Each bound kind, against the equivalent start/end form.
    CHECK(s.slice(Bound::Included(2), Bound::Excluded(4)) == s.slice(2, 4));
    // An excluded start and an included end each move up by one, so 2 and 4 become 3 and 5.
    CHECK(s.slice(Bound::Excluded(2), Bound::Included(4)) == s.slice(3, 5));
    CHECK(s.slice(Bound::Unbounded(), Bound::Unbounded()) == s);
    CHECK(s.slice(Bound::Unbounded(), Bound::Included(5)) == s);

    auto [left, right] = s.split_at(2);
    CHECK(left == s.slice_to(2) && right == s.slice_from(2));
    CHECK(s.split_at(0).first.is_empty() && s.split_at(6).second.is_empty());
}

TEST_CASE(into_slice_range_cases) {
    // The length matters only where the end is unbounded, as in the row with length 7, which gives
    // {3, 7}. The last row has the largest bounds that can still move up by one.
    struct Case {
        usize len;
        Bound start, end;
        Range expected;
    };
    const Case cases[] = {
        {10, Bound::Included(2), Bound::Excluded(5), {2, 5}},
        {10, Bound::Excluded(2), Bound::Included(5), {3, 6}},
        {10, Bound::Unbounded(), Bound::Unbounded(), {0, 10}},
        {7, Bound::Included(3), Bound::Unbounded(), {3, 7}},
        // Neither compared with the other nor with the length here.
        {4, Bound::Included(9), Bound::Excluded(2), {9, 2}},
        {4, Bound::Included(USIZE_MAX), Bound::Excluded(USIZE_MAX), {USIZE_MAX, USIZE_MAX}},
        {0, Bound::Excluded(USIZE_MAX - 1), Bound::Included(USIZE_MAX - 1), {USIZE_MAX, USIZE_MAX}},
    };
    for (const Case& c : cases) {
        CHECK(into_slice_range(c.len, c.start, c.end) == c.expected);
        // Both conversions must agree wherever the adjusted bounds fit in usize.
        CHECK(into_range(c.len, c.start, c.end) == Some(c.expected));
    }
    // Moving USIZE_MAX up by one does not fit. This form reports that as None, while
    // into_slice_range panics, as tested further down.
    CHECK(into_range(3, Bound::Excluded(USIZE_MAX), Bound::Unbounded()).is_none());
    CHECK(into_range(3, Bound::Unbounded(), Bound::Included(USIZE_MAX)).is_none());
}

TEST_CASE(copy_from_slice) {
    int dst[4] = {0, 0, 0, 0};
    const int src[4] = {1, 2, 3, 4};
    Slice<int>(dst).copy_from_slice(Slice<const int>(src));
    CHECK(Slice<int>(dst) == Slice<const int>(src));

    // Overlapping ranges of one array, both directions.
    int buf[6] = {1, 2, 3, 4, 5, 6};
    Slice<int> b(buf);
    // The destination starts inside the source, so a plain front-to-back copy would spread the
    // first element and leave {1, 1, 1, 1, 1, 6}.
    b.slice(1, 5).copy_from_slice(b.slice(0, 4));
    const int shifted_right[] = {1, 1, 2, 3, 4, 6};
    CHECK(b == Slice<const int>(shifted_right));
    // Here the source lies ahead, and copying back to front would be the wrong order: it would
    // read elements 3 and 2 after overwriting them and leave {4, 6, 4, 6, 4, 6}.
    b.slice(0, 4).copy_from_slice(b.slice(2, 6));
    const int shifted_left[] = {2, 3, 4, 6, 4, 6};
    CHECK(b == Slice<const int>(shifted_left));

    // Element types with their own assignment.
    Name names[2] = {{'a'}, {'b'}};
    const Name upper[2] = {{'X'}, {'Y'}};
    Slice<Name>(names).copy_from_slice(Slice<const Name>(upper));
    // Compares the field itself, because == on Name would accept 'y' too.
    CHECK_EQ(names[1].c, 'Y');
    Slice<int>().copy_from_slice(Slice<const int>());
}

TEST_CASE(equality) {
    const int a[] = {1, 2, 3}, b[] = {1, 2, 3}, c[] = {1, 2, 4};
    CHECK(Slice<const int>(a) == Slice<const int>(b));
    CHECK(Slice<const int>(a) != Slice<const int>(c));
    CHECK(Slice<const int>(a) != Slice<const int>(a, 2));
    CHECK(Slice<const int>() == Slice<const int>(a, 0));
    // Values equal by == though their bytes differ.
    const double zeros[] = {0.0}, negative_zeros[] = {-0.0};
    // The two zeros differ in their sign bit, so comparing memory would call these slices unequal.
    CHECK(Slice<const double>(zeros) == Slice<const double>(negative_zeros));
    const Name lower[] = {{'a'}, {'b'}}, upper[] = {{'A'}, {'B'}};
    CHECK(Slice<const Name>(lower) == Slice<const Name>(upper));
    // Mutable and read-only views compare.
    int m[] = {1, 2, 3};
    CHECK(Slice<int>(m) == Slice<const int>(a));
}

TEST_CASE(index_entry_point_messages) {
    struct Case {
        unsigned from_line;  // the call is on this line or a later one
        // A plain function pointer, so the lambdas cannot capture anything.
        void (*raise)();
        core::Str message;
        const char* call;
    };
    using namespace core::slice::index;
    // In each row the lambda must stay ahead of the `call` string. The search starts at the row's
    // __LINE__ and takes the first occurrence, and the string literal contains the same text as
    // the call.
    const Case cases[] = {
        {__LINE__, [] { slice_start_index_len_fail(5, 3); }, "range start index 5 out of range for slice of length 3",
         "slice_start_index_len_fail("},
        {__LINE__, [] { slice_end_index_len_fail(7, 3); }, "range end index 7 out of range for slice of length 3",
         "slice_end_index_len_fail("},
        {__LINE__, [] { slice_index_order_fail(4, 2); }, "slice index starts at 4 but ends at 2",
         "slice_index_order_fail("},
        {__LINE__, [] { slice_start_index_overflow_fail(); }, "attempted to index slice from after maximum usize",
         "slice_start_index_overflow_fail("},
        {__LINE__, [] { slice_end_index_overflow_fail(); }, "attempted to index slice up to maximum usize",
         "slice_end_index_overflow_fail("},
        {__LINE__, [] { (void)into_slice_range(3, Bound::Excluded(USIZE_MAX), Bound::Unbounded()); },
         "attempted to index slice from after maximum usize", "into_slice_range("},
        {__LINE__, [] { (void)into_slice_range(3, Bound::Unbounded(), Bound::Included(USIZE_MAX)); },
         "attempted to index slice up to maximum usize", "into_slice_range("},
        {__LINE__, [] { core::slice::copy_len_mismatch_fail(4, 3); },
         "source slice length (3) does not match destination slice length (4)", "copy_len_mismatch_fail("},
    };
    for (const Case& c : cases) {
        // Each panic ends its own child process, so the loop goes on to the next row.
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::site_of(__FILE__, c.from_line, c.call));
    }
}

namespace {

// These live at namespace scope because the captureless lambdas below could not reach locals of
// the test.
int g_values[3] = {10, 20, 30};
Slice<int> g_s(g_values);
// Equal to the length, hence the smallest index out of bounds.
usize g_index = 3;

}  // namespace

// Each checked operation panics with the right entry point, at its caller.
TEST_CASE(checked_operations_panic_at_the_caller) {
    struct Case {
        unsigned from_line;
        void (*raise)();
        core::Str message;
        // An index expression is given up to its ']' and a call up to its '('. For the chained
        // call the text is ").unwrap(", which places the position at unwrap's parenthesis and not
        // at get's.
        const char* site;  // ends at the character g++ records
    };
    // The numbers in the messages are those after conversion: Included(3) as an end is reported as
    // 4, and so is Excluded(3) as a start. The row with USIZE_MAX spells out its 64-bit value.
    const Case cases[] = {
        {__LINE__, [] { (void)g_s[g_index]; }, "index out of bounds: the len is 3 but the index is 3", "g_s[g_index]"},
        {__LINE__, [] { (void)g_s[USIZE_MAX]; },
         "index out of bounds: the len is 3 but the index is 18446744073709551615", "g_s[USIZE_MAX]"},
        {__LINE__, [] { (void)g_s.slice(2, 1); }, "slice index starts at 2 but ends at 1", "g_s.slice("},
        // A reversed range past the end reports the order first.
        {__LINE__, [] { (void)g_s.slice(5, 4); }, "slice index starts at 5 but ends at 4", "g_s.slice("},
        {__LINE__, [] { (void)g_s.slice(1, 4); }, "range end index 4 out of range for slice of length 3", "g_s.slice("},
        {__LINE__, [] { (void)g_s.slice_from(4); }, "range start index 4 out of range for slice of length 3",
         "g_s.slice_from("},
        {__LINE__, [] { (void)g_s.slice_to(4); }, "range end index 4 out of range for slice of length 3",
         "g_s.slice_to("},
        {__LINE__, [] { (void)g_s.slice(Bound::Unbounded(), Bound::Included(3)); },
         "range end index 4 out of range for slice of length 3", "g_s.slice("},
        // A range with only a start checks the start against the length.
        {__LINE__, [] { (void)g_s.slice(Bound::Included(5), Bound::Unbounded()); },
         "range start index 5 out of range for slice of length 3", "g_s.slice("},
        {__LINE__, [] { (void)g_s.slice(Bound::Excluded(3), Bound::Unbounded()); },
         "range start index 4 out of range for slice of length 3", "g_s.slice("},
        {__LINE__, [] { (void)g_s.slice(Bound::Excluded(USIZE_MAX), Bound::Unbounded()); },
         "attempted to index slice from after maximum usize", "g_s.slice("},
        {__LINE__, [] { (void)g_s.split_at(4); }, "range end index 4 out of range for slice of length 3",
         "g_s.split_at("},
        {__LINE__, [] { g_s.copy_from_slice(Slice<const int>(g_values, 2)); },
         "source slice length (2) does not match destination slice length (3)", "g_s.copy_from_slice("},
        {__LINE__, [] { (void)g_s.get(3).unwrap(); }, "called `Option::unwrap()` on a `None` value", ").unwrap("},
    };
    for (const Case& c : cases) {
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::site_of(__FILE__, c.from_line, c.site));
    }
}
