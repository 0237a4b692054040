/*
 * Iterators over text are tested by flattening the pieces they yield into one string joined with
 * '|', which is then compared with a literal. forward() drains an iterator from the front, while
 * backward() drains it from the back and restores the order, so both can be held to the same
 * expected text. mixed_ends_agree() instead draws from the two ends at random and compares the
 * pieces with a front-only run. The joined results are views of static buffers, so a result must
 * be used before the next call with the same iterator type.
 */
#include "core/str/iter.hpp"

#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

using core::Option;
using core::Str;
using core::u64;
using core::usize;

namespace {

// Up to 16 pieces joined as "piece|piece|...", for comparing with a table.
struct Joined {
    // The pieces, their separators and the closing zero must fit here together, as add() does not
    // check the space.
    char text[512];
    usize len = 0;
    usize count = 0;
    // The separator depends on the number of pieces and not on the length, so an empty first piece
    // still counts: "" then "a" gives "|a". No pieces and one empty piece both give "", so a test
    // that must tell them apart has to ask the iterator itself.
    void add(Str piece) {
        if (count++ > 0) text[len++] = '|';
        for (char c : piece) text[len++] = c;
        text[len] = '\0';
    }
    Str str() const { return Str(text, len); }
};

// The buffer is static because the returned Str points into it and must outlive the call.
template <class It> Str forward(It it) {
    static Joined j;
    // The static object still holds the previous call's pieces, so its length and count must
    // return to zero first.
    j = Joined{};
    j.text[0] = '\0';
    while (Option<Str> p = it.next()) j.add(p.unwrap_unchecked());
    return j.str();
}

// Taken from the back, then shown in forward order.
template <class It> Str backward(It it) {
    // Only views are kept here, so the text being split must stay alive until the pieces are
    // joined below. At most 64 pieces fit.
    Str pieces[64];
    usize n = 0;
    while (Option<Str> p = it.next_back()) pieces[n++] = p.unwrap_unchecked();
    static Joined j;
    j = Joined{};
    j.text[0] = '\0';
    while (n > 0) j.add(pieces[--n]);
    return j.str();
}

using Rng = zt_support::Rng;

// Any interleaving of the two ends yields the forward sequence: the front
// items as its beginning and the back items, reversed, as its end. (This
// holds for patterns whose occurrences cannot overlap; for "aa" in "aaa" the
// leftmost and the rightmost matches differ by nature.)
template <class Make> bool mixed_ends_agree(Make make, Rng& rng) {
    // The arrays bound the input: a text may yield at most 128 pieces.
    Str all[128], front[128], back[128];
    usize n = 0, nf = 0, nb = 0;
    // Two iterators are needed since the first is used up. make() must build both over the same
    // text, because the pieces are also compared by address.
    auto it = make();
    while (Option<Str> p = it.next()) all[n++] = p.unwrap_unchecked();
    auto mixed = make();
    for (;;) {
        bool from_front = rng.below(2) == 0;
        Option<Str> p = from_front ? mixed.next() : mixed.next_back();
        // The loop ends at the first empty answer from either end. If that end gave up while
        // pieces were left for the other, the count below comes out short.
        if (p.is_none()) break;
        if (from_front)
            front[nf++] = p.unwrap_unchecked();
        else
            back[nb++] = p.unwrap_unchecked();
    }
    // Equal totals also keep the indices into `all` valid in both loops below.
    if (nf + nb != n) return false;
    // Equal contents are not enough: two pieces "a" from different places look alike, and only the
    // address shows that the right one was returned.
    for (usize i = 0; i < nf; ++i)
        if (!(front[i] == all[i]) || front[i].data() != all[i].data()) return false;
    // back[0] is the last piece of all, so with n = 4, back[1] must match all[2].
    for (usize i = 0; i < nb; ++i)
        if (!(back[i] == all[n - 1 - i]) || back[i].data() != all[n - 1 - i].data()) return false;
    return true;
}

}  // namespace

