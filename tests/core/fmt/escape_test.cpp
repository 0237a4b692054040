// Escaping: character and string Debug, the character escape iterators, the
// string adapters and the byte escapes.

#include "core/char/escape.hpp"

#include "core/ascii/ascii.hpp"
#include "core/fmt/format_string.hpp"
#include "core/str/escape.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::char_;
using core::Str;
using core::u8;
using core::usize;
using core::fmt::Formatter;
using zt::render;
using zt::TestSink;

namespace {

// Text of up to 1023 bytes built from characters.
struct Text {
    char bytes[1024] = {};
    usize len = 0;

    // The encoder writes at the current end and returns the number of bytes written, so len counts
    // bytes and not characters: é adds 2.
    Text& push(char_ c) {
        len += core::fmt::encode_utf8_raw(c, bytes + len);
        return *this;
    }
    Text& push(Str s) {
        for (char c : s) bytes[len++] = c;
        return *this;
    }
    // The view points into this object's array, so it must not outlive the Text, and a later push
    // doesn't lengthen it.
    Str str() const { return Str(bytes, len); }

    friend bool operator==(const Text& a, Str b) { return a.str() == b; }
    friend bool operator==(Str a, const Text& b) { return a == b.str(); }
};

// String Debug as the rules define it, character by character.
Text reference_debug(Str s) {
    // The decoder below doesn't validate: s must be well-formed UTF-8.
    Text out;
    out.push(U'"');
    const core::u8* p = s.bytes();
    const core::u8* end = p + s.len();
    while (p < end) {
        core::u32 b0 = *p++;
        char_ c = b0;
        if (b0 >= 0x80) {
            // The mask strips the length marker from the lead byte, then each continuation byte
            // adds six bits. For é, 0xC3 gives 3 and 0xA9 gives 0x29, so code is (3 << 6) | 0x29 =
            // 0xE9.
            core::u32 code = b0 & (b0 < 0xE0 ? 0x1F : b0 < 0xF0 ? 0x0F : 0x07);
            while (p < end && (*p & 0xC0) == 0x80) code = (code << 6) | (*p++ & 0x3F);
            c = code;
        }
        // The switches stand for combining marks, single quotes and double quotes, in that order.
        // Inside a string the single quote stays as it is, and a combining mark is escaped
        // wherever it stands.
        for (char_ e : core::character::escape_debug_ext(c, {true, false, true})) out.push(e);
    }
    out.push(U'"');
    return out;
}

// Taking the iterator by value leaves the caller's own at its position, so a test can collect it
// and then render or step the same one.
template <class It> Text collect(It it) {
    Text out;
    for (char_ c : it) out.push(c);
    return out;
}

}  // namespace

namespace zt {
inline Shown show(const Text& text) { return show(text.str()); }
}  // namespace zt

TEST_CASE(string_and_character_debug) {
    // a, double quote, b, backslash, tab.
    CHECK_EQ(render<"{:?}">(Str("a\"b\\\t")), "\"a\\\"b\\\\\\t\"");
    CHECK_EQ(render<"{:?}">(Str("it's")), "\"it's\"");
    // The two quotes swap roles between the forms: a character escapes the single quote and leaves
    // the double, a string does the opposite.
    CHECK_EQ(render<"{:?}">(U'\''), "'\\''");
    CHECK_EQ(render<"{:?}">(U'"'), "'\"'");
    CHECK_EQ(render<"{:?}">(U'\0'), "'\\0'");
    CHECK_EQ(render<"{:?}">(Str("\r\n\x01\x7f")), "\"\\r\\n\\u{1}\\u{7f}\"");
    // A combining mark: escaped alone, and in string Debug even after a letter.
    CHECK_EQ(render<"{:?}">(U'\u0301'), "'\\u{301}'");
    CHECK_EQ(render<"{:?}">(Str("e\u0301")), "\"e\\u{301}\"");
    CHECK_EQ(render<"{:?}">(U'\u00a0'), "'\\u{a0}'");
    CHECK_EQ(render<"{:?}">(U'é'), "'é'");
    CHECK_EQ(render<"{:?}">(U'\ue000'), "'\\u{e000}'");
    CHECK_EQ(render<"{:?}">(U'\U0001F600'), "'\U0001F600'");
    CHECK_EQ(render<"{:?}">(Str("\u200b\u2028x")), "\"\\u{200b}\\u{2028}x\"");
    CHECK_EQ(render<"{:?}">(char_(0x10FFFF)), "'\\u{10ffff}'");
    CHECK_EQ(render<"{:?}">('A'), "'A'");
    CHECK_EQ(render<"{:?}">("lit\n"), "\"lit\\n\"");
    CHECK_EQ(render<"{:?}">(Str()), "\"\"");
    // Width, fill and precision are ignored.
    CHECK_EQ(render<"{:*^20?}">(Str("ab")), "\"ab\"");
    CHECK_EQ(render<"{:20.1?}">(U'x'), "'x'");
}

