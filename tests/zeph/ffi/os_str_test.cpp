#include "zeph/ffi/os_str.hpp"

#include "alloc/fmt.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"

using alloc::borrow::Cow;
using alloc::string::String;
using alloc::vec::Vec;
using core::Slice;
using core::Str;
using core::u8;
using core::usize;
using zeph::ffi::BoxOsStr;
using zeph::ffi::OsStr;
using zeph::ffi::OsString;

namespace {

using zt_support::bytes_of;
OsStr os(const char* s, usize n) { return OsStr::from_bytes(bytes_of(s, n)); }

}  // namespace

TEST_CASE(conversions_with_strings_move_the_buffer) {
    String s = String::from("name");
    // The address has to be read before the move gives the buffer away; finding it again
    // afterwards shows that no bytes were copied.
    const char* storage = s.as_str().data();
    OsString o = OsString::from(core::move(s));
    CHECK(reinterpret_cast<const char*>(o.as_os_str().as_bytes().data()) == storage);
    CHECK(o == OsStr("name"));

    core::Result<String, OsString> back = o.into_string();
    CHECK(back.is_ok());
    CHECK(back.unwrap_unchecked().as_str().data() == storage);

    // 0xFF never occurs in UTF-8, so into_string must fail here. The error carries the OsString
    // itself, with bytes, address and capacity unchanged, so a failed conversion loses nothing.
    Vec<u8> v = Vec<u8>::from(bytes_of("f\xFFoo", 4));
    const u8* bad_storage = v.as_ptr();
    usize capacity = v.capacity();
    OsString bad = OsString::from_vec(core::move(v));
    core::Result<String, OsString> err = bad.into_string();
    CHECK(err.is_err());
    // Keeps the unchecked unwrap below from running on a success value.
    if (err.is_ok()) return;
    OsString& same = err.unwrap_err_unchecked();
    CHECK(same.as_os_str().as_bytes() == bytes_of("f\xFFoo", 4));
    CHECK(same.as_os_str().as_bytes().data() == bad_storage);
    CHECK_EQ(same.capacity(), capacity);
    Vec<u8> raw = same.into_vec();
    CHECK(raw.as_ptr() == bad_storage);
}

TEST_CASE(pushing_and_writing_append_bytes) {
    OsString o = OsString::new_();
    o.push("a");
    o.push(os("\0\xFF", 2));
    CHECK(core::fmt::write<"{}-{}">(o, 12, U'é').is_ok());
    CHECK(o.write_char(U'!').is_ok());
    // The literal is split because a hex escape takes every hex digit that follows, so \xFF12
    // would be read as one escape. The nine bytes are a, NUL, 0xFF, the three of "12-", two for é
    // and one for the exclamation mark.
    CHECK(o.as_os_str().as_bytes() == bytes_of("a\0\xFF"
                                               "12-\xC3\xA9!",
                                               9));
    CHECK_EQ(o.len(), 9u);
    o.clear();
    CHECK(o.is_empty());
}

TEST_CASE(to_str_and_lossy_text) {
    CHECK(OsStr("plain").to_str() == core::Option<Str>(Str("plain")));
    CHECK(os("a\xFF", 2).to_str().is_none());
    CHECK(OsStr().to_str() == core::Option<Str>(Str("")));

    OsStr valid("fine");
    Cow<Str> a = valid.to_string_lossy();
    CHECK(a.is_borrowed() && a.as_str().data() == reinterpret_cast<const char*>(valid.as_bytes().data()));
    // F0 90 80 is a four-byte character cut short and becomes one U+FFFD as a unit, not three. The
    // stray 80 after z gets its own.
    Cow<Str> b = os("a\xF0\x90\x80z\x80", 6).to_string_lossy();
    CHECK(b.is_owned());
    CHECK(b == Str("a\xEF\xBF\xBDz\xEF\xBF\xBD"));
}

TEST_CASE(display_pads_only_the_text_after_the_last_bad_sequence) {
    OsStr tail_padded = os("f\xFFoo", 4);
    // Width is measured on the tail "oo" alone: 10 - 2 gives 8 fill characters, and the text
    // before it does not count.
    CHECK_EQ(zt::render<"[{:10}]">(tail_padded), "[f\xEF\xBF\xBDoo        ]");
    CHECK_EQ(zt::render<"[{:*<10}]">(tail_padded), "[f\xEF\xBF\xBDoo********]");
    // Right alignment puts the 5 - 2 = 3 spaces between the replacement character and the tail,
    // not at the front.
    CHECK_EQ(zt::render<"[{:>5}]">(tail_padded), "[f\xEF\xBF\xBD   oo]");
    CHECK_EQ(zt::render<"[{:5}]">(OsStr("foo")), "[foo  ]");
    CHECK_EQ(zt::render<"[{:^7}]">(OsStr("foo")), "[  foo  ]");
    CHECK_EQ(zt::render<"[{:.2}]">(OsStr("foo")), "[fo]");
    CHECK_EQ(zt::render<"[{:>3}]">(OsStr()), "[   ]");
    // Ending in a bad sequence: nothing is padded.
    CHECK_EQ(zt::render<"[{:8}]">(os("foo\xFF", 4)), "[foo\xEF\xBF\xBD]");
    CHECK_EQ(zt::render<"{}">(os("\xFF\xFE", 2)), "\xEF\xBF\xBD\xEF\xBF\xBD");
    CHECK_EQ(zt::render<"[{:4}]">(OsString::from(OsStr("ab"))), "[ab  ]");
}

