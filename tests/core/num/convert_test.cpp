// The conversions beside integer parsing: integers to characters, text to a
// character or a bool, characters to bytes and digit values, and the texts
// of their errors.
#include "core/num/convert.hpp"

#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::char_;
using core::Str;
using core::u32;
using core::array::TryFromSliceError;
using core::character::CharErrorKind;
using core::character::CharTryFromError;
using core::character::ParseCharError;
using core::character::to_digit;
using core::character::TryFromCharError;
using core::character::u8_try_from_char;
using core::character::convert::char_try_from_u32;
using core::str::ParseBoolError;

namespace {

TEST_CASE(u32_to_char) {
    // These are the edges of the valid ranges: the last value before the surrogates, the first
    // after them, and the top code point 0x10FFFF. The rejected list takes both ends of the
    // surrogate gap and the first value past the top.
    for (u32 ok : {0u, 0x41u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        auto r = char_try_from_u32(ok);
        CHECK(r.is_ok() && r.unwrap_unchecked() == static_cast<char_>(ok));
    }
    for (u32 bad : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) CHECK(char_try_from_u32(bad).is_err());
    // Also proves that the conversion works in a constant expression.
    static_assert(char_try_from_u32(0x10FFFF).is_ok());
}

TEST_CASE(text_to_char) {
    struct Case {
        const char* text;
        bool ok;
        char_ c;
        // Successful rows leave this at its zero value, and the loop does not compare it for them.
        CharErrorKind kind;
    };
    // Length is judged in characters, not bytes: the four-byte emoji parses as one character,
    // while "ab" has two and fails.
    const Case cases[] = {
        {"", false, 0, CharErrorKind::EmptyString},
        {"a", true, U'a', {}},
        {"\xc3\xa9", true, U'\u00e9', {}},
        {"\xe2\x82\xac", true, U'\u20ac', {}},
        {"\xf0\x9f\x98\x80", true, U'\U0001F600', {}},
        {"ab", false, 0, CharErrorKind::TooManyChars},
        {"\xc3\xa9x", false, 0, CharErrorKind::TooManyChars},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", false, 0, CharErrorKind::TooManyChars},
    };
    for (const Case& c : cases) {
        auto r = core::str::parse<char_>(Str::from_c_str(c.text));
        CHECK_EQ(r.is_ok(), c.ok);
        // The guards keep the unchecked accessors off the wrong side of the result, so a mismatch
        // is reported by the check above instead of reading an absent value.
        if (c.ok && r.is_ok()) CHECK_EQ(r.unwrap_unchecked(), c.c);
        if (!c.ok && r.is_err()) CHECK(r.unwrap_err_unchecked().kind() == c.kind);
    }
}

TEST_CASE(char_to_byte) {
    // The limit is the code point, not the encoded length: U+00FF takes two bytes in UTF-8 yet
    // still converts to the single byte 0xFF. U+0100 is the first to fail.
    CHECK(u8_try_from_char(U'\u00ff').is_ok() && u8_try_from_char(U'\u00ff').unwrap_unchecked() == 0xFF);
    CHECK(u8_try_from_char(U'A').unwrap_or(0) == 'A');
    CHECK(u8_try_from_char(U'\u0100').is_err());
    CHECK(u8_try_from_char(U'\U0001F600').is_err());
}

TEST_CASE(text_to_bool) {
    // The fallback is the opposite of the expected value, so a failed parse cannot pass as a
    // correct one.
    CHECK(core::str::parse<bool>("true").unwrap_or(false) == true);
    CHECK(core::str::parse<bool>("false").unwrap_or(true) == false);
    // The match is exact: other letter cases, surrounding spaces, numbers and abbreviations are
    // all refused.
    for (const char* bad : {"", "True", "FALSE", "1", "0", " true", "true ", "yes", "t"})
        CHECK(core::str::parse<bool>(Str::from_c_str(bad)).is_err());
}

TEST_CASE(digit_values) {
    struct Case {
        char_ c;
        u32 radix;
        int want;  // -1: not a digit
    };
    // A digit must be below the radix, so with radix 11 the letter a is 10 but b, worth 11, is
    // refused. The punctuation rows are the ASCII neighbours of the digit and letter ranges, which
    // catch bounds that are off by one. U+0141 has the same low byte as A, so cutting the
    // character down to a byte would wrongly accept it.
    const Case cases[] = {
        {U'0', 10, 0},           {U'9', 10, 9},  {U'a', 10, -1},      {U'7', 8, 7},
        {U'8', 8, -1},           {U'1', 2, 1},   {U'2', 2, -1},       {U'f', 16, 15},
        {U'F', 16, 15},          {U'g', 16, -1}, {U'z', 36, 35},      {U'Z', 36, 35},
        {U'@', 36, -1},          {U'`', 36, -1}, {U'[', 36, -1},      {U'{', 36, -1},
        {U'/', 36, -1},          {U':', 36, -1}, {U'\u0141', 36, -1}, {U'\uff11', 36, -1},
        {U'\U0010FFFF', 36, -1}, {U'a', 11, 10}, {U'b', 11, -1},
    };
    for (const Case& c : cases) {
        auto d = to_digit(c.c, c.radix);
        // Maps an absent digit to -1, which no real digit value can equal.
        CHECK_EQ(d.is_some() ? static_cast<int>(d.unwrap_unchecked()) : -1, c.want);
    }
    static_assert(to_digit(U'7', 10).unwrap_or(99) == 7);
}

TEST_CASE(to_digit_panics_above_36) {
    zt::ChildResult r = zt::run_in_child([] { (void)to_digit(U'1', 37); });
    // Accepts either a signal or a non-zero status, as the panic need not end the child in one
    // particular way.
    CHECK(!(r.exited && r.status == 0));
    CHECK(zt::contains(r.err_str(), "to_digit: radix is too high (maximum 36)"));
    // The report must name this test file, so the panic location is that of the caller and not of
    // the library.
    CHECK(zt::contains(r.err_str(), "convert_test.cpp"));
    CHECK(to_digit(U'z', 36).is_some());
}

TEST_CASE(error_texts) {
    CHECK_EQ(zt::render<"{}">(CharTryFromError()), "converted integer out of range for `char`");
    CHECK_EQ(CharTryFromError::description(), "converted integer out of range for `char`");
    CHECK_EQ(zt::render<"{}">(ParseCharError(CharErrorKind::EmptyString)), "cannot parse char from empty string");
    CHECK_EQ(ParseCharError(CharErrorKind::EmptyString).description(), "cannot parse char from empty string");
    CHECK_EQ(zt::render<"{}">(ParseCharError(CharErrorKind::TooManyChars)), "too many characters in string");
    CHECK_EQ(ParseCharError(CharErrorKind::TooManyChars).description(), "too many characters in string");
    CHECK_EQ(zt::render<"{:?}">(CharErrorKind::TooManyChars), "TooManyChars");
    CHECK_EQ(zt::render<"{}">(TryFromCharError()), "unicode code point out of range");
    CHECK_EQ(zt::render<"{}">(ParseBoolError()), "provided string was not `true` or `false`");
    // For this error the description differs from the displayed text; the other descriptions
    // checked here match theirs.
    CHECK_EQ(ParseBoolError::description(), "failed to parse bool");
    CHECK_EQ(zt::render<"{}">(TryFromSliceError()), "could not convert slice to array");
    CHECK_EQ(TryFromSliceError::description(), "could not convert slice to array");
    CHECK_EQ(zt::render<"{:?}">(CharTryFromError()), "CharTryFromError(())");
    CHECK_EQ(zt::render<"{:?}">(ParseCharError(CharErrorKind::EmptyString)), "ParseCharError { kind: EmptyString }");
    CHECK_EQ(zt::render<"{:?}">(TryFromCharError()), "TryFromCharError(())");
    CHECK_EQ(zt::render<"{:?}">(ParseBoolError()), "ParseBoolError");
    CHECK_EQ(zt::render<"{:?}">(TryFromSliceError()), "TryFromSliceError(())");
    // The alternate debug form puts the field on its own indented line with a trailing comma.
    CHECK_EQ(zt::render<"{:#?}">(TryFromSliceError()), "TryFromSliceError(\n    (),\n)");
    // Through pad, like every error text.
    CHECK_EQ(zt::render<"[{:>35}]">(TryFromCharError()), "[    unicode code point out of range]");
    // Precision cuts the message to its first eight characters. In the row above, 31 characters in
    // a width of 35 leave four leading spaces.
    CHECK_EQ(zt::render<"[{:.8}]">(ParseBoolError()), "[provided]");
}

}  // namespace
