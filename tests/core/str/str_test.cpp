/*
 * Exercises a view of UTF-8 text: boundary queries, checked slicing, equality and the panics of
 * bad slices. The sample has 6 bytes, and index 2 is the one position inside it that cannot start
 * or end a slice. Plain facts are settled at compile time, the rest at run time, and the failing
 * slices run in a child so that their message and source position can be compared.
 */
#include "core/str/str.hpp"

#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Str;
using core::usize;

// "héllo": h, then é in bytes 1..3, then llo.
static_assert(Str("héllo").len() == 6);
static_assert(Str("héllo").slice(0, 1) == "h");
static_assert(Str("héllo").slice_from(3) == "llo");
static_assert(Str("héllo").get(0, 2).is_none());
static_assert(Str::from_c_str("abc") == "abc");

TEST_CASE(char_boundaries) {
    const Str s = "héllo";
    // Covers indices 0 to 8 of a 6-byte string. Index 6, the end, is a boundary, while 7 and 8 are
    // past it and give false instead of failing.
    const bool expected[] = {true, true, false, true, true, true, true, false, false};
    for (usize i = 0; i < sizeof expected; ++i) CHECK_EQ(s.is_char_boundary(i), expected[i]);
    CHECK(Str().is_char_boundary(0));
    CHECK(!Str().is_char_boundary(1));
}

TEST_CASE(checked_slicing) {
    const Str s = "héllo";
    CHECK_EQ(s.slice(1, 3), "é");
    CHECK_EQ(s.slice(0, 6), s);
    // An empty range at the very end is valid.
    CHECK(s.slice(6, 6).is_empty());
    CHECK_EQ(s.slice_from(1), "éllo");
    CHECK_EQ(s.slice_to(3), "hé");
    CHECK(s.get(1, 3) == core::Some(Str("é")));
    CHECK(s.get(3, 1).is_none());
    CHECK(s.get(0, 7).is_none());
    CHECK(s.get(2, 3).is_none());

    const core::Slice<const core::u8> bytes = s.as_bytes();
    CHECK_EQ(bytes.len(), usize{6});
    CHECK_EQ(bytes[1], 0xC3);
    // The byte view shares the string's storage.
    CHECK(bytes.data() == s.bytes());
}

TEST_CASE(equality) {
    CHECK(Str("abc") == Str("abc"));
    CHECK(Str("abc") != Str("abd"));
    CHECK(Str("abc") != Str("ab"));
    CHECK(Str() == Str(""));
    // Long texts take the other comparison path.
    char long_a[40], long_b[40];
    for (int i = 0; i < 40; ++i) long_a[i] = long_b[i] = static_cast<char>('a' + i % 26);
    CHECK(Str(long_a, 40) == Str(long_b, 40));
    // The difference is in the last byte, so a comparison that stops short of the full 40 bytes
    // would miss it.
    long_b[39] = '!';
    CHECK(Str(long_a, 40) != Str(long_b, 40));
}

namespace {

// At namespace scope because the lambdas below become plain function pointers and so cannot
// capture a local.
const Str g_text = "héllo";

}  // namespace

// Each slicing form hands the range it was asked for to the failure, at the
// caller's position.
TEST_CASE(bad_slices_panic_at_the_caller) {
    struct Case {
        unsigned from_line;  // the call is on this line or a later one
        void (*raise)();
        Str message;
        const char* call;
    };
    const Case cases[] = {
        {__LINE__, [] { (void)g_text.slice(0, 7); }, "byte index 7 is out of bounds of `héllo`", "g_text.slice("},
        {__LINE__, [] { (void)g_text.slice(4, 3); }, "begin <= end (4 <= 3) when slicing `héllo`", "g_text.slice("},
        {__LINE__, [] { (void)g_text.slice(2, 3); },
         "byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3) of `héllo`", "g_text.slice("},
        {__LINE__, [] { (void)g_text.slice_from(2); },
         "byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3) of `héllo`", "g_text.slice_from("},
        {__LINE__, [] { (void)g_text.slice_from(9); }, "byte index 9 is out of bounds of `héllo`",
         "g_text.slice_from("},
        {__LINE__, [] { (void)g_text.slice_to(2); },
         "byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3) of `héllo`", "g_text.slice_to("},
    };
    for (const Case& c : cases) {
        CHECK_PANIC(zt::run_in_child(c.raise), c.message, zt::site_of(__FILE__, c.from_line, c.call));
    }
}