TEST_CASE(debug_is_the_lossy_debug_form) {
    struct Case {
        const char* bytes;
        // Needed because one row starts with NUL.
        usize len;
        const char* debug;
    };
    // Debug keeps valid é readable but writes the incomplete lead byte C3 as an escape, where
    // Display would substitute U+FFFD.
    const Case cases[] = {
        {"a\n\xFF", 3, "\"a\\n\\xFF\""},
        {"'\"\\", 3, "\"\\'\\\"\\\\\""},
        {"\0\t", 2, "\"\\0\\t\""},
        {"h\xC3\xA9\xC3", 4, "\"h\xC3\xA9\\xC3\""},
        {"", 0, "\"\""},
    };
    for (const Case& c : cases) {
        CHECK_EQ(zt::render<"{:?}">(os(c.bytes, c.len)), c.debug);
        CHECK_EQ(zt::render<"{:?}">(OsString::from(os(c.bytes, c.len))), c.debug);
    }
    CHECK_EQ(zt::render<"{:?}">(BoxOsStr::from(os("x\xFF", 2))), "\"x\\xFF\"");
}

TEST_CASE(ascii_case_copies_change_letters_only) {
    // C3 80 is À, which has a lowercase form outside ASCII; it must stay as it is, like the
    // invalid FF.
    OsStr mixed = os("MiXed \xC3\x80\xFF-Z_a", 13);
    OsString lower = mixed.to_ascii_lowercase();
    OsString upper = mixed.to_ascii_uppercase();
    CHECK(lower.as_os_str().as_bytes() == bytes_of("mixed \xC3\x80\xFF-z_a", 13));
    CHECK(upper.as_os_str().as_bytes() == bytes_of("MIXED \xC3\x80\xFF-Z_A", 13));
    CHECK(mixed.as_bytes() == bytes_of("MiXed \xC3\x80\xFF-Z_a", 13));  // the view is untouched
    CHECK(mixed.eq_ignore_ascii_case(lower));
    CHECK(!mixed.eq_ignore_ascii_case(OsStr("mixed")));
    // These two differ only in bit 0x20, just as A and a do, but are not letters. A comparison
    // that merely ignored that bit would wrongly call them equal.
    CHECK(!OsStr("@").eq_ignore_ascii_case(OsStr("`")));
    CHECK(OsStr("PATH").is_ascii() && !mixed.is_ascii());

    OsString in_place = OsString::from(OsStr("Key=Value"));
    in_place.make_ascii_uppercase();
    CHECK(in_place == OsStr("KEY=VALUE"));
    in_place.make_ascii_lowercase();
    CHECK(in_place == OsStr("key=value"));
}

TEST_CASE(owned_copies_and_boxes) {
    OsStr view("some/path");
    OsString copy = view.to_os_string();
    CHECK(copy == view);
    CHECK(copy.as_os_str().as_bytes().data() != view.as_bytes().data());
    CHECK(view.to_owned() == copy);
    CHECK(copy.clone() == copy);

    OsString target = OsString::with_capacity(64);
    target.push("old contents");
    const u8* storage = target.as_os_str().as_bytes().data();
    OsStr("new").clone_into(target);
    CHECK(target == OsStr("new"));
    CHECK(target.as_os_str().as_bytes().data() == storage);  // the buffer is reused

    OsString roomy = OsString::with_capacity(32);
    roomy.push("boxed");
    BoxOsStr boxed = roomy.into_boxed_os_str();
    CHECK(boxed.as_os_str() == OsStr("boxed"));
    OsString again = boxed.into_os_string();
    CHECK(again == OsStr("boxed"));
    CHECK_EQ(again.capacity(), 5u);  // shrunk to fit

    BoxOsStr empty;
    CHECK(empty.as_os_str().is_empty());
    CHECK(zeph::sys::unix_::os_str::Slice::empty_box().as_slice().is_empty());
    CHECK(BoxOsStr::from(view).as_os_str() == view);
}

TEST_CASE(platform_types_convert_freely) {
    OsString o = OsString::from(OsStr("abc"));
    const u8* storage = o.as_os_str().as_bytes().data();
    zeph::sys::unix_::os_str::Buf buf = o.into_inner();
    CHECK(buf.as_inner().as_ptr() == storage);
    OsString back = OsString::from_inner(core::move(buf));
    CHECK(back.as_os_str().as_inner().as_inner().data() == storage);
    CHECK(alloc::fmt::format<"{}">(back.as_inner()) == Str("abc"));
}