// The word-at-a-time scans against the rules applied character by character:
// every ASCII byte at every position of a short and a long string, then mixed
// text with characters of every length.
TEST_CASE(string_debug_matches_the_character_rules) {
    // One sink and formatter serve all the strings, so the sink has to be cleared before each
    // rendering or the texts would pile up.
    TestSink sink;
    Formatter f(sink);
    // 13 bytes: one 8-byte word and single bytes; 35: two 16-byte blocks and
    // the last 16 bytes again.
    for (usize len : {usize{13}, usize{35}}) {
        for (int b = 0; b < 0x80; ++b) {
            for (usize at = 0; at < len; ++at) {
                char bytes[35];
                for (char& c : bytes) c = 'a';
                bytes[at] = static_cast<char>(b);
                // The explicit length keeps the byte 0 inside the text when b is 0.
                Str s(bytes, len);
                sink.clear();
                CHECK(core::fmt::debug_str(s, f).is_ok());
                CHECK_EQ(sink.str(), reference_debug(s));
            }
        }
    }
    const char_ alphabet[] = {U'a',          U'"',      U'\\',   U'\n', U'é',  U'\u0301',     U'\u00a0',    U'中',
                              U'\U0001F600', U'\ue000', U'\x7f', U'\'', U'\0', U'\U000E0100', U'\U0010FFFF'};
    // A fixed seed gives the same 2000 texts in each run, so a mismatch can be reproduced.
    core::u64 seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        Text text;
        // Lengths run from 0 to 39, so the empty string and lengths on both sides of 8, 16 and 32
        // bytes occur.
        usize n = round % 40;
        for (usize i = 0; i < n; ++i) {
            // The multiplication wraps modulo 2^64. The low bits of such a generator repeat after
            // short periods, so the pick is taken from bit 33 upwards.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // Mostly plain ASCII, so that whole clean words occur.
            usize pick = (seed >> 33) % 32;
            // Picks 0 to 14 choose from the alphabet; the other 17 of the 32 give lowercase
            // letters, 15 becoming 'q' and 20 becoming 'b'.
            text.push(pick < sizeof alphabet / sizeof alphabet[0] ? alphabet[pick] : char_('b' + pick % 20));
        }
        sink.clear();
        CHECK(core::fmt::debug_str(text.str(), f).is_ok());
        CHECK_EQ(sink.str(), reference_debug(text.str()));
    }
}

