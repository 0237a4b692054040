/*
 * Checks the string types that hold UTF-8 extended with lone surrogates. Buffers are built from
 * text, code points or 16-bit units, then compared as raw bytes, as Debug or Display output, or
 * after conversion to ordinary strings. Two rules run through the cases: a lead surrogate directly
 * followed by a trail becomes one character, and slices may only cut between code points. Slices
 * that break this rule run in a child process, where the panic message and its place are checked.
 */
#include "zeph/sys_common/wtf8.hpp"

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/core/panicking_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"

using alloc::borrow::Cow;
using alloc::string::String;
using core::Slice;
using core::Str;
using core::u16;
using core::u32;
using core::u8;
using core::usize;
using zeph::sys_common::wtf8::CodePoint;
using zeph::sys_common::wtf8::Wtf8;
using zeph::sys_common::wtf8::Wtf8Buf;

namespace {

using zt_support::bytes_of;
// Accepts surrogates as well as characters; the value must not exceed 0x10FFFF, since nothing is
// checked here.
CodePoint cp(u32 value) { return CodePoint::from_u32_unchecked(value); }

// Text with a lone surrogate between two stretches.
Wtf8Buf with_surrogate(Str before, u32 surrogate, Str after) {
    // `before` is a Str and cannot end in a lead surrogate, so the push has nothing to join with
    // and the surrogate stays alone.
    Wtf8Buf w = Wtf8Buf::from_str(before);
    w.push(cp(surrogate));
    w.push_str(after);
    return w;
}

}  // namespace

TEST_CASE(code_points_take_the_utf8_layout) {
    struct Case {
        u32 value;
        const char* bytes;
        usize len;
    };
    // Surrogates take the ordinary three-byte form: 0xD800 splits into the bits 1101, 100000 and
    // 000000, which gives ED A0 80.
    const Case cases[] = {
        {0x61, "a", 1},
        {0xE9, "\xC3\xA9", 2},
        {0xD800, "\xED\xA0\x80", 3},
        {0xDFFF, "\xED\xBF\xBF", 3},
        {0xFFFD, "\xEF\xBF\xBD", 3},
        {0x1F600, "\xF0\x9F\x98\x80", 4},
    };
    for (const Case& c : cases) {
        Wtf8Buf w;
        w.push_code_point_unchecked(cp(c.value));
        CHECK(w.as_slice().as_bytes() == bytes_of(c.bytes, c.len));
    }
    CHECK(CodePoint::from_u32(0x110000).is_none());
    CHECK(cp(0xD800).to_char().is_none());
    CHECK_EQ(cp(0xD800).to_char_lossy(), U'\uFFFD');
    CHECK_EQ(zt::render<"{:?}">(cp(0xD800)), "U+D800");
    CHECK_EQ(zt::render<"{:?}">(cp(0x61)), "U+0061");
    CHECK_EQ(zt::render<"{:?}">(cp(0x1F600)), "U+1F600");
}

TEST_CASE(surrogate_pairs_are_joined) {
    // push joins a trail after a lead; the unchecked push does not.
    Wtf8Buf joined;
    joined.push(cp(0xD83D));
    joined.push(cp(0xDE00));
    // The pair stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes instead of two
    // times three.
    CHECK(joined.as_slice().as_bytes() == bytes_of("\xF0\x9F\x98\x80", 4));
    Wtf8Buf apart;
    apart.push_code_point_unchecked(cp(0xD83D));
    apart.push_code_point_unchecked(cp(0xDE00));
    CHECK_EQ(apart.len(), 6u);
    // Two leads, or a trail first, stay apart.
    Wtf8Buf leads;
    leads.push(cp(0xD800));
    leads.push(cp(0xD800));
    CHECK_EQ(leads.len(), 6u);

    Wtf8Buf head = with_surrogate("a", 0xD83D, "");
    Wtf8Buf tail = with_surrogate("", 0xDE00, "b");
    head.push_wtf8(tail.as_slice());
    // The join also works across the seam of two buffers: 1 + 4 + 1 = 6 bytes. The literal is
    // split because `b` is a hex digit and would otherwise extend the \x80 escape.
    CHECK(head.as_slice().as_bytes() == bytes_of("a\xF0\x9F\x98\x80"
                                                 "b",
                                                 6));
    Wtf8Buf plain = Wtf8Buf::from_str("x");
    plain.push_wtf8(tail.as_slice());
    // With no lead before it the trail is copied as it is: 1 + 3 + 1 = 5 bytes.
    CHECK_EQ(plain.len(), 5u);
}

TEST_CASE(from_wide_keeps_unpaired_surrogates) {
    // 0xD83D and 0xDE00 pair up. 0xDC00 then follows a finished pair, 0xD800 is followed by a
    // letter and 0xDBFF ends the input, so these three stay alone.
    const u16 units[] = {0x61, 0xD83D, 0xDE00, 0xDC00, 0xD800, 0x62, 0xDBFF};
    Wtf8Buf w = Wtf8Buf::from_wide(Slice<const u16>(units));
    CHECK_EQ(zt::render<"{:?}">(w), "\"a\xF0\x9F\x98\x80\\u{dc00}\\u{d800}b\\u{dbff}\"");
}

