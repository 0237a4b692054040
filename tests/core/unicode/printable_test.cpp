/*
 * Checks is_printable by exhaustive comparison with generated ranges, by a short list of picked
 * characters, and by pinning the sizes of its lookup tables. The exhaustive test moves one cursor
 * through the code space, alternating between the gaps, expected printable, and the listed runs,
 * expected not. It records only a mismatch count and the first bad code point.
 */
#include "core/unicode/printable.hpp"

#include "core/unicode/internal/printable_tables.hpp"
#include "tests/core/unicode/printable_reference.hpp"
#include "tests/harness/harness.hpp"

using core::u32;
using core::unicode::printable::is_printable;

// Every code point, against the uncompressed runs taken straight from the
// character database by the generator.
TEST_CASE(matches_the_character_database_everywhere) {
    u32 mismatches = 0;
    u32 first_mismatch = 0;
    u32 code = 0;
    // The cursor `code` is shared by all calls, so each call resumes where the last one stopped;
    // the ranges must therefore be sorted.
    auto check_up_to = [&](u32 end, bool expected) {
        for (; code < end; ++code) {
            if (is_printable(static_cast<char32_t>(code)) != expected && mismatches++ == 0) first_mismatch = code;
        }
    };
    for (const auto& range : zt::printable_reference::NON_PRINTABLE) {
        // Runs are half-open: for 0x7F to 0xA1, 0xA0 is the last code point expected to be
        // non-printable.
        check_up_to(range.start, true);
        check_up_to(range.end, false);
    }
    check_up_to(0x110000, true);
    CHECK_EQ(mismatches, 0u);
    CHECK_EQ(first_mismatch, 0u);
}

TEST_CASE(known_characters) {
    struct Case {
        char32_t c;
        bool printable;
    };
    static const Case cases[] = {
        {0x00, false},   {0x1F, false},    {U' ', true},      {U'~', true},    {0x7F, false},    {0x85, false},
        {0xA0, false},   {0xAD, false},    {U'é', true},      {0x301, true},   {0x2028, false},  {0x200B, false},
        {0xE000, false}, {0xFFFD, true},   {0xFFFF, false},   {0x1F600, true}, {0x1FFFF, false}, {0x20000, true},
        {0x2A6DF, true}, {0x2A6E0, false}, {0x2A700, true},   {0x3134A, true}, {0x3134B, false}, {0xE0100, true},
        {0xE01EF, true}, {0xE01F0, false}, {0x10FFFF, false}, {0xD800, false},
    };
    for (const Case& c : cases) CHECK_EQ(is_printable(c.c), c.printable);
}

// The layout the lookup depends on.
TEST_CASE(table_sizes) {
    using namespace core::unicode::printable::internal;
    // Divided by the element size because sizeof counts bytes, not entries.
    CHECK_EQ(sizeof SINGLETONS0U / sizeof SINGLETONS0U[0], 40u);
    CHECK_EQ(sizeof SINGLETONS0L, 288u);
    CHECK_EQ(sizeof NORMAL0, 303u);
    CHECK_EQ(sizeof SINGLETONS1U / sizeof SINGLETONS1U[0], 42u);
    CHECK_EQ(sizeof SINGLETONS1L, 192u);
    CHECK_EQ(sizeof NORMAL1, 438u);
}
