/*
 * Compares property lookups and case conversions with reference tables over all scalar values,
 * then pins selected characters by hand. check_property and check_mapping each walk the code space
 * once in ascending order, moving an index through a sorted reference table in step with it.
 * Differences go to zt::fail, at most five per table, and a last check on the index shows that the
 * whole table was used. The smaller tests run rows that hold a function pointer, an input and the
 * expected result.
 */
#include "core/unicode/unicode_data.hpp"

#include <stdio.h>

#include "tests/core/unicode/unicode_reference.hpp"
#include "tests/harness/harness.hpp"

using core::char_;
using core::u32;
using core::usize;
using core::unicode::unicode_data::conversions::CaseMapping;
namespace ud = core::unicode::unicode_data;

namespace {

constexpr u32 END = 0x110000;

// Surrogates, 0xD800 to 0xDFFF, are code points but not scalar values, so both walks skip them.
bool is_scalar(u32 c) { return c < 0xD800 || (c > 0xDFFF && c < END); }

// Compares `lookup` with an inversion list over every code point and reports
// the first few differences.
template <usize N> void check_property(const char* name, bool (*lookup)(char_), const u32 (&inversion)[N]) {
    usize next = 0;
    bool inside = false;
    int failures = 0;
    for (u32 c = 0; c < END; ++c) {
        // Each entry flips membership from that code point on: {0x41, 0x5B} would mean inside for
        // 0x41 to 0x5A. The flip has to come before the scalar test below, so that a boundary
        // lying among the surrogates still takes effect.
        while (next < N && inversion[next] == c) {
            inside = !inside;
            ++next;
        }
        if (!is_scalar(c)) continue;
        // The counter rises only on a mismatch, and only the first five are printed, which keeps a
        // wrong table from flooding the output.
        if (lookup(c) != inside && failures++ < 5) {
            char text[96];
            snprintf(text, sizeof text, "%s(U+%04X) should be %s", name, c, inside ? "true" : "false");
            zt::fail(__FILE__, __LINE__, text);
        }
    }
    // An entry that is out of order or not below END is never matched, so `next` stays short of N
    // and this fails even when no lookup differed.
    CHECK_EQ(next, N);
}

// Checks a conversion against a sparse table sorted by `from`; a scalar value without an entry
// must map to itself.
template <usize N>
void check_mapping(const char* name, CaseMapping (*convert)(char_), const unicode_reference::Mapping (&table)[N]) {
    usize next = 0;
    int failures = 0;
    for (u32 c = 0; c < END; ++c) {
        // Here the skip comes before the table match, unlike in check_property, so an entry for a
        // surrogate would block `next` and fail the final count.
        if (!is_scalar(c)) continue;
        // Identity padded with zeros: U+0031 expects {0x31, 0, 0} unless the table has an entry
        // for it.
        CaseMapping want{{c, 0, 0}};
        if (next < N && table[next].from == c) {
            want = CaseMapping{{table[next].to[0], table[next].to[1], table[next].to[2]}};
            ++next;
        }
        CaseMapping got = convert(c);
        if (!(got == want) && failures++ < 5) {
            char text[128];
            snprintf(text, sizeof text, "%s(U+%04X) = %X %X %X, should be %X %X %X", name, c, got.chars[0],
                     got.chars[1], got.chars[2], want.chars[0], want.chars[1], want.chars[2]);
            zt::fail(__FILE__, __LINE__, text);
        }
    }
    CHECK_EQ(next, N);
}

// These two wrappers give the lookups the plain bool (*)(char_) form that check_property and the
// case rows take.
bool cc_lookup(char_ c) { return ud::cc::lookup(c); }
bool white_space_lookup(char_ c) { return ud::white_space::lookup(c); }

}  // namespace

TEST_CASE(every_scalar_value_has_the_reference_properties) {
    check_property("alphabetic", ud::alphabetic::lookup, unicode_reference::ALPHABETIC);
    check_property("case_ignorable", ud::case_ignorable::lookup, unicode_reference::CASE_IGNORABLE);
    check_property("cased", ud::cased::lookup, unicode_reference::CASED);
    check_property("cc", cc_lookup, unicode_reference::CC);
    check_property("grapheme_extend", ud::grapheme_extend::lookup, unicode_reference::GRAPHEME_EXTEND);
    check_property("lowercase", ud::lowercase::lookup, unicode_reference::LOWERCASE);
    check_property("n", ud::n::lookup, unicode_reference::N);
    check_property("uppercase", ud::uppercase::lookup, unicode_reference::UPPERCASE);
    check_property("white_space", white_space_lookup, unicode_reference::WHITE_SPACE);
}

