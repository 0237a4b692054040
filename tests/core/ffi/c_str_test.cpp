/*
 * Checks how CStr views are built, from byte slices whose length is given and from nul-terminated
 * pointers, and then how they are measured, compared, sliced and printed. Most tests walk a table
 * that pairs an input with its expected result. Errors are compared both as values and as text
 * made by zt::render, whose result is checked at once because the next call of the same
 * instantiation overwrites it. Out-of-range slicing is run through a child process, so that the
 * panic can be examined from here.
 */
#include "core/ffi/c_str.hpp"

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"

using core::Slice;
using core::Str;
using core::u8;
using core::usize;
using core::ffi::CStr;
using core::ffi::FromBytesUntilNulError;
using core::ffi::FromBytesWithNulError;
using core::ffi::c_str::FromBytesWithNulErrorKind;

namespace {

using zt_support::bytes_of;
using zt_support::str_of;
// 40 bytes: long enough for the vector path of the nul search.
constexpr char LONG[] = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

}  // namespace

TEST_CASE(from_bytes_with_nul_accepts_only_a_final_nul) {
    char long_ok[41], long_interior[41];
    __builtin_memcpy(long_ok, LONG, 40);
    long_ok[40] = '\0';
    __builtin_memcpy(long_interior, long_ok, 41);
    // Index 33 held 'x'. The final nul at 40 stays, so this input is well terminated and can only
    // be rejected for the earlier nul.
    long_interior[33] = '\0';

    struct Case {
        const char* bytes;
        usize len;
        int interior;  // -2: accepted, -1: not nul terminated, else the position
        const char* display;
    };
    // Lengths are explicit because the literals hold nuls of their own and carry a hidden
    // terminator: "ab" with length 2 leaves that terminator outside the slice. "ab\0c" has an
    // interior nul and no final one, and the interior nul is what gets reported. In "a\0\0" the
    // first nul, at 1, decides, although the last byte is also nul.
    const Case cases[] = {
        {"\0", 1, -2, ""},
        {"abc\0", 4, -2, ""},
        {long_ok, 41, -2, ""},
        {"a\0\0", 3, 1, "data provided contains an interior nul byte at byte pos 1"},
        {"\0a\0", 3, 0, "data provided contains an interior nul byte at byte pos 0"},
        {"ab\0c", 4, 2, "data provided contains an interior nul byte at byte pos 2"},
        {long_interior, 41, 33, "data provided contains an interior nul byte at byte pos 33"},
        {"ab", 2, -1, "data provided is not nul terminated"},
        {"", 0, -1, "data provided is not nul terminated"},
        {LONG, 40, -1, "data provided is not nul terminated"},
    };
    for (const Case& c : cases) {
        core::Result<CStr, FromBytesWithNulError> r = CStr::from_bytes_with_nul(bytes_of(c.bytes, c.len));
        if (c.interior == -2) {
            CHECK(r.is_ok());
            // unwrap_unchecked needs an ok result, so this guard stands apart from the CHECK above
            // it.
            if (r.is_err()) continue;
            CStr s = r.unwrap_unchecked();
            // The view must point at the caller's bytes, not at a copy.
            CHECK(s.as_ptr() == c.bytes);
            CHECK_EQ(s.to_bytes_with_nul().len(), c.len);
            CHECK_EQ(str_of(s.to_bytes()), Str(c.bytes, c.len - 1));
            continue;
        }
        CHECK(r.is_err());
        if (r.is_ok()) continue;
        FromBytesWithNulError e = r.unwrap_err_unchecked();
        // Accepted cases have already left the loop, so a negative value here can only be -1, and
        // the cast sees only real positions.
        FromBytesWithNulErrorKind want = c.interior >= 0
                                             ? FromBytesWithNulErrorKind::InteriorNul(static_cast<usize>(c.interior))
                                             : FromBytesWithNulErrorKind::NotNulTerminated();
        CHECK(e.kind() == want);
        CHECK_EQ(zt::render<"{}">(e), c.display);
        // The description leaves out the position that the displayed message appends.
        CHECK_EQ(e.description(), c.interior >= 0 ? Str("data provided contains an interior nul byte")
                                                  : Str("data provided is not nul terminated"));
    }
}

