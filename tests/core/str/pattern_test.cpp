/*
 * Checks the substring, character, predicate and set searchers, most of them from both ends.
 * NaiveSearch serves as the reference for matches: it compares byte by byte inside a shrinking
 * window, and check_all_directions and check_mixed run a searcher beside it until the first
 * difference. Both templates take the searcher type, so Factorized can send the Two-Way searcher
 * through the same checks with its factorization already done. Fixed cases settle step ranges,
 * empty needles and factorization; random ones use small alphabets to make near matches common.
 */
#include "core/str/pattern.hpp"

#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

using core::Option;
using core::Str;
using core::u64;
using core::u8;
using core::usize;
using core::str::pattern::CharSearcher;
using core::str::pattern::Range;
using core::str::pattern::SearchStep;
using core::str::pattern::StrSearcher;

namespace {

using Rng = zt_support::Rng;

// The length test comes first, so the loop stays inside h. The last position accepted is the one
// where the needle ends exactly at the end of h.
bool occurs_at(Str h, Str needle, usize at) {
    if (at + needle.len() > h.len()) return false;
    for (usize i = 0; i < needle.len(); ++i)
        if (h.data()[at + i] != needle.data()[i]) return false;
    return true;
}

// The naive model of a searcher: the unsearched window [lo, hi); forward
// takes its leftmost occurrence, backward its rightmost.
struct NaiveSearch {
    Str h, needle;
    // A match moves its own end of the window past itself, so later matches from either side
    // cannot overlap it. For "aa" in "aaaaa", a forward match at 0 sets lo to 2 and a backward one
    // at 3 sets hi to 3, and nothing fits in between.
    usize lo, hi;