TEST_CASE(split_by_each_kind_of_pattern) {
    struct Case {
        Str text;
        Str split_comma;
        Str split_terminator_comma;
    };
    // The two columns differ only where the text ends in a separator or is empty: "a,b," splits
    // into "a", "b" and "", and the terminator form drops that last empty piece. For "," this
    // leaves two empty pieces against one.
    static const Case CASES[] = {
        {"a,b,,c", "a|b||c", "a|b||c"}, {"a,b,", "a|b|", "a|b"}, {",a", "|a", "|a"}, {"", "", ""}, {",", "|", ""},
        {"abc", "abc", "abc"},          {",,", "||", "|"},
    };
    for (const Case& c : CASES) {
        CHECK_EQ(forward(core::str::split(c.text, ',')), c.split_comma);
        CHECK_EQ(backward(core::str::split(c.text, ',')), c.split_comma);
        CHECK_EQ(forward(core::str::split(c.text, ",")), c.split_comma);
        CHECK_EQ(backward(core::str::split(c.text, ",")), c.split_comma);
        CHECK_EQ(forward(core::str::split_terminator(c.text, ',')), c.split_terminator_comma);
        CHECK_EQ(backward(core::str::split_terminator(c.text, ',')), c.split_terminator_comma);
    }
    // The empty split of "" yields one empty piece, split_terminator none.
    CHECK_EQ(core::str::split("", ',').next().is_some(), true);
    CHECK(core::str::split_terminator("", ',').next().is_none());

    // The single ':' between b and c is no match for "::" and stays in its piece.
    CHECK_EQ(forward(core::str::split("a::b:c::", "::")), "a|b:c|");
    CHECK_EQ(backward(core::str::split("a::b:c::", "::")), "a|b:c|");
    // An empty pattern matches at every character boundary including both ends, here 0, 1 and 2,
    // hence the empty pieces around "a" and "b".
    CHECK_EQ(forward(core::str::split("ab", "")), "|a|b|");
    CHECK_EQ(backward(core::str::split("ab", "")), "|a|b|");
    CHECK_EQ(forward(core::str::split("x\xC3\xA9y\xC3\xA9", U'\u00E9')), "x|y|");
    // Each digit is a separator of its own, so "22" leaves an empty piece between its two digits.
    CHECK_EQ(forward(core::str::split("a1b22c", [](char32_t c) { return c >= U'0' && c <= U'9'; })), "a|b||c");
    static const char32_t SEPARATORS[] = {U' ', U';'};
    CHECK_EQ(forward(core::str::split("a b;c", core::Slice<const char32_t>(SEPARATORS))), "a|b|c");
    CHECK_EQ(backward(core::str::split("a b;c", core::Slice<const char32_t>(SEPARATORS))), "a|b|c");

    // Range-for, and the remainder between the two ends.
    Joined j;
    for (Str piece : core::str::split("1-2-3", '-')) j.add(piece);
    CHECK_EQ(j.str(), "1|2|3");
    auto it = core::str::split("1-2-3-4", '-');
    CHECK(it.next().unwrap_unchecked() == "1");
    CHECK(it.next_back().unwrap_unchecked() == "4");
    // The separators beside the two pieces already taken are gone as well.
    CHECK(it.remainder().unwrap_unchecked() == "2-3");
}

TEST_CASE(split_from_both_ends_in_any_order) {
    Rng rng{31};
    static char buf[64];
    for (int round = 0; round < 4000; ++round) {
        usize len = rng.below(30);
        // With only three letters, adjacent separators and "a," turn up often. Neither pattern can
        // overlap itself, as mixed_ends_agree() requires.
        for (usize i = 0; i < len; ++i) buf[i] = "ab,"[rng.below(3)];
        Str s(buf, len);
        CHECK(mixed_ends_agree([&] { return core::str::split(s, ','); }, rng));
        CHECK(mixed_ends_agree([&] { return core::str::split(s, "a,"); }, rng));
        CHECK(mixed_ends_agree([&] { return core::str::split(s, ""); }, rng));
        CHECK(mixed_ends_agree([&] { return core::str::split_terminator(s, ','); }, rng));
        CHECK(mixed_ends_agree([&] { return core::str::lines(s); }, rng));
        CHECK(mixed_ends_agree([&] { return core::str::split_ascii_whitespace(s); }, rng));
    }
}