TEST_CASE(from_bytes_with_nul_error_forms) {
    FromBytesWithNulError interior(FromBytesWithNulErrorKind::InteriorNul(1));
    FromBytesWithNulError unterminated(FromBytesWithNulErrorKind::NotNulTerminated());
    CHECK_EQ(zt::render<"{:?}">(interior), "FromBytesWithNulError { kind: InteriorNul(1) }");
    CHECK_EQ(zt::render<"{:?}">(unterminated), "FromBytesWithNulError { kind: NotNulTerminated }");
    // The message, position included, is padded as one piece.
    CHECK_EQ(zt::render<"[{:>60}]">(interior), "[   data provided contains an interior nul byte at byte pos 1]");
    // The message has 35 characters, so width 39 leaves 4 to fill, two on each side.
    CHECK_EQ(zt::render<"[{:-^39}]">(unterminated), "[--data provided is not nul terminated--]");
}

TEST_CASE(from_bytes_until_nul_stops_at_the_first_nul) {
    const char* input = "a\0b\0";
    core::Result<CStr, FromBytesUntilNulError> r = CStr::from_bytes_until_nul(bytes_of(input, 4));
    CHECK(r.is_ok());
    CHECK(r.unwrap_unchecked().as_ptr() == input);
    // The nul at index 1 ends the string, giving "a" plus its terminator; the later "b\0" is
    // ignored.
    CHECK_EQ(r.unwrap_unchecked().to_bytes_with_nul().len(), 2u);
    CHECK_EQ(str_of(r.unwrap_unchecked().to_bytes()), "a");

    r = CStr::from_bytes_until_nul(bytes_of("\0", 1));
    CHECK(r.is_ok() && r.unwrap_unchecked().is_empty());

    char long_bytes[40];
    __builtin_memcpy(long_bytes, LONG, 40);
    long_bytes[20] = '\0';
    r = CStr::from_bytes_until_nul(bytes_of(long_bytes, 40));
    CHECK(r.is_ok() && r.unwrap_unchecked().count_bytes() == 20);

    // Each length stops just before the literal's own terminator. A search that read one byte too
    // far would find that nul and succeed.
    for (Slice<const u8> none : {bytes_of("abc", 3), bytes_of("", 0), bytes_of(LONG, 40)}) {
        r = CStr::from_bytes_until_nul(none);
        CHECK(r.is_err());
    }
    FromBytesUntilNulError e;
    CHECK_EQ(zt::render<"{}">(e), "data provided does not contain a nul");
    CHECK_EQ(zt::render<"{:>38}">(e), "  data provided does not contain a nul");
    CHECK_EQ(zt::render<"{:?}">(e), "FromBytesUntilNulError(())");
}

TEST_CASE(views_and_their_lengths) {
    // A default CStr points at a real nul byte rather than at null, so as_ptr can be dereferenced
    // below.
    CStr empty;
    CHECK(empty.is_empty());
    CHECK_EQ(empty.count_bytes(), 0u);
    CHECK_EQ(empty.to_bytes_with_nul().len(), 1u);
    CHECK_EQ(*empty.as_ptr(), '\0');

    const char* text = "hello";
    CStr s = CStr::from_ptr(text);
    CHECK(s.as_ptr() == text);
    CHECK_EQ(s.count_bytes(), 5u);
    CHECK_EQ(s.to_bytes_with_nul().len(), 6u);
    CHECK_EQ(s.to_bytes_with_nul().get_unchecked(5), 0);
    // The unchecked constructor is given exactly one nul, in last place. The two views come from
    // different literals, so equality has to rest on content.
    CHECK(s == CStr::from_bytes_with_nul_unchecked(bytes_of("hello\0", 6)));
}