TEST_CASE(string_debug_writes_unescaped_runs_at_once) {
    TestSink sink;
    Formatter f(sink);
    struct Case {
        Str text;
        int calls;
    };
    const Case cases[] = {
        // The two quotes, and the text between them in one write.
        {"", 2},
        {"plain", 3},
        {"plain text longer than several words, h\u00e9llo w\u00f6rld \u4e2d\u6587 \U0001F600", 3},
        // quote, a, backslash, n, b, quote: an escape goes a character at a time.
        {"a\nb", 6},
        {"\n", 4},
        {"\u0301", 2 + 7},
    };
    for (const Case& c : cases) {
        sink.clear();
        CHECK(core::fmt::debug_str(c.text, f).is_ok());
        CHECK_EQ(sink.calls, c.calls);
    }
    // A character is one write.
    sink.clear();
    // Unlike the same mark in a string, the quotes and the whole escape go out together.
    CHECK(core::fmt::debug_char(U'\u0301', f).is_ok());
    CHECK_EQ(sink.calls, 1);

    // A failing sink ends the rendering at once.
    for (int fail_after = 0; fail_after < 6; ++fail_after) {
        sink.clear();
        sink.fail_after = fail_after;
        // The text needs six writes, so limits 0 to 5 each make one of them fail: 0 refuses the
        // opening quote, 5 the closing one. The refused write is counted too, hence the plus one,
        // and a higher count would mean that writing went on after the error.
        CHECK(core::fmt::debug_str("a\nb", f).is_err());
        CHECK_EQ(sink.calls, fail_after + 1);
    }
}

TEST_CASE(unicode_escape_iterator) {
    struct Case {
        char_ c;
        Str expected;
    };
    const Case cases[] = {
        {0, "\\u{0}"}, {0x41, "\\u{41}"}, {0xE9, "\\u{e9}"}, {0x1F600, "\\u{1f600}"}, {0x10FFFF, "\\u{10ffff}"}};
    for (const Case& c : cases) {
        core::character::EscapeUnicode e = core::character::escape_unicode(c.c);
        CHECK_EQ(e.len(), c.expected.len());
        // Asking for the last character must leave e unmoved, since the loop below copies it as a
        // fresh iterator.
        CHECK_EQ(e.last().unwrap(), U'}');
        // Exact length after every step; Display writes what is left.
        for (usize taken = 0; taken <= c.expected.len(); ++taken) {
            core::character::EscapeUnicode rest = e;
            if (taken > 0) CHECK_EQ(rest.nth(taken - 1).is_some(), true);
            CHECK_EQ(rest.len(), c.expected.len() - taken);
            CHECK_EQ(rest.size_hint().lower, rest.len());
            CHECK_EQ(rest.size_hint().upper.unwrap(), rest.len());
            // The expected text is ASCII, so a count of characters is also a valid byte offset; at
            // the full length the suffix is empty.
            CHECK_EQ(render<"{}">(rest), c.expected.suffix_from_unchecked(taken));
        }
        CHECK_EQ(collect(e), c.expected);
        core::character::EscapeUnicode done = e;
        // One position past the end yields nothing and also uses up the iterator, as the next two
        // checks confirm.
        CHECK(done.nth(c.expected.len()).is_none());
        CHECK(done.last().is_none());
        CHECK(done.next().is_none());
    }
}

