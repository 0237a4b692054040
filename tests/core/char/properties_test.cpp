/*
 * Compares the character predicates with reference lists over the whole code point range, then
 * pins down a few characters by hand. Walk turns each sorted list into a yes or no per code point
 * in a single forward pass, so the main loop must visit code points in increasing order.
 */
#include "core/char/properties.hpp"

#include <stdio.h>

#include "tests/core/unicode/unicode_reference.hpp"
#include "tests/harness/harness.hpp"

using core::char_;
using core::u32;

namespace {

// Membership in an inversion list of the reference data, for code points
// visited in increasing order.
class Walk {
public:
    template <core::usize N> explicit Walk(const u32 (&list)[N]) : list_(list), len_(N) {}
    bool at(u32 c) {
        // Each entry flips membership from that code point on: with {0x41, 0x5B}, 0x41 to 0x5A are
        // inside and 0x5B is outside again. The loop catches up when several entries were passed
        // since the last call.
        while (next_ < len_ && list_[next_] <= c) {
            inside_ = !inside_;
            ++next_;
        }
        return inside_;
    }

private:
    // Borrowed from the caller's array, which must outlive the walk.
    const u32* list_;
    core::usize len_;
    core::usize next_ = 0;
    bool inside_ = false;
};

}  // namespace

// Every scalar value against the generator's plain lists (not the packed
// tables the predicates read above ASCII), so both the inline ASCII answers
// and the table lookups are checked.
TEST_CASE(character_properties_agree_with_the_reference_lists) {
    namespace ref = unicode_reference;
    Walk alphabetic(ref::ALPHABETIC), numeric(ref::N), lowercase(ref::LOWERCASE), uppercase(ref::UPPERCASE);
    Walk white_space(ref::WHITE_SPACE), control(ref::CC), cased(ref::CASED), case_ignorable(ref::CASE_IGNORABLE);
    int failures = 0;
    for (u32 c = 0; c < 0x110000; ++c) {
        const bool alpha = alphabetic.at(c), num = numeric.at(c), lower = lowercase.at(c), upper = uppercase.at(c),
                   space = white_space.at(c), cc = control.at(c), is_cased = cased.at(c),
                   ignorable = case_ignorable.at(c);
        // Surrogates are code points but not scalar values, so the predicates are not asked about
        // them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const bool ok = core::character::is_alphabetic(c) == alpha && core::character::is_numeric(c) == num &&
                        core::character::is_alphanumeric(c) == (alpha || num) &&
                        core::character::is_lowercase(c) == lower && core::character::is_uppercase(c) == upper &&
                        core::character::is_whitespace(c) == space && core::character::is_control(c) == cc &&
                        core::character::is_cased(c) == is_cased && core::character::is_case_ignorable(c) == ignorable;
        // Only mismatches reach the increment, and the first five are reported, so one broken
        // table does not flood the output.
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
    CHECK(core::character::is_numeric(0xB2) && core::character::is_numeric(0x2167));
    // U+0085 is a control character that counts as white space; the zero width space U+200B does
    // not, despite its name.
    CHECK(core::character::is_whitespace(0x85) && !core::character::is_whitespace(0x200B));
    CHECK(core::character::is_lowercase(U'ß') && !core::character::is_uppercase(U'ß'));
    CHECK(core::character::is_control(0x7F) && !core::character::is_control(0xA0));
}