TEST_CASE(to_str_validates_the_content) {
    core::Result<Str, core::str::Utf8Error> ok = CStr::from_ptr("h\xC3\xA9").to_str();
    CHECK(ok.is_ok() && ok.unwrap_unchecked() == Str("h\xC3\xA9"));
    core::Result<Str, core::str::Utf8Error> bad = CStr::from_ptr("ab\xFF").to_str();
    // "ab" is valid, so the error starts at offset 2; 0xFF can never begin a UTF-8 sequence, so
    // the bad part is one byte long.
    CHECK(bad.is_err() && bad.unwrap_err_unchecked() == core::str::Utf8Error(2, u8{1}));
}

TEST_CASE(equality_and_ordering_compare_content_bytes) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // A prefix sorts before the longer string. The last two rows need unsigned bytes: 0x80 is 128
    // against 127, but would be -128 as a signed char and reverse the order.
    const Case cases[] = {
        {"", "", 0},        {"", "a", -1},     {"a", "b", -1},   {"ab", "abc", -1},
        {"abc", "abd", -1}, {"abc", "abc", 0}, {"\xFF", "a", 1}, {"a\x80", "a\x7F", 1},
    };
    for (const Case& c : cases) {
        CStr a = CStr::from_ptr(c.a), b = CStr::from_ptr(c.b);
        CHECK_EQ(a == b, c.order == 0);
        CHECK_EQ(a < b, c.order < 0);
        CHECK_EQ(a > b, c.order > 0);
        CHECK_EQ(a <= b, c.order <= 0);
        CHECK_EQ(a >= b, c.order >= 0);
        CHECK_EQ((b < a), (c.order > 0));
    }
}

TEST_CASE(slice_from_gives_the_tail_up_to_the_nul) {
    CStr s = CStr::from_ptr("abc");
    CHECK(s.slice_from(0) == s);
    CHECK(s.slice_from(2) == CStr::from_ptr("c"));
    // Index 3 is the terminator itself, the last start allowed, and gives an empty string that
    // still points into the original.
    CStr at_nul = s.slice_from(3);
    CHECK(at_nul.is_empty());
    CHECK(at_nul.as_ptr() == s.as_ptr() + 3);
}

TEST_CASE(slice_from_past_the_nul_panics) {
    struct Case {
        usize start;
        Str message;
    };
    // The reported length counts the nul: "abc" has len 4, so 4 is the first start refused.
    const Case cases[] = {
        {4, "index out of bounds: the len is 4 but the index is 4"},
        {9, "index out of bounds: the len is 4 but the index is 9"},
    };
    for (const Case& c : cases) {
        // The same call text occurs in the test above, so the line is passed along with it to tell
        // the sites apart. Keep this directly before the call.
        const unsigned from = __LINE__;
        zt::ChildResult r = zt::run_in_child([&] { (void)CStr::from_ptr("abc").slice_from(c.start); });
        CHECK_PANIC(r, c.message, zt::site_of(__FILE__, from, ".slice_from("));
    }
}

TEST_CASE(debug_escapes_each_byte) {
    struct Case {
        const char* bytes;
        const char* debug;
    };
    // Output is per byte, not per character: the two bytes of a UTF-8 é become \xc3\xa9. Both
    // quote kinds and the backslash are escaped, while space and ~ stay as they are.
    const Case cases[] = {
        {"", "\"\""},
        {"a\n\xFF", "\"a\\n\\xff\""},
        {"q\"'\\\t\r", "\"q\\\"\\'\\\\\\t\\r\""},
        {"\x01\x7F\x80 ~", "\"\\x01\\x7f\\x80 ~\""},
        {"h\xC3\xA9", "\"h\\xc3\\xa9\""},
    };
    for (const Case& c : cases) CHECK_EQ(zt::render<"{:?}">(CStr::from_ptr(c.bytes)), c.debug);
    // Width and fill do not apply.
    CHECK_EQ(zt::render<"{:>8?}">(CStr::from_ptr("ab")), "\"ab\"");
}

TEST_CASE(debug_of_the_error_kind) {
    CHECK_EQ(zt::render<"{:?}">(FromBytesWithNulErrorKind::InteriorNul(7)), "InteriorNul(7)");
    CHECK_EQ(zt::render<"{:?}">(FromBytesWithNulErrorKind::NotNulTerminated()), "NotNulTerminated");
}
