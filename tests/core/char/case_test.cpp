/*
 * Checks the iterators that yield the one to three characters of a case mapping. They can be
 * drained from either end, and their length, kind, Display and Debug forms follow what is left.
 * Most expectations come from characters whose mapping grows, such as U+0390, which becomes three.
 */
#include "core/char/case.hpp"

#include <stdio.h>

#include "core/fmt/builtins.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::char_;
using core::Option;
using core::usize;
using core::character::CaseMappingIter;
using core::character::to_lowercase;
using core::character::to_uppercase;

namespace {

// The characters of an iterator, front to back, as a string of code points.
template <class It> core::Str collect(It it) {
    // The result points into this static buffer, so the next call for the same iterator type
    // overwrites it: compare one result before collecting another.
    static char buf[64];
    usize n = 0;
    // n leaves out the terminator, so each write starts on the previous one. The separator is
    // empty while n is 0, which gives "53 53" without a leading space.
    for (char_ c : it) n += static_cast<usize>(snprintf(buf + n, sizeof buf - n, "%s%X", n ? " " : "", c));
    return core::Str(buf, n);
}

}  // namespace

TEST_CASE(character_mappings_have_one_to_three_characters) {
    CHECK_EQ(collect(to_uppercase(U'ß')), "53 53");
    CHECK_EQ(collect(to_lowercase(0x130)), "69 307");
    CHECK_EQ(collect(to_lowercase(U'A')), "61");
    // A character without a mapping yields itself, so the iterator starts with at least one
    // character.
    CHECK_EQ(collect(to_uppercase(U'1')), "31");
    CHECK_EQ(collect(to_uppercase(0x390)), "399 308 301");
    // Capital sigma maps to U+03C3 here; the word-final form depends on neighbouring letters,
    // which a single character does not show.
    CHECK_EQ(collect(to_lowercase(0x3A3)), "3C3");
    CHECK_EQ(collect(to_uppercase(U'é')), "C9");
    CHECK_EQ(collect(to_lowercase(U'é')), "E9");
}

TEST_CASE(iterators_take_from_both_ends_with_exact_length) {
    auto it = to_uppercase(0x390);  // three characters
    CHECK_EQ(it.len(), 3u);
    CHECK_EQ(it.size_hint().lower, 3u);
    CHECK(it.size_hint().upper == Option<usize>(3));
    // The mapping is 399, 308, 301. Taking 301 from the back and 399 from the front leaves 308,
    // which either end could give.
    CHECK(it.next_back() == Option<char_>(0x301));
    CHECK_EQ(it.len(), 2u);
    CHECK(it.next() == Option<char_>(0x399));
    CHECK(it.next_back() == Option<char_>(0x308));
    CHECK_EQ(it.len(), 0u);
    CHECK(it.next().is_none());
    CHECK(it.next_back().is_none());
    CHECK_EQ(it.size_hint().lower, 0u);
}

TEST_CASE(new_picks_the_shape_from_the_padding) {
    using Kind = CaseMappingIter::Kind;
    CHECK(CaseMappingIter::new_({{'a', 0, 0}}).kind() == Kind::One);
    // Zeros pad the unused places, yet a zero in the first place is still a character, so U+0000
    // gives One and not Zero.
    CHECK(CaseMappingIter::new_({{0, 0, 0}}).kind() == Kind::One);
    CHECK(CaseMappingIter::new_({{0, 0, 'c'}}).kind() == Kind::One);  // only the second decides One
    CHECK(CaseMappingIter::new_({{'a', 'b', 0}}).kind() == Kind::Two);
    CHECK(CaseMappingIter::new_({{'a', 'b', 'c'}}).kind() == Kind::Three);
    auto it = CaseMappingIter::new_({{'a', 'b', 0}});
    CHECK(it.next() == Option<char_>('a'));
    // Each character taken steps the kind down: Two, One, Zero.
    CHECK(it.kind() == Kind::One);
    CHECK(it.next() == Option<char_>('b'));
    CHECK(it.kind() == Kind::Zero);
}

TEST_CASE(display_writes_the_characters_not_yet_taken) {
    CHECK_EQ(zt::render<"{}">(to_uppercase(U'ß')), "SS");
    CHECK_EQ(zt::render<"[{:>4}]">(to_lowercase(U'A')), "[a]");  // no padding
    auto it = to_uppercase(0x1F80);
    it.next();
    CHECK_EQ(zt::render<"{}">(it), "Ι");  // U+0399 left
}

TEST_CASE(debug_shows_the_remaining_state) {
    CHECK_EQ(zt::render<"{:?}">(to_uppercase(U'ß')), "ToUppercase(Two('S', 'S'))");
    CHECK_EQ(zt::render<"{:?}">(to_lowercase(U'A')), "ToLowercase(One('a'))");
    auto it = to_uppercase(0x390);
    // The two combining marks are escaped, as they would otherwise attach to the quote before
    // them.
    CHECK_EQ(zt::render<"{:?}">(it), "ToUppercase(Three('Ι', '\\u{308}', '\\u{301}'))");
    it.next();
    it.next();
    it.next();
    CHECK_EQ(zt::render<"{:?}">(it), "ToUppercase(Zero)");
}