    Option<Range> next_match() {
        // Adding to p avoids hi - needle.len(), which would wrap for a needle longer than the
        // haystack.
        for (usize p = lo; p + needle.len() <= hi; ++p) {
            if (occurs_at(h, needle, p)) {
                // An empty needle would leave lo where it is and match there again and again, so
                // the model needs a needle of at least one byte.
                lo = p + needle.len();
                return Range{p, p + needle.len()};
            }
        }
        // Closing the window makes later calls from the other end report None too.
        lo = hi;
        return core::None;
    }
    Option<Range> next_match_back() {
        // Here e is the end of the candidate. The bound keeps e - needle.len() at or above lo, so
        // it cannot wrap.
        for (usize e = hi; e >= lo + needle.len(); --e) {
            if (occurs_at(h, needle, e - needle.len())) {
                hi = e - needle.len();
                // hi was just moved to the start of the match, so it serves as the start of the
                // range.
                return Range{hi, e};
            }
            // e is unsigned, so stepping down from 0 would wrap to a huge value and keep the loop
            // going.
            if (e == 0) break;
        }
        hi = lo;
        return core::None;
    }
};

bool same(Option<Range> a, Option<Range> b) {
    if (a.is_some() != b.is_some()) return false;
    // The flags agree by now, so the ranges are unwrapped only when both exist.
    return a.is_none() || a.unwrap_unchecked() == b.unwrap_unchecked();
}

long start_of(Option<Range> r) { return r.is_some() ? static_cast<long>(r.unwrap_unchecked().start) : -1; }

// A Two-Way searcher factorized before it starts, so that no match is found
// by the direct comparisons that precede the factorization.
struct Factorized {
    core::str::pattern::TwoWaySearcher t;
    // The searcher is given both texts again on each call, so they are kept beside it.
    Str h, n;
    Factorized(Str haystack, Str needle)
        : t(core::str::pattern::TwoWaySearcher::new_(core::str::as_bytes(needle), haystack.len())),
          h(haystack),
          n(needle) {
        t.factorize(core::str::as_bytes(needle));
    }
    // This and the methods below carry the names the check templates call, which lets them take
    // this type or StrSearcher.
    static Factorized new_(Str haystack, Str needle) { return Factorized(haystack, needle); }
    Option<Range> next_match() { return t.next_match(core::str::as_bytes(h), core::str::as_bytes(n)); }
    Option<Range> next_match_back() { return t.next_match_back(core::str::as_bytes(h), core::str::as_bytes(n)); }
    SearchStep next() { return t.next(core::str::as_bytes(h), core::str::as_bytes(n)); }
    SearchStep next_back() { return t.next_back(core::str::as_bytes(h), core::str::as_bytes(n)); }
};

// Forward matches, backward matches and the step sequence against the model.
template <class S = StrSearcher> bool check_all_directions(Str h, Str needle) {
    // A run uses up the searcher, so each of the four passes builds a new one.
    S fw = S::new_(h, needle);
    NaiveSearch model_fw{h, needle, 0, h.len()};
    for (;;) {
        Option<Range> got = fw.next_match(), want = model_fw.next_match();
        // Comparing before the test for None also catches a searcher that ends too early or goes
        // on too long.
        if (!same(got, want)) return false;
        if (got.is_none()) break;
    }
    S bw = S::new_(h, needle);
    NaiveSearch model_bw{h, needle, 0, h.len()};
    for (;;) {
        Option<Range> got = bw.next_match_back(), want = model_bw.next_match_back();
        if (!same(got, want)) return false;
        if (got.is_none()) break;
    }
    // Steps cover the haystack without gaps, and their matches are those above.
    S steps = S::new_(h, needle);
    NaiveSearch model_steps{h, needle, 0, h.len()};
    usize covered = 0;
    for (;;) {
        SearchStep s = steps.next();
        if (s.is_done()) break;
        // Each step has to begin where the one before ended, so a gap or an overlap fails here.
        if (s.range().start != covered) return false;
        covered = s.range().end;
        // The model advances only for match steps, since && skips the call for a reject.
        if (s.is_match() && !same(s.range(), model_steps.next_match())) return false;
    }
    // The steps must reach the end and leave the model without a match; otherwise an occurrence
    // was passed over as a reject.
    if (covered != h.len() || model_steps.next_match().is_some()) return false;
    S back_steps = S::new_(h, needle);
    // Backward steps are checked just for covering the haystack from its end down to 0; backward
    // matches were compared in the second pass.
    usize back_covered = h.len();
    for (;;) {
        SearchStep s = back_steps.next_back();
        if (s.is_done()) break;
        if (s.range().end != back_covered) return false;
        back_covered = s.range().start;
    }
    return back_covered == 0;
}

// Alternating ends at random against the model.
template <class S = StrSearcher> bool check_mixed(Str h, Str needle, Rng& rng) {
    S s = S::new_(h, needle);
    NaiveSearch model{h, needle, 0, h.len()};
    // Each match takes at least one byte, and the haystacks used have fewer than 400, so None
    // comes before the bound.
    for (int i = 0; i < 1000; ++i) {
        bool front = rng.below(2) == 0;
        Option<Range> got = front ? s.next_match() : s.next_match_back();
        Option<Range> want = front ? model.next_match() : model.next_match_back();
        if (!same(got, want)) return false;
        // The model has agreed that this end finds nothing, so the window holds no match for the
        // other end either.
        if (got.is_none()) return true;
    }
    return true;
}

}  // namespace

TEST_CASE(substring_edge_cases) {
    struct Case {
        Str haystack, needle;
        long first;  // -1: none
    };
    // Several cases fail late before they succeed: "ababac" in "abababac" fails at 0 on its last
    // byte and must still be found at 2. Others have a needle longer than the haystack, equal to
    // it, or at its very end.
    static const Case CASES[] = {
        {"aaab", "aab", 1}, {"ab", "abc", -1},     {"abc", "abcd", -1},       {"abc", "abc", 0},
        {"", "a", -1},      {"xabcabd", "abd", 4}, {"abababac", "ababac", 2}, {"h\xC3\xA9llo", "\xC3\xA9", 1},
        {"abc", "c", 2},
    };
    for (const Case& c : CASES) {
        StrSearcher s = StrSearcher::new_(c.haystack, c.needle);
        CHECK_EQ(start_of(s.next_match()), c.first);
        CHECK(check_all_directions(c.haystack, c.needle));
        CHECK(check_all_directions<Factorized>(c.haystack, c.needle));
    }
}