TEST_CASE(matches_and_match_indices_from_both_ends) {
    CHECK_EQ(forward(core::str::matches("abXabYab", "ab")), "ab|ab|ab");
    auto idx = core::str::match_indices("abXabYab", "ab");
    Option<core::str::MatchIndex> first = idx.next();
    Option<core::str::MatchIndex> last = idx.next_back();
    // Both ends narrow one shared range: after offsets 0 and 6 are taken, only the match at 3 is
    // left, and then both ends are empty.
    Option<core::str::MatchIndex> middle = idx.next();
    CHECK(first.is_some() && first.unwrap_unchecked().index == 0);
    CHECK(last.is_some() && last.unwrap_unchecked().index == 6);
    CHECK(middle.is_some() && middle.unwrap_unchecked().index == 3 && middle.unwrap_unchecked().text == "ab");
    CHECK(idx.next().is_none() && idx.next_back().is_none());

    auto digits = core::str::match_indices("a12b3", [](char32_t c) { return c >= U'0' && c <= U'9'; });
    // 99 stands for no match and lies beyond every offset in these short texts.
    auto index_of = [](Option<core::str::MatchIndex> m) { return m.is_some() ? m.unwrap_unchecked().index : 99; };
    CHECK_EQ(index_of(digits.next()), usize{1});
    CHECK_EQ(index_of(digits.next_back()), usize{4});
    CHECK_EQ(index_of(digits.next()), usize{2});
    CHECK(digits.next().is_none());

    CHECK_EQ(core::str::find("hello", "ll").unwrap_or(99), usize{2});
    CHECK_EQ(core::str::rfind("abcabc", 'b').unwrap_or(99), usize{4});
    CHECK(core::str::find("hello", "xyz").is_none());
    CHECK(core::str::contains("h\xC3\xA9llo", U'\u00E9'));
    CHECK(!core::str::contains("hello", U'\u00E9'));
}

TEST_CASE(lines) {
    struct Case {
        Str text, lines;
    };
    // A '\r' is dropped only right before '\n', so "a\rb\n" and "a\r" keep theirs. A final '\n'
    // ends the last line without opening another: "a\n\nb\n\n" has the four lines "a", "", "b" and
    // "".
    static const Case CASES[] = {
        {"a\nb\n", "a|b"},  {"a\r\nb", "a|b"}, {"a\n\nb\n\n", "a||b|"}, {"", ""},       {"\n", ""},
        {"a\rb\n", "a\rb"}, {"a\r", "a\r"},    {"a\r\n\r\n", "a|"},     {"one", "one"},
    };
    for (const Case& c : CASES) {
        CHECK_EQ(forward(core::str::lines(c.text)), c.lines);
        CHECK_EQ(backward(core::str::lines(c.text)), c.lines);
        CHECK_EQ(forward(core::str::lines_any(c.text)), c.lines);
    }
}

TEST_CASE(whitespace_splitting) {
    // U+3000 and U+00A0 are Unicode whitespace; U+200B is not.
    Str text =
        "  a\tb\xE3\x80\x80"
        "c\xC2\xA0"
        "d\xE2\x80\x8B"
        "e \n";
    // The literals are broken after the escapes because a following letter such as 'c' or 'e'
    // would be read as another hex digit.
    CHECK_EQ(forward(core::str::split_whitespace(text)),
             "a|b|c|d\xE2\x80\x8B"
             "e");
    CHECK_EQ(backward(core::str::split_whitespace(text)),
             "a|b|c|d\xE2\x80\x8B"
             "e");
    CHECK_EQ(forward(core::str::split_whitespace("   ")), "");
    // U+00A0 is not ASCII whitespace, so its two bytes come out as a piece here, whereas
    // split_whitespace() above separates at it.
    CHECK_EQ(forward(core::str::split_ascii_whitespace(" a\x0C"
                                                       "b\r\n\xC2\xA0 ")),
             "a|b|\xC2\xA0");
    CHECK_EQ(backward(core::str::split_ascii_whitespace(" a\x0C"
                                                        "b\r\n\xC2\xA0 ")),
             "a|b|\xC2\xA0");
    auto words = core::str::split_whitespace("x y z");
    CHECK(words.next_back().unwrap_unchecked() == "z");
    CHECK(words.next().unwrap_unchecked() == "x");
    CHECK(words.next_back().unwrap_unchecked() == "y");
    CHECK(words.next().is_none() && words.next_back().is_none());
}