TEST_CASE(default_and_debug_escape_iterators) {
    struct Case {
        char_ c;
        Str default_form;
        Str debug_form;
    };
    const Case cases[] = {
        {U'a', "a", "a"},
        {U'\t', "\\t", "\\t"},
        {U'\r', "\\r", "\\r"},
        {U'\n', "\\n", "\\n"},
        {U'\\', "\\\\", "\\\\"},
        {U'\'', "\\'", "\\'"},
        {U'"', "\\\"", "\\\""},
        {U'\0', "\\u{0}", "\\0"},
        {U'\x7f', "\\u{7f}", "\\u{7f}"},
        {U'é', "\\u{e9}", "é"},
        {U'\u0301', "\\u{301}", "\\u{301}"},
        {U'\u00a0', "\\u{a0}", "\\u{a0}"},
        {U'\U0001F600', "\\u{1f600}", "\U0001F600"},
    };
    for (const Case& c : cases) {
        core::character::EscapeDefault d = core::character::escape_default(c.c);
        core::character::EscapeDebug g = core::character::escape_debug(c.c);
        CHECK_EQ(collect(d), c.default_form);
        CHECK_EQ(render<"{}">(d), c.default_form);
        CHECK_EQ(collect(g), c.debug_form);
        CHECK_EQ(render<"{}">(g), c.debug_form);
        // The default form is ASCII: its length in characters is its length in bytes.
        CHECK_EQ(d.len(), c.default_form.len());
        // The debug form can end in a character of several bytes, such as é, so the expected last
        // character is found by walking the iterator and not from the last byte of the text.
        char_ last = 0;
        for (char_ x : core::character::escape_debug(c.c)) last = x;
        CHECK_EQ(g.last().unwrap(), last);
        core::character::EscapeDefault second = d;
        core::Option<char_> nth1 = second.nth(1);
        CHECK_EQ(nth1.is_some(), c.default_form.len() > 1);
        CHECK_EQ(second.len(), c.default_form.len() > 1 ? c.default_form.len() - 2 : 0u);
    }
    // The quote switches.
    CHECK_EQ(collect(core::character::escape_debug_ext(U'"', {true, true, false})), "\"");
    CHECK_EQ(collect(core::character::escape_debug_ext(U'\'', {true, false, true})), "'");
    CHECK_EQ(collect(core::character::escape_debug_ext(U'\u0301', {false, true, true})), "\u0301");
}

TEST_CASE(escape_iterators_show_their_state) {
    core::character::EscapeUnicode u = core::character::escape_unicode(U'é');
    CHECK_EQ(render<"{:?}">(u), "EscapeUnicode { c: 'é', state: Backslash, hex_digit_idx: 1 }");
    (void)u.nth(3);
    CHECK_EQ(render<"{:?}">(u), "EscapeUnicode { c: 'é', state: Value, hex_digit_idx: 0 }");
    CHECK_EQ(render<"{:?}">(core::character::escape_default(U'\n')), "EscapeDefault { state: Backslash('n') }");
    CHECK_EQ(render<"{:?}">(core::character::escape_debug(U'x')), "EscapeDebug(EscapeDefault { state: Char('x') })");
    CHECK_EQ(render<"{:?}">(core::character::escape_default(U'\0')),
             "EscapeDefault { state: Unicode(EscapeUnicode { c: '\\0', state: Backslash, hex_digit_idx: 0 }) }");
}

TEST_CASE(string_escape_adapters) {
    // escape_debug keeps a combining mark after a character, escapes it at the start.
    CHECK_EQ(render<"{}">(core::str::escape_debug("e\u0301")), "e\u0301");
    CHECK_EQ(render<"{}">(core::str::escape_debug("\u0301e")), "\\u{301}e");
    // Both kinds of quote are escaped here, and no quotes are put around the text, unlike string
    // Debug.
    CHECK_EQ(render<"{}">(core::str::escape_debug("'\"\n\u00a0x")), "\\'\\\"\\n\\u{a0}x");
    CHECK_EQ(render<"{}">(core::str::escape_default("tab\t\u00e9")), "tab\\t\\u{e9}");
    CHECK_EQ(render<"{}">(core::str::escape_unicode("a\u00e9")), "\\u{61}\\u{e9}");
    CHECK_EQ(render<"{}">(core::str::escape_debug("")), "");

    // Iteration yields the same text; Display continues where it stopped.
    core::str::iter::EscapeDebug it = core::str::escape_debug("\u0301a\n");
    CHECK_EQ(collect(core::str::escape_debug("\u0301a\n")), "\\u{301}a\\n");
    CHECK_EQ(it.next().unwrap(), U'\\');
    CHECK_EQ(it.next().unwrap(), U'u');
    CHECK_EQ(render<"{}">(it), "{301}a\\n");
    // The front holds the escape already begun, with the brace next and three digits to come,
    // while the rest holds source text not yet escaped.
    CHECK_EQ(render<"{:?}">(it),
             "EscapeDebug { front: EscapeDefault { state: Unicode(EscapeUnicode { c: '\\u{301}', state: LeftBrace, "
             "hex_digit_idx: 2 }) }, rest: \"a\\n\" }");

    // Runs of unescaped characters are one write each.
    TestSink sink;
    CHECK(core::fmt::write<"{}">(sink, core::str::escape_default("abc\tdef")).is_ok());
    // The writes are abc, the whole \t, and def: here an escape is one write, where string Debug
    // sends it a character at a time.
    CHECK_EQ(sink.calls, 3);
}