TEST_CASE(matches_do_not_overlap) {
    // "aa" occurs at 0, 1 and 2, but the match at 0 ends at 2, so the one at 1 is passed over.
    StrSearcher s = StrSearcher::new_("aaaa", "aa");
    CHECK_EQ(start_of(s.next_match()), 0L);
    CHECK_EQ(start_of(s.next_match()), 2L);
    CHECK_EQ(start_of(s.next_match()), -1L);
    // Pairs are counted from the end here: [3, 5) and [1, 3), where a forward search would start
    // with 0 and 2.
    StrSearcher b = StrSearcher::new_("aaaaa", "aa");
    CHECK_EQ(start_of(b.next_match_back()), 3L);
    CHECK_EQ(start_of(b.next_match_back()), 1L);
    CHECK_EQ(start_of(b.next_match_back()), -1L);
}

TEST_CASE(empty_needle_matches_at_every_boundary) {
    // Matches and rejects take turns, and a match at the end of the text is still reported. Once
    // finished, the searcher has to keep answering done.
    StrSearcher s = StrSearcher::new_("ab", "");
    CHECK(s.next() == SearchStep::Match(0, 0));
    CHECK(s.next() == SearchStep::Reject(0, 1));
    CHECK(s.next() == SearchStep::Match(1, 1));
    CHECK(s.next() == SearchStep::Reject(1, 2));
    CHECK(s.next() == SearchStep::Match(2, 2));
    CHECK(s.next().is_done());
    CHECK(s.next().is_done());

    // Rejects span whole characters.
    StrSearcher u = StrSearcher::new_(
        "\xC3\xA9"
        "a",
        "");
    CHECK(u.next_back() == SearchStep::Match(3, 3));
    CHECK(u.next_back() == SearchStep::Reject(2, 3));
    CHECK(u.next_back() == SearchStep::Match(2, 2));
    CHECK(u.next_back() == SearchStep::Reject(0, 2));
    CHECK(u.next_back() == SearchStep::Match(0, 0));
    CHECK(u.next_back().is_done());

    // The empty haystack has one boundary.
    StrSearcher e = StrSearcher::new_("", "");
    CHECK(e.next() == SearchStep::Match(0, 0));
    CHECK(e.next().is_done());

    // Both ends meeting report the middle boundary once.
    StrSearcher m = StrSearcher::new_("ab", "");
    CHECK_EQ(start_of(m.next_match_back()), 2L);
    CHECK_EQ(start_of(m.next_match_back()), 1L);
    CHECK_EQ(start_of(m.next_match()), 0L);
    // Boundary 1 went to the back, so the front has nothing left after 0.
    CHECK_EQ(start_of(m.next_match()), -1L);
    CHECK_EQ(start_of(m.next_match_back()), -1L);
}

TEST_CASE(rejects_end_on_character_boundaries) {
    Str h = "\xE4\xB8\xAD\xE6\x96\x87x\xE4\xB8\xAD";
    StrSearcher s = StrSearcher::new_(h, "x");
    // Two characters of three bytes each come before the x and are reported as a single reject.
    // After the match at 6, the last character fills [7, 10).
    CHECK(s.next() == SearchStep::Reject(0, 6));
    CHECK(s.next() == SearchStep::Match(6, 7));
    CHECK(s.next() == SearchStep::Reject(7, 10));
    CHECK(s.next().is_done());
    CHECK(s.next_reject().is_none());
}

TEST_CASE(factorization_of_short_and_long_periods) {
    // "abab" repeats with period 2; "abcdefgh" has no period shorter than itself.
    Factorized periodic("xx", "abab");
    CHECK(periodic.t.is_factorized());
    CHECK(periodic.t.is_short_period());
    CHECK_EQ(periodic.t.period(), usize{2});
    // The critical position has to lie inside the needle; its exact value is left open.
    CHECK(periodic.t.crit_pos() < 4);
    Factorized plain("xx", "abcdefgh");
    CHECK(!plain.t.is_short_period());
    CHECK(plain.t.crit_pos() < 8);
    // The test asks only for a period above half of the needle's 8 bytes, not for one exact value.
    CHECK(plain.t.period() > 4);

    // Searching factorizes by itself once direct comparisons stop paying:
    // a^20 b a^20 against blocks of a^20 b a^19 c passes the filter at every
    // block and fails only at its last byte.
    static char hay[4200];
    // The blocks are 41 bytes long, with b at offset 20 and c at offset 40. The needle has a
    // single b with 20 a's behind it, and each b here that has 20 bytes behind it meets the c at
    // the last of them, so there is no occurrence.
    for (usize i = 0; i < sizeof hay; ++i) hay[i] = i % 41 == 20 ? 'b' : i % 41 == 40 ? 'c' : 'a';
    static char pin[41];
    for (usize i = 0; i < sizeof pin; ++i) pin[i] = i == 20 ? 'b' : 'a';
    StrSearcher s = StrSearcher::new_(Str(hay, sizeof hay), Str(pin, sizeof pin));
    // The state is read before and after one next_match call, which shows that the factorization
    // happened during that call.
    CHECK(!s.searcher().two_way().is_factorized());
    CHECK(s.next_match().is_none());
    CHECK(s.searcher().two_way().is_factorized());
}

