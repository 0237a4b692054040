/*
 * Checks the lossy UTF-8 chunk iterator, which splits bytes into pairs of a valid run and the
 * ill-formed bytes after it, in three ways. A table compares the chunks, rendered as text, with
 * hand-written results. A second test feeds pseudo-random bytes to the iterator and to a
 * byte-at-a-time model in step, comparing each pair of boundaries. The last test checks the quoted
 * and escaped debug output.
 */
#include "core/str/lossy.hpp"

#include <stdio.h>

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/rng.hpp"

using core::Option;
using core::Slice;
using core::Str;
using core::u64;
using core::u8;
using core::usize;
using core::str::lossy::Utf8Chunk;
using core::str::lossy::Utf8Chunks;

namespace {

// The chunks as "valid[hex of invalid]" pieces.
Str describe(Slice<const u8> bytes) {
    // The returned Str points into this static buffer, so the next call overwrites it; compare a
    // result before asking for another.
    static char buf[1024];
    usize len = 0;
    Utf8Chunks chunks(bytes);
    while (Option<Utf8Chunk> c = chunks.next()) {
        for (char ch : c.unwrap_unchecked().valid()) buf[len++] = ch;
        buf[len++] = '[';
        // Size 4 leaves room for two hex digits and the terminator; only the digits count towards
        // len, so the next write replaces the terminator.
        for (u8 b : c.unwrap_unchecked().invalid()) len += static_cast<usize>(snprintf(buf + len, 4, "%02X", b));
        buf[len++] = ']';
    }
    return Str(buf, len);
}

using zt_support::bytes_of;

// The chunking rule stated byte by byte: scan, accept what may continue a
// character, and cut at the first byte that may not.
struct ModelChunk {
    // Both are offsets from the start of the scanned bytes, so the invalid part is the range from
    // valid_end to invalid_end.
    usize valid_end, invalid_end;
};
ModelChunk model_next(const u8* s, usize n) {
    // Reading past the end gives 0, which is below every continuation range, so a truncated
    // character fails like one with a wrong byte: E2 82 stops with valid 0 and i 2.
    auto at = [&](usize k) -> unsigned { return k < n ? s[k] : 0; };
    auto cont = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
    usize i = 0, valid = 0;
    while (i < n) {
        unsigned b = s[i++];
        if (b < 0x80) {
            valid = i;
            continue;
        }
        unsigned lo = 0x80, hi = 0xBF;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
        usize width = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (width == 0) break;
        // The offending byte is not consumed and starts the next chunk: F4 90 ends with i at 1,
        // giving [F4] and then [90].
        if (at(i) < lo || at(i) > hi) break;
        ++i;
        bool ok = true;
        for (usize k = 2; k < width && ok; ++k) {
            if (!cont(at(i)))
                ok = false;
            else
                ++i;
        }
        if (!ok) break;
        valid = i;
    }
    return ModelChunk{valid, i};
}

}  // namespace

TEST_CASE(chunks_of_ill_formed_input) {
    struct Case {
        const char* bytes;
        usize len;
        const char* want;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows, and b is
    // one.
    static const Case CASES[] = {
        {"a\xF0\x90\x80"
         "b",
         5, "a[F09080]b[]"},  // one run of three bytes
        {"a\x80\x80"
         "b",
         4, "a[80][80]b[]"},  // two runs of one byte
        {"\xF5", 1, "[F5]"},
        {"ok", 2, "ok[]"},
        {"\xC3\xA9\xED\xA0\x80", 5, "\xC3\xA9[ED][A0][80]"},  // a surrogate: the lead byte alone
        {"\xE2\x82", 2, "[E282]"},                            // cut off at the end
        {"x\xE2\x82"
         "y",
         4, "x[E282]y[]"},
        {"\xF4\x90", 2, "[F4][90]"},
    };
    for (const Case& c : CASES) CHECK_EQ(describe(bytes_of(c.bytes, c.len)), c.want);
    // Empty input yields no chunk at all, rather than one with two empty parts.
    CHECK(Utf8Chunks(Slice<const u8>()).next().is_none());
}

TEST_CASE(chunks_agree_with_the_byte_rule_on_random_input) {
    zt_support::Rng rng{3};
    auto next = [&] { return rng.next(); };
    // Mostly bytes at the edges of the lead and continuation ranges, where the rules change.
    static const u8 POOL[] = {'a',  ' ',  0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                              0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF, 0x90, 0x8F};
    static u8 buf[200];
    for (int round = 0; round < 20000; ++round) {
        usize n = static_cast<usize>(next() % 40);
        for (usize i = 0; i < n; ++i) buf[i] = POOL[next() % sizeof POOL];
        Utf8Chunks chunks{Slice<const u8>(buf, n)};
        usize pos = 0;
        while (pos < n) {
            ModelChunk want = model_next(buf + pos, n - pos);
            Option<Utf8Chunk> got = chunks.next();
            // The valid part is also compared by address, so it must be a view into buf at pos,
            // not a copy.
            bool agree = got.is_some() && got.unwrap_unchecked().valid().len() == want.valid_end &&
                         got.unwrap_unchecked().valid().bytes() == buf + pos &&
                         got.unwrap_unchecked().invalid().len() == want.invalid_end - want.valid_end;
            if (!agree) {
                CHECK(agree);
                return;
            }
            // Moves by at least one, since the model consumes a byte whenever input remains.
            pos += want.invalid_end;
        }
        CHECK(chunks.next().is_none());
    }
}

TEST_CASE(debug_form_escapes_and_shows_bad_bytes_in_hex) {
    const u8 bytes[] = {0x61, 0x27, 0xFF};
    CHECK_EQ(zt::render<"{:?}">(Utf8Chunks(Slice<const u8>(bytes)).debug()), "\"a\\'\\xFF\"");
    // Both quotes and control characters are escaped; valid non-ASCII stays.
    CHECK_EQ(zt::render<"{:?}">(core::str::lossy::Debug(bytes_of("\"x\n\xC3\xA9\xF0\x90\x80", 8))),
             "\"\\\"x\\n\xC3\xA9\\xF0\\x90\\x80\"");
    CHECK_EQ(zt::render<"{:?}">(core::str::lossy::Debug(Slice<const u8>())), "\"\"");
    // A combining mark (U+0301, a grapheme extender) is escaped.
    CHECK_EQ(zt::render<"{:?}">(core::str::lossy::Debug(bytes_of("e\xCC\x81", 3))), "\"e\\u{301}\"");
}