TEST_CASE(byte_escapes) {
    struct Case {
        u8 byte;
        Str expected;
    };
    const Case cases[] = {{'\t', "\\t"},   {'\r', "\\r"},   {'\n', "\\n"}, {'\\', "\\\\"},  {'\'', "\\'"},
                          {'"', "\\\""},   {' ', " "},      {'~', "~"},    {0x00, "\\x00"}, {0x7F, "\\x7f"},
                          {0x9C, "\\x9c"}, {0xFF, "\\xff"}, {'a', "a"}};
    for (const Case& c : cases) {
        core::ascii::EscapeDefault e = core::ascii::escape_default(c.byte);
        CHECK_EQ(e.len(), c.expected.len());
        // Rendering has to come before the loop below, which consumes e.
        CHECK_EQ(render<"{}">(e), c.expected);
        Text forward;
        for (core::Option<u8> b = e.next(); b.is_some(); b = e.next()) forward.push(b.unwrap());
        CHECK_EQ(forward.str(), c.expected);
    }
    core::ascii::EscapeDefault back = core::ascii::escape_default(0x9C);
    // Both ends draw on the same four characters \x9c: the back gives c, the front gives the
    // backslash, and x9 is left.
    CHECK_EQ(back.next_back().unwrap(), u8('c'));
    CHECK_EQ(back.next().unwrap(), u8('\\'));
    CHECK_EQ(render<"{}">(back), "x9");
    CHECK_EQ(render<"{:?}">(back), "EscapeDefault { .. }");

    // Every byte value, through escape_ascii, against escape_default.
    u8 all[256];
    Text expected;
    for (int b = 0; b < 256; ++b) {
        all[b] = static_cast<u8>(b);
    }
    TestSink sink;
    CHECK(core::fmt::write<"{}">(sink, core::slice::escape_ascii(core::Slice<const u8>(all))).is_ok());
    Str out = sink.str();
    usize at = 0;
    bool all_match = true;
    for (int b = 0; b < 256; ++b) {
        core::ascii::EscapeDefault e = core::ascii::escape_default(static_cast<u8>(b));
        // The bounds test comes before the read, so output that is too short counts as a mismatch.
        // After the first mismatch the short circuit stops at from advancing.
        for (u8 x : e) all_match = all_match && at < out.len() && static_cast<u8>(out.data()[at++]) == x;
    }
    CHECK(all_match);
    // Equal bytes alone would miss surplus output at the end; this check catches it.
    CHECK_EQ(at, out.len());

    const u8 mixed[] = {'o', 'k', 0x00, '"', 'x', 0xFF};
    core::slice::ascii::EscapeAscii it = core::slice::escape_ascii(core::Slice<const u8>(mixed));
    CHECK_EQ(render<"{}">(it), "ok\\x00\\\"x\\xff");
    CHECK_EQ(it.next().unwrap(), u8('o'));
    CHECK_EQ(it.next().unwrap(), u8('k'));
    CHECK_EQ(it.next().unwrap(), u8('\\'));
    // The third next has begun the escape of byte 0x00, so Display first finishes it with x00 and
    // then goes on to the bytes not yet reached.
    CHECK_EQ(render<"{}">(it), "x00\\\"x\\xff");
    CHECK_EQ(render<"{:?}">(it), "EscapeAscii { .. }");
}