TEST_CASE(debug_escapes_characters_and_surrogates) {
    struct Case {
        Str before;
        u32 surrogate;  // 0: none
        Str after;
        const char* debug;
    };
    // Printable characters such as \xC3\xA9 are shown as they are, while the combining accent
    // U+0301 and the control character U+007F are escaped.
    const Case cases[] = {
        {"", 0, "", "\"\""},
        {"plain", 0, "", "\"plain\""},
        {"a\"b'\n", 0xD800, "\xC3\xA9", "\"a\\\"b\\'\\n\\u{d800}\xC3\xA9\""},
        {"", 0xDFFF, "", "\"\\u{dfff}\""},
        {"e\xCC\x81\t", 0xDC00, "\x7F", "\"e\\u{301}\\t\\u{dc00}\\u{7f}\""},
    };
    for (const Case& c : cases) {
        Wtf8Buf w = c.surrogate != 0 ? with_surrogate(c.before, c.surrogate, c.after) : Wtf8Buf::from_str(c.before);
        CHECK_EQ(zt::render<"{:?}">(w.as_slice()), c.debug);
    }
    // Debug ignores width.
    CHECK_EQ(zt::render<"{:>9?}">(Wtf8::from_str("ab")), "\"ab\"");
}

TEST_CASE(display_replaces_surrogates_and_pads_only_whole_text) {
    CHECK_EQ(zt::render<"[{:>6}]">(Wtf8::from_str("abc")), "[   abc]");
    CHECK_EQ(zt::render<"[{:.2}]">(Wtf8::from_str("abc")), "[ab]");
    Wtf8Buf w = with_surrogate("a", 0xD800, "bc");
    CHECK_EQ(zt::render<"[{}]">(w),
             "[a\xEF\xBF\xBD"
             "bc]");
    // The text shows as four characters, yet a width of 10 adds no padding once a surrogate is
    // present.
    CHECK_EQ(zt::render<"[{:>10}]">(w.as_slice()),
             "[a\xEF\xBF\xBD"
             "bc]");
    Wtf8Buf two = with_surrogate("", 0xDBFF, "x");
    // The `x` keeps this trail from the lead at the start, so each gets its own replacement
    // character.
    two.push(cp(0xDFFF));
    CHECK_EQ(zt::render<"{}">(two), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST_CASE(strings_out_of_wtf8) {
    Wtf8Buf valid = Wtf8Buf::from_str("ok");
    CHECK(valid.as_slice().as_str() == core::Option<Str>(Str("ok")));
    core::Result<String, Wtf8Buf> s = valid.into_string();
    CHECK(s.is_ok() && s.unwrap_unchecked() == Str("ok"));

    Wtf8Buf bad = with_surrogate("a", 0xD800, "b");
    CHECK(bad.as_slice().as_str().is_none());
    Cow<Str> lossy = bad.as_slice().to_string_lossy();
    CHECK(lossy.is_owned() && lossy == Str("a\xEF\xBF\xBD"
                                           "b"));
    // Nothing needs replacing, so the text is borrowed instead of allocated anew.
    CHECK(Wtf8::from_str("fine").to_string_lossy().is_borrowed());
    // A failed conversion hands the buffer back unchanged in the error, so the caller loses
    // nothing.
    core::Result<String, Wtf8Buf> back = bad.into_string();
    CHECK(back.is_err());
    // unwrap_err_unchecked requires an error, so an ok result must leave before it.
    if (back.is_ok()) return;
    Wtf8Buf& same = back.unwrap_err_unchecked();
    CHECK_EQ(same.len(), 5u);
    CHECK(same.into_string_lossy() == Str("a\xEF\xBF\xBD"
                                          "b"));
    // ED followed by 80..9F is an ordinary character, not a surrogate.
    CHECK(Wtf8::from_str("\xED\x9F\xBF").as_str().is_some());
}

TEST_CASE(slicing_on_code_point_boundaries) {
    // The boundaries are therefore 0, 1, 4, 5 and 6, where 6 is the length and a valid end.
    Wtf8Buf w = with_surrogate("a", 0xD800, "bc");  // a, 3 bytes, b, c
    Wtf8 s = w.as_slice();
    CHECK(s.slice(0, 1) == Wtf8::from_str("a"));
    CHECK_EQ(s.slice(1, 4).len(), 3u);
    CHECK(s.slice_from(4) == Wtf8::from_str("bc"));
    CHECK(s.slice_to(6) == s);
    CHECK(s.slice(6, 6).is_empty());
    // Offset 2 falls inside the surrogate's three bytes and 7 lies past the end.
    CHECK(!s.is_code_point_boundary(2) && !s.is_code_point_boundary(7));
}

TEST_CASE(slicing_off_a_boundary_panics) {
    struct Case {
        usize begin, end;
        Str message;
    };
    // Here the boundaries are 0, 1, 4 and 5. The message names both indices even if only one is
    // wrong, as in 1 and 2. In the last case both are boundaries, but their order is reversed,
    // which has its own assertion.
    const Case cases[] = {
        {1, 2, "index 1 and/or 2 in `\"a\\u{d800}b\"` do not lie on character boundary"},
        {3, 5, "index 3 and/or 5 in `\"a\\u{d800}b\"` do not lie on character boundary"},
        {0, 9, "index 0 and/or 9 in `\"a\\u{d800}b\"` do not lie on character boundary"},
        {4, 1, "assertion failed: begin <= end"},
    };
    for (const Case& c : cases) {
        // Passed to site_of with the text `.slice(` to name the expected panic location, so it
        // must stay above that call.
        const unsigned from = __LINE__;
        zt::ChildResult r = zt::run_in_child([&] {
            Wtf8Buf w = with_surrogate("a", 0xD800, "b");
            (void)w.as_slice().slice(c.begin, c.end);
        });
        CHECK_PANIC(r, c.message, zt::site_of(__FILE__, from, ".slice("));
    }
}