// Random haystacks and needles over alphabets of 1 to 4 letters, where
// partial matches and periodic needles are common.
TEST_CASE(two_way_agrees_with_naive_search) {
    Rng rng{2024};
    static char hay[400], pin[40];
    for (int round = 0; round < 30000; ++round) {
        usize alphabet = 1 + rng.below(4);
        // Every twentieth round may use up to 399 bytes, the others up to 59, which keeps 30000
        // rounds affordable.
        usize hn = rng.below(round % 20 == 0 ? 400 : 60);
        // The 1 + keeps the needle from being empty, as the naive model requires.
        usize nn = 1 + rng.below(round % 3 == 0 ? 30 : 8);
        for (usize i = 0; i < hn; ++i) hay[i] = static_cast<char>('a' + rng.below(alphabet));
        // Periodic needles: a random block repeated, sometimes with one change.
        usize block = 1 + rng.below(4);
        // Past the first block, each byte repeats the one a block earlier: with block = 2 and the
        // letters b, a, a needle of 5 becomes "babab".
        for (usize i = 0; i < nn; ++i)
            pin[i] = i < block ? static_cast<char>('a' + rng.below(alphabet)) : pin[i - block];
        // The letter drawn may equal the old one, in which case the needle stays periodic.
        if (rng.below(3) == 0) pin[rng.below(nn)] = static_cast<char>('a' + rng.below(alphabet));
        Str h(hay, hn), n(pin, nn);
        if (!check_all_directions(h, n) || !check_mixed(h, n, rng) || !check_all_directions<Factorized>(h, n) ||
            !check_mixed<Factorized>(h, n, rng)) {
            // Both texts are reported, so the failing pair can be turned into a fixed case, and
            // the test ends at the first one.
            zt::fail_eq(__FILE__, __LINE__, "two-way agrees with the naive search (haystack, needle)", zt::show(h).text,
                        zt::show(n).text);
            return;
        }
    }
}

TEST_CASE(long_random_haystack_finds_every_occurrence_in_order) {
    Rng rng{5};
    static char hay[20000];
    // The letters a to h are also those of the needles, so the random text holds many partial
    // matches.
    for (usize i = 0; i < sizeof hay; ++i) hay[i] = static_cast<char>('a' + rng.below(8));
    // Plant occurrences, some touching.
    const Str needles[] = {"abcdefgh", "abab", "aaaaaaab", "hgfedcbahgfedcba"};
    for (Str needle : needles) {
        for (int k = 0; k < 50; ++k) {
            // The limit keeps the planted copy inside the array.
            usize at = rng.below(sizeof hay - needle.len());
            for (usize i = 0; i < needle.len(); ++i) hay[at + i] = needle.data()[i];
        }
    }
    Str h(hay, sizeof hay);
    for (Str needle : needles) {
        CHECK(check_all_directions(h, needle));
        CHECK(check_all_directions<Factorized>(h, needle));
        StrSearcher s = StrSearcher::new_(h, needle);
        usize count = 0;
        while (s.next_match().is_some()) ++count;
        // Later copies may overwrite earlier ones, so fewer than the 50 planted may survive. The
        // positions were compared with the model above; this shows that there was enough to find.
        CHECK(count >= 20);
    }
}

