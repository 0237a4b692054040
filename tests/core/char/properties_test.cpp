/*
 * Compares the character predicates with direct lookups in the Unicode tables, over all code
 * points but the surrogates, then pins a few characters by hand. The sweep shows that the two
 * agree; the named characters would also catch a table that is itself wrong.
 */
#include "core/char/properties.hpp"

#include <stdio.h>

#include "core/unicode/unicode_data.hpp"
#include "tests/harness/harness.hpp"

using core::char_;
using core::u32;
namespace ud = core::unicode::unicode_data;

// The inline ASCII answers must agree with the tables everywhere; above
// ASCII the functions are the tables themselves.
TEST_CASE(character_properties_agree_with_the_tables) {
    int failures = 0;
    for (u32 c = 0; c < 0x110000; ++c) {
        // Surrogates are not valid characters, so the predicates are not asked about them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        bool alpha = ud::alphabetic::lookup(c), num = ud::n::lookup(c);
        bool ok = core::character::is_alphabetic(c) == alpha && core::character::is_numeric(c) == num &&
                  core::character::is_alphanumeric(c) == (alpha || num) &&
                  core::character::is_lowercase(c) == ud::lowercase::lookup(c) &&
                  core::character::is_uppercase(c) == ud::uppercase::lookup(c) &&
                  core::character::is_whitespace(c) == ud::white_space::lookup(c) &&
                  core::character::is_control(c) == ud::cc::lookup(c) &&
                  core::character::is_cased(c) == ud::cased::lookup(c) &&
                  core::character::is_case_ignorable(c) == ud::case_ignorable::lookup(c);
        // The counter moves only on a mismatch, and the first five are reported, so a broken table
        // does not flood the output.
        if (!ok && failures++ < 5) {
            char text[48];
            snprintf(text, sizeof text, "properties of U+%04X", c);
            zt::fail(__FILE__, __LINE__, text);
        }
    }
}

TEST_CASE(named_characters) {
    CHECK(core::character::is_alphabetic(U'a') && core::character::is_alphabetic(0xAA));
    CHECK(!core::character::is_alphabetic(U'1') && core::character::is_alphanumeric(U'1'));
    // Superscript two and the Roman numeral eight are numeric without being decimal digits.
    CHECK(core::character::is_numeric(0xB2) && core::character::is_numeric(0x2167));
    // U+0085 is the next-line control; U+200B, the zero width space, is not whitespace in Unicode
    // despite its name.
    CHECK(core::character::is_whitespace(0x85) && !core::character::is_whitespace(0x200B));
    CHECK(core::character::is_lowercase(U'ß') && !core::character::is_uppercase(U'ß'));
    CHECK(core::character::is_control(0x7F) && !core::character::is_control(0xA0));
}
