/*
 * Checks the text printed when slicing a string fails, by calling the failure function in a child
 * and searching that child's error output. slice_in_child produces the result and panicked_with
 * judges it, so a case is just a string, a begin, an end and the sentence expected for them.
 */
#include "core/str/slice_error.hpp"

#include <stdio.h>

#include "tests/harness/harness.hpp"

using core::Str;

namespace {

zt::ChildResult slice_in_child(Str s, core::usize begin, core::usize end) {
    return zt::run_in_child([=] { core::str::slice_error_fail(s, begin, end, std::source_location::current()); });
}

// An exit with status 0 fails the check even if the text is there. Only containment is tested, so
// other output around the message does not matter.
bool panicked_with(const zt::ChildResult& r, Str message) {
    return !(r.exited && r.status == 0) && zt::contains(r.err_str(), message);
}

}  // namespace

TEST_CASE(messages_name_the_index_and_the_string) {
    CHECK(panicked_with(slice_in_child("h\xC3\xA9llo", 2, 3),
                        "byte index 2 is not a char boundary; it is inside '\xC3\xA9' (bytes 1..3) of `h\xC3\xA9llo`"));
    CHECK(panicked_with(slice_in_child("h\xC3\xA9llo", 0, 2),
                        "byte index 2 is not a char boundary; it is inside '\xC3\xA9' (bytes 1..3) of `h\xC3\xA9llo`"));
    CHECK(panicked_with(slice_in_child("abc", 1, 9), "byte index 9 is out of bounds of `abc`"));
    // Both indices lie past the length 3; the begin is the one named.
    CHECK(panicked_with(slice_in_child("abc", 7, 9), "byte index 7 is out of bounds of `abc`"));
    CHECK(panicked_with(slice_in_child("abc", 2, 1), "begin <= end (2 <= 1) when slicing `abc`"));
}

TEST_CASE(long_strings_are_cut_at_a_boundary) {
    static char text[300];
    for (char& c : text) c = 'x';
    zt::ChildResult r = slice_in_child(Str(text, 300), 0, 301);
    char want[300];
    // The precision also bounds the read, since text has no terminator. The result is 36 + 256 + 6
    // = 298 characters, which fits want with its final zero.
    int n = snprintf(want, sizeof want, "byte index 301 is out of bounds of `%.256s`[...]", text);
    CHECK(panicked_with(r, Str(want, static_cast<core::usize>(n))));

    // Byte 256 is inside a two-byte character: the cut falls before it.
    text[255] = '\xC3';
    text[256] = '\xA9';
    zt::ChildResult r2 = slice_in_child(Str(text, 300), 0, 256);
    n = snprintf(want, sizeof want, "of `%.255s`[...]", text);
    CHECK(panicked_with(r2, Str(want, static_cast<core::usize>(n))));
    CHECK(panicked_with(r2, "byte index 256 is not a char boundary; it is inside '\xC3\xA9' (bytes 255..257)"));
}

TEST_CASE(index_overflow) {
    zt::ChildResult r = zt::run_in_child([] { core::str::traits::str_index_overflow_fail(); });
    CHECK(panicked_with(r, "attempted to index str up to maximum usize"));
}