TEST_CASE(char_searcher_finds_whole_characters) {
    // é is C3 A9; U+A9A9 (EA A6 A9) ends in the same byte and must be rejected.
    Str h = "x\xEA\xA6\xA9y\xC3\xA9z\xC3\xA9";
    // x is byte 0, U+A9A9 bytes 1 to 3 and y byte 4, so the matches are [5, 7) and [8, 10), and
    // the A9 at 3 must not count as one.
    CharSearcher s = CharSearcher::new_(h, U'\u00E9');
    CHECK(s.utf8_size() == 2);
    Option<Range> first = s.next_match();
    CHECK(first.is_some() && first.unwrap_unchecked() == (Range{5, 7}));
    Option<Range> second = s.next_match();
    CHECK(second.is_some() && second.unwrap_unchecked() == (Range{8, 10}));
    CHECK(s.next_match().is_none());

    CharSearcher b = CharSearcher::new_(h, U'\u00E9');
    CHECK_EQ(start_of(b.next_match_back()), 8L);
    CHECK_EQ(start_of(b.next_match_back()), 5L);
    CHECK_EQ(start_of(b.next_match_back()), -1L);

    // The other way round, the A9 bytes at 6 and 9 that end each é must not match for U+A9A9.
    CharSearcher t = CharSearcher::new_(h, U'\uA9A9');
    CHECK_EQ(start_of(t.next_match()), 1L);
    CHECK_EQ(start_of(t.next_match()), -1L);

    // The step form reports whole characters.
    CharSearcher steps = CharSearcher::new_("a\xC3\xA9", U'\u00E9');
    CHECK(steps.next() == SearchStep::Reject(0, 1));
    CHECK(steps.next() == SearchStep::Match(1, 3));
    CHECK(steps.next().is_done());
}

// Characters whose encodings share bytes, searched from both ends.
TEST_CASE(char_searcher_random_against_naive) {
    // U+00E9, U+A9A9 and U+0929 all end in the byte A9, and U+1041 (E1 81 81) ends in the same
    // byte twice, so looking at the last byte alone would mislead.
    static const char32_t POOL[] = {U'a', U'\u00E9', U'\uA9A9', U'\u1041', U'\U00010A0A', U'\U0001F600', U'\u0929'};
    Rng rng{77};
    static char buf[600];
    for (int round = 0; round < 3000; ++round) {
        // At most 99 characters of at most 4 bytes make 396, which fits the buffer.
        usize len = 0, count = rng.below(100);
        for (usize i = 0; i < count; ++i)
            len += core::str::encode_utf8_raw(POOL[rng.below(7)], reinterpret_cast<u8*>(buf + len));
        Str h(buf, len);
        char32_t c = POOL[rng.below(7)];
        u8 enc[4];
        // The second argument fills enc and gives its length, so the needle is the encoding of c.
        Str needle(reinterpret_cast<const char*>(enc), core::str::encode_utf8_raw(c, enc));
        // A character searcher agrees with substring search for its encoding.
        CharSearcher cs = CharSearcher::new_(h, c);
        NaiveSearch model{h, needle, 0, h.len()};
        // The text has at most 99 characters, so None comes before 200 turns.
        for (int i = 0; i < 200; ++i) {
            bool front = rng.below(2) == 0;
            Option<Range> got = front ? cs.next_match() : cs.next_match_back();
            Option<Range> want = front ? model.next_match() : model.next_match_back();
            if (!same(got, want)) {
                CHECK(same(got, want));
                return;
            }
            if (got.is_none()) break;
        }
    }
}

TEST_CASE(predicate_and_set_searchers) {
    // The digits stand at 1, 3 and 4. Steps and match calls share one position, so after the step
    // [1, 2) the next match has to skip the b and report 3.
    auto digits = core::str::pattern::into_searcher("a1b22", [](char32_t c) { return c >= U'0' && c <= U'9'; });
    CHECK(digits.next() == SearchStep::Reject(0, 1));
    CHECK(digits.next() == SearchStep::Match(1, 2));
    CHECK_EQ(start_of(digits.next_match()), 3L);
    CHECK_EQ(start_of(digits.next_match_back()), 4L);
    // The back took 4 and the front had already taken 3, so nothing is left.
    CHECK_EQ(start_of(digits.next_match_back()), -1L);

    static const char32_t SET[] = {U'\u00E9', U'x'};
    auto set = core::str::pattern::into_searcher("\xC3\xA9zx", core::Slice<const char32_t>(SET));
    CHECK(set.next() == SearchStep::Match(0, 2));
    CHECK(set.next() == SearchStep::Reject(2, 3));
    CHECK(set.next_back() == SearchStep::Match(3, 4));
    // The back has taken x, so the front is done after z without reaching the end of the text.
    CHECK(set.next().is_done());
}