TEST_CASE(every_scalar_value_has_the_reference_case_mappings) {
    check_mapping("to_lower", ud::conversions::to_lower, unicode_reference::LOWER);
    check_mapping("to_upper", ud::conversions::to_upper, unicode_reference::UPPER);
}

TEST_CASE(properties_of_named_characters) {
    struct Case {
        bool (*lookup)(char_);
        char_ c;
        bool want;
    };
    // Several rows sit on both sides of a boundary: 0x1F and 0x20 at the end of the first control
    // block, 0x9F and 0xA0 at the end of the second.
    const Case cases[] = {
        {ud::alphabetic::lookup, U'a', true},
        {ud::alphabetic::lookup, 0xAA, true},  // feminine ordinal indicator (Lo)
        {ud::alphabetic::lookup, U'1', false},
        {ud::alphabetic::lookup, 0x2160, true},  // Roman numeral one (Nl)
        {ud::n::lookup, U'1', true},
        {ud::n::lookup, 0xB2, true},    // superscript two (No)
        {ud::n::lookup, 0x2167, true},  // Roman numeral eight (Nl)
        {ud::n::lookup, U'x', false},
        {white_space_lookup, 0x85, true},
        {white_space_lookup, 0xA0, true},
        {white_space_lookup, 0x1680, true},
        {white_space_lookup, 0x2028, true},
        {white_space_lookup, 0x3000, true},
        {white_space_lookup, 0x200B, false},  // zero width space
        {white_space_lookup, 0x1C, false},    // a separator control, not White_Space
        {white_space_lookup, 0x3085, false},  // page 0x30, offset of a page-0 member
        {ud::grapheme_extend::lookup, 0x301, true},
        {ud::grapheme_extend::lookup, U'e', false},
        {ud::grapheme_extend::lookup, 0x200C, true},   // zero width non-joiner
        {ud::grapheme_extend::lookup, 0xE01EF, true},  // last variation selector
        {ud::lowercase::lookup, U'ß', true},
        {ud::uppercase::lookup, U'ß', false},
        {ud::lowercase::lookup, 0x1E943, true},  // last lower-case letter, end of the chunk map
        {ud::uppercase::lookup, 0x1F189, true},  // last upper-case letter, end of the chunk map
        {ud::lowercase::lookup, 0x10FFFF, false},
        {ud::cased::lookup, 0x2B0, true},  // modifier letter small h
        {ud::case_ignorable::lookup, U'\'', true},
        {ud::case_ignorable::lookup, U'.', true},
        {ud::case_ignorable::lookup, U'a', false},
        {cc_lookup, 0x1F, true},
        {cc_lookup, 0x20, false},
        {cc_lookup, 0x7F, true},
        {cc_lookup, 0x9F, true},
        {cc_lookup, 0xA0, false},
    };
    for (const Case& k : cases) {
        // The code point goes into the message because all rows fail at the same source line,
        // which alone would not tell them apart.
        if (k.lookup(k.c) != k.want) {
            char text[64];
            snprintf(text, sizeof text, "property of U+%04X should be %s", k.c, k.want ? "true" : "false");
            zt::fail(__FILE__, __LINE__, text);
        }
    }
}

TEST_CASE(case_mappings_of_named_characters) {
    struct Case {
        CaseMapping (*convert)(char_);
        char_ c;
        CaseMapping want;
    };
    // '[' directly follows 'Z' and '`' directly precedes 'a', so these rows catch an ASCII range
    // test that is one too wide.
    const Case cases[] = {
        {ud::conversions::to_upper, U'ß', {{'S', 'S', 0}}},
        {ud::conversions::to_lower, 0x130, {{'i', 0x307, 0}}},
        {ud::conversions::to_upper, 0x1F80, {{0x1F08, 0x399, 0}}},
        {ud::conversions::to_upper, 0x390, {{0x399, 0x308, 0x301}}},  // three characters
        {ud::conversions::to_lower, U'A', {{'a', 0, 0}}},
        {ud::conversions::to_lower, U'[', {{'[', 0, 0}}},
        {ud::conversions::to_upper, U'`', {{'`', 0, 0}}},
        {ud::conversions::to_upper, U'1', {{'1', 0, 0}}},
        {ud::conversions::to_lower, 0x3A3, {{0x3C3, 0, 0}}},  // never the final form by itself
        {ud::conversions::to_upper, 0x10FFFF, {{0x10FFFF, 0, 0}}},
        {ud::conversions::to_lower, 0x80, {{0x80, 0, 0}}},
    };
    for (const Case& k : cases) {
        CaseMapping got = k.convert(k.c);
        if (!(got == k.want)) {
            char text[96];
            snprintf(text, sizeof text, "mapping of U+%04X = %X %X %X", k.c, got.chars[0], got.chars[1], got.chars[2]);
            zt::fail(__FILE__, __LINE__, text);
        }
    }
}
