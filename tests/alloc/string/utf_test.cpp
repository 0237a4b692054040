/*
 * Checks the conversions from UTF-8 and UTF-16 bytes into String, in their strict and lossy forms.
 * The strict ones return a Result whose error is examined in place, and for UTF-8 the vector is
 * recovered from it. The lossy UTF-8 one returns a Cow, so the tests also look at whether it
 * borrowed or had to build new text. Expected results are spelled as raw UTF-8 bytes, where EF BF
 * BD is the replacement character U+FFFD.
 */
#include "alloc/string/utf.hpp"

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"

using alloc::borrow::Cow;
using alloc::string::FromUtf16Error;
using alloc::string::FromUtf8Error;
using alloc::string::String;
using alloc::vec::Vec;
using core::Slice;
using core::Str;
using core::u16;
using core::u8;
using core::usize;

namespace {

using zt_support::bytes_of;

}  // namespace

TEST_CASE(from_utf8_takes_the_vector_or_gives_it_back) {
    Vec<u8> good = Vec<u8>::from(Str("h\xC3\xA9llo"));
    const u8* storage = good.as_ptr();
    core::Result<String, FromUtf8Error> ok = alloc::string::from_utf8(core::move(good));
    CHECK(ok.is_ok());
    CHECK(ok.unwrap_unchecked() == Str("h\xC3\xA9llo"));
    CHECK(ok.unwrap_unchecked().as_bytes().data() == storage);  // no copy

    // The split keeps the final `a`, a hex digit, out of the \\x80 escape. F0 90 80 begins a
    // four-byte sequence that `a` can't continue, so the error starts at index 1 and spans 3
    // bytes.
    Vec<u8> bad =
        Vec<u8>::from(bytes_of("a\xF0\x90\x80"
                               "a",
                               5));
    const u8* bad_storage = bad.as_ptr();
    core::Result<String, FromUtf8Error> err = alloc::string::from_utf8(core::move(bad));
    CHECK(err.is_err());
    FromUtf8Error& e = err.unwrap_err_unchecked();
    CHECK(e.utf8_error() == core::str::Utf8Error(1, u8{3}));
    CHECK_EQ(e.as_bytes().len(), usize{5});
    CHECK_EQ(zt::render<"{}">(e), "invalid utf-8 sequence of 3 bytes from index 1");
    CHECK_EQ(FromUtf8Error::description(), "invalid utf-8");
    Vec<u8> back = e.into_bytes();
    CHECK(back.as_ptr() == bad_storage && back.len() == 5);
}

TEST_CASE(lossy_replaces_each_invalid_run_once) {
    struct Case {
        const char* bytes;
        usize len;
        const char* want;
    };
    // A truncated but so far valid sequence counts as one run, whereas a byte that can't begin or
    // continue a sequence is a run by itself. That is why F0 90 80 gives one replacement and 80 80
    // gives two.
    static const Case CASES[] = {
        {"a\xF0\x90\x80"
         "b",
         5,
         "a\xEF\xBF\xBD"
         "b"},  // three bytes, one replacement
        {"a\x80\x80"
         "b",
         4,
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},  // two runs
        {"\xF5", 1, "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", 3, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: three bytes on their own
        {"ok\xE2\x82", 4, "ok\xEF\xBF\xBD"},                          // cut off at the end
        {"\xC3\xA9\xFF\xC3\xA9", 5, "\xC3\xA9\xEF\xBF\xBD\xC3\xA9"},
    };
    for (const Case& c : CASES) {
        Cow<Str> out = alloc::string::from_utf8_lossy(bytes_of(c.bytes, c.len));
        CHECK(out.is_owned());
        CHECK_EQ(out.as_str(), c.want);
    }
}

TEST_CASE(lossy_of_valid_input_borrows) {
    static const char text[] = "valid \xE4\xB8\xAD text";
    // The subtraction drops the literal's terminating nul, which would otherwise be converted as
    // text.
    Cow<Str> out = alloc::string::from_utf8_lossy(bytes_of(text, sizeof text - 1));
    CHECK(out.is_borrowed());
    CHECK(out.as_str().data() == text);
    Cow<Str> empty = alloc::string::from_utf8_lossy(Slice<const u8>());
    CHECK(empty.is_borrowed() && empty.as_str().is_empty());
}

TEST_CASE(from_utf16_pairs_and_lone_surrogates) {
    // D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in
    // UTF-8.
    static const u16 GOOD[] = {0x68, 0xE9, 0xD83D, 0xDE00, 0x4E2D};
    core::Result<String, FromUtf16Error> ok = alloc::string::from_utf16(Slice<const u16>(GOOD));
    CHECK(ok.is_ok() && ok.unwrap_unchecked() == Str("h\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD"));

    // A high surrogate must be followed by a low one, and 0x61 is an ordinary letter.
    static const u16 LONE[] = {0xD800, 0x0061};
    core::Result<String, FromUtf16Error> err = alloc::string::from_utf16(Slice<const u16>(LONE));
    CHECK(err.is_err());
    CHECK_EQ(zt::render<"{}">(FromUtf16Error{}), "invalid utf-16: lone surrogate found");
    CHECK_EQ(zt::render<"{:>40}">(FromUtf16Error{}), "    invalid utf-16: lone surrogate found");
    CHECK_EQ(FromUtf16Error::description(), "invalid utf-16");
    // The opposite fault: a low surrogate with no high one before it.
    static const u16 LOW_FIRST[] = {0x61, 0xDC00};
    CHECK(alloc::string::from_utf16(Slice<const u16>(LOW_FIRST)).is_err());

    String lossy = alloc::string::from_utf16_lossy(Slice<const u16>(LONE));
    // Only the lone surrogate is replaced; the unit read after it is kept as `a`.
    CHECK(lossy == Str("\xEF\xBF\xBD"
                       "a"));
    CHECK(alloc::string::from_utf16(Slice<const u16>()).is_ok());
}

TEST_CASE(error_debug_forms) {
    alloc::vec::Vec<core::u8> bytes;
    bytes.push('a');
    // 0xC0 never occurs in valid UTF-8, so the error covers that one byte, after one valid byte.
    bytes.push(0xC0);
    auto r = alloc::string::from_utf8(core::move(bytes));
    CHECK(r.is_err());
    CHECK_EQ(zt::render<"{:?}">(r.unwrap_err_unchecked()),
             "FromUtf8Error { bytes: [97, 192], error: Utf8Error { valid_up_to: 1, error_len: Some(1) } }");
    CHECK_EQ(zt::render<"{:?}">(alloc::string::FromUtf16Error{}), "FromUtf16Error(())");
}