TEST_CASE(characters_and_bytes) {
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8, which puts their starts at 0, 1, 3
    // and 6.
    Str s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    static const char32_t WANT[] = {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600'};
    static const usize OFFSETS[] = {0, 1, 3, 6};
    usize i = 0;
    for (char32_t c : core::str::chars(s)) {
        CHECK_EQ(c, WANT[i]);
        ++i;
    }
    CHECK_EQ(i, usize{4});
    auto back = core::str::chars(s);
    // count() must leave the iterator unspent, since the same object is read from both ends
    // afterwards.
    CHECK_EQ(back.count(), usize{4});
    CHECK_EQ(back.next_back().unwrap_or(0), U'\U0001F600');
    CHECK_EQ(back.next().unwrap_or(0), U'a');
    CHECK(back.as_str() == "\xC3\xA9\xE4\xB8\xAD");

    auto indices = core::str::char_indices(s);
    Option<core::str::CharIndex> last = indices.next_back();
    // An index taken from the back still counts bytes from the start of the text.
    CHECK(last.is_some() && last.unwrap_unchecked() == (core::str::CharIndex{6, U'\U0001F600'}));
    for (usize k = 0; k < 3; ++k) {
        Option<core::str::CharIndex> ci = indices.next();
        CHECK(ci.is_some() && ci.unwrap_unchecked() == (core::str::CharIndex{OFFSETS[k], WANT[k]}));
    }
    CHECK(indices.next().is_none() && indices.next_back().is_none());

    auto b = core::str::bytes("xyz");
    CHECK_EQ(b.len(), usize{3});
    CHECK_EQ(static_cast<unsigned>(b.next_back().unwrap_or(0)), unsigned{'z'});
    CHECK_EQ(static_cast<unsigned>(b.next().unwrap_or(0)), unsigned{'x'});
    CHECK_EQ(b.len(), usize{1});
}

TEST_CASE(split_once_strip_and_trim_on_text) {
    // The first '=' decides here and the last one in rsplit_once(), so the other '=' stays inside
    // a half.
    const core::Option<core::str::Halves> kv = core::str::split_once("k=v=w", '=');
    CHECK_EQ(kv.unwrap().first, "k");
    CHECK_EQ(kv.unwrap().second, "v=w");
    CHECK_EQ(core::str::rsplit_once("k=v=w", '=').unwrap().first, "k=v");
    // Any pattern: a text, a character beyond ASCII, a predicate.
    CHECK_EQ(core::str::split_once("a::b", "::").unwrap().second, "b");
    CHECK_EQ(core::str::split_once("xé→y", U'→').unwrap().first, "xé");
    CHECK_EQ(core::str::rsplit_once("a1b2c", [](core::char_ c) { return c >= '0' && c <= '9'; }).unwrap().second, "c");
    CHECK(core::str::split_once("abc", ',').is_none());

    CHECK(core::str::starts_with("héllo", "hé") && !core::str::starts_with("hé", "héllo"));
    CHECK(core::str::ends_with("héllo", "llo") && core::str::ends_with("", ""));
    CHECK_EQ(core::str::strip_prefix("cpu.max", "cpu.").unwrap(), "max");
    CHECK_EQ(core::str::strip_suffix("cpu.max", ".max").unwrap(), "cpu");
    // A prefix that does not match gives none, not the unchanged text.
    CHECK(core::str::strip_prefix("cpu", "cpu.").is_none());

    // ASCII whitespace only: U+00A0 and U+0085 stay.
    CHECK_EQ(core::str::trim_ascii(" \t é \r\n"), "é");
    // Trimming stops at the first character that is not ASCII whitespace, so the space behind
    // U+00A0 stays too.
    CHECK_EQ(core::str::trim_ascii_start("\u00a0 x "), "\u00a0 x ");
    CHECK_EQ(core::str::trim_ascii_end(" x \u0085"), " x \u0085");
    CHECK_EQ(core::str::trim_ascii(" \n "), "");
}
