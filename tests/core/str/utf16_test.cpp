/*
 * Tests UTF-16 in both directions: units to characters with errors for unpaired surrogates, and
 * characters to units. decode_all turns a decoder's whole output into one line of text, so a table
 * can state characters and errors in order. The last test encodes, checks the units, and decodes
 * them again.
 */
#include "core/str/utf16.hpp"

#include <stdio.h>

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Option;
using core::Slice;
using core::u16;
using core::usize;
using core::character::DecodeUtf16Error;

namespace {

// Decodes `units` into "U+XXXX" for characters and "!XXXX" for errors,
// separated by spaces.
core::Str decode_all(Slice<const u16> units) {
    // The returned Str points into this buffer, so its text lasts only until the next call;
    // compare it before decoding again.
    static char buf[256];
    usize len = 0;
    auto d = core::character::decode::utf16_decoder(units);
    while (auto item = d.next()) {
        const auto& r = item.unwrap_unchecked();
        // An error carries the offending unit, so both outcomes reduce to one number and only the
        // prefix tells them apart.
        unsigned value =
            r.is_ok() ? static_cast<unsigned>(r.unwrap_unchecked()) : r.unwrap_err_unchecked().unpaired_surrogate();
        int n = snprintf(buf + len, sizeof buf - len, "%s%s%04X", len ? " " : "", r.is_ok() ? "U+" : "!", value);
        len += static_cast<usize>(n);
    }
    return core::Str(buf, len);
}

}  // namespace

TEST_CASE(decoding_pairs_and_lone_surrogates) {
    struct Case {
        u16 units[4];
        usize len;
        const char* want;
    };
    static const Case CASES[] = {
        {{0xD800, 0x0061}, 2, "!D800 U+0061"},  // the unit after an unpaired high surrogate is decoded
        {{0xDC00}, 1, "!DC00"},
        {{0xD83D, 0xDE00}, 2, "U+1F600"},
        {{0xD800}, 1, "!D800"},  // the input ends after a high surrogate
        {{0xD800, 0xD800, 0xDC00}, 3, "!D800 U+10000"},
        {{0xDBFF, 0xDFFF, 0xFFFF, 0x0000}, 4, "U+10FFFF U+FFFF U+0000"},
        {{0xDFFF, 0xD7FF, 0xE000}, 3, "!DFFF U+D7FF U+E000"},
        {{}, 0, ""},
    };
    for (const Case& c : CASES) CHECK_EQ(decode_all(Slice<const u16>(c.units, c.len)), c.want);
}

TEST_CASE(error_text) {
    CHECK_EQ(zt::render<"{}">(DecodeUtf16Error(0xD800)), "unpaired surrogate found: d800");
    CHECK_EQ(DecodeUtf16Error::description(), "unpaired surrogate found");
}

TEST_CASE(encoding_round_trips_through_decoding) {
    core::Str s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    u16 units[16];
    usize n = 0;
    auto e = core::str::encode_utf16(s);
    while (Option<u16> u = e.next()) units[n++] = u.unwrap_unchecked();
    // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits 0x200
    // give 0xDE00.
    static const u16 WANT[] = {0x61, 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF};
    CHECK_EQ(n, usize{7});
    for (usize i = 0; i < 7; ++i) CHECK_EQ(units[i], WANT[i]);
    CHECK_EQ(decode_all(Slice<const u16>(units, n)), "U+0061 U+00E9 U+4E2D U+1F600 U+10FFFF");

    // Every scalar value survives both encodings.
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x11000 ? 1 : 61)) {
        // Surrogates are not scalar values. The loop steps by 1 below 0x11000, which takes in the
        // change from one unit to two at 0x10000, and by 61 above that.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        u16 pair[2];
        usize count = core::character::encode_utf16_raw(c, pair);
        CHECK_EQ(count, core::character::len_utf16(c));
        auto d = core::character::decode::utf16_decoder(Slice<const u16>(pair, count));
        auto item = d.next();
        CHECK(item.is_some() && item.unwrap_unchecked().is_ok() && item.unwrap_unchecked().unwrap_unchecked() == c);
        // The pair must be used up by one character, with nothing left over.
        CHECK(d.next().is_none());
    }
}
