// UTF-8 validation, character decoding, lossy chunks and lossy conversion,
// each against a byte-by-byte reference decoder written from RFC 3629's
// grammar: validation's Utf8Error, the characters of valid text (both
// directions, and their count), every chunk of Utf8Chunks, and
// from_utf8_lossy's text.
#include <string.h>

#include "alloc/string/utf.hpp"
#include "core/str/iter.hpp"
#include "core/str/lossy.hpp"
#include "core/str/utf8.hpp"
#include "tests/fuzz/fuzz.hpp"

using core::u32;
using core::u8;
using core::usize;

namespace {

// Corpus files may be longer than the mutated inputs, up to this.
constexpr usize MAX_INPUT = 1 << 16;

// One step of the reference decoder at `i`: a complete character of `len`
// bytes, or the longest prefix of one (`len` bytes: the lead byte and the
// continuation bytes accepted before a byte that cannot follow, or before
// the end of the input when `incomplete`).
struct Step {
    usize len;
    bool valid;
    bool incomplete;
    u32 code;  // the character, when valid
};

Step step(const u8* s, usize n, usize i) {
    const u8 lead = s[i];
    if (lead < 0x80) return {1, true, false, lead};
    usize need;
    u8 low = 0x80, high = 0xBF;  // the range of the second byte
    u32 code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {1, false, false, 0};
    }
    for (usize k = 1; k <= need; ++k) {
        if (i + k == n) return {k, false, true, 0};
        const u8 b = s[i + k];
        if (b < low || b > high) return {k, false, false, 0};
        low = 0x80, high = 0xBF;
        code = code << 6 | (b & 0x3F);
    }
    return {need + 1, true, false, code};
}

void check_validation(const u8* s, usize n) {
    usize i = 0;
    Step bad{0, true, false, 0};
    while (i < n) {
        Step st = step(s, n, i);
        if (!st.valid) {
            bad = st;
            break;
        }
        i += st.len;
    }
    auto r = core::str::from_utf8(core::Slice<const u8>(s, n));
    if (bad.valid) {
        FUZZ_CHECK(r.is_ok(), "from_utf8 rejected valid text");
        const core::Str text = r.unwrap_unchecked();
        FUZZ_CHECK(reinterpret_cast<const u8*>(text.data()) == s && text.len() == n, "from_utf8 gave other bytes");

        // The characters, from the front and from the back.
        static u32 codes[MAX_INPUT];
        usize count = 0;
        for (usize j = 0; j < n; j += step(s, n, j).len) codes[count++] = step(s, n, j).code;
        core::str::iter::Chars forward = core::str::chars(text);
        FUZZ_CHECKF(forward.count() == count, "count %zu, expected %zu", forward.count(), count);
        for (usize k = 0; k < count; ++k) {
            core::Option<core::char_> c = forward.next();
            FUZZ_CHECKF(c.is_some() && static_cast<u32>(c.unwrap_unchecked()) == codes[k], "character %zu differs", k);
        }
        FUZZ_CHECK(forward.next().is_none(), "more characters than the reference");
        core::str::iter::Chars backward = core::str::chars(text);
        for (usize k = count; k > 0; --k) {
            core::Option<core::char_> c = backward.next_back();
            FUZZ_CHECKF(c.is_some() && static_cast<u32>(c.unwrap_unchecked()) == codes[k - 1],
                        "character %zu differs from the back", k - 1);
        }
        FUZZ_CHECK(backward.next_back().is_none(), "more characters from the back than the reference");
        return;
    }
    FUZZ_CHECK(r.is_err(), "from_utf8 accepted invalid text");
    const core::str::Utf8Error e = r.unwrap_err_unchecked();
    FUZZ_CHECKF(e.valid_up_to() == i, "valid_up_to %zu, expected %zu", e.valid_up_to(), i);
    if (bad.incomplete) {
        FUZZ_CHECK(e.error_len().is_none(), "an incomplete end has an error length");
    } else {
        FUZZ_CHECKF(e.error_len().is_some() && e.error_len().unwrap_unchecked() == bad.len,
                    "error_len differs, expected %zu", bad.len);
    }
}

void check_lossy(const u8* s, usize n) {
    // The reference chunks, and the lossy text built from them.
    static u8 expected[3 * MAX_INPUT];
    usize expected_len = 0;
    core::str::lossy::Utf8Chunks chunks(core::Slice<const u8>(s, n));
    usize i = 0;
    while (i < n) {
        const usize valid_start = i;
        Step st{0, true, false, 0};
        while (i < n && (st = step(s, n, i)).valid) i += st.len;
        const usize valid_len = i - valid_start;
        const usize invalid_len = i < n ? st.len : 0;
        core::Option<core::str::lossy::Utf8Chunk> chunk = chunks.next();
        FUZZ_CHECKF(chunk.is_some(), "no chunk at %zu", valid_start);
        const core::str::lossy::Utf8Chunk& c = chunk.unwrap_unchecked();
        FUZZ_CHECKF(reinterpret_cast<const u8*>(c.valid().data()) == s + valid_start && c.valid().len() == valid_len,
                    "valid part at %zu: %zu bytes, expected %zu", valid_start, c.valid().len(), valid_len);
        FUZZ_CHECKF(c.invalid().data() == s + i && c.invalid().len() == invalid_len,
                    "invalid part at %zu: %zu bytes, expected %zu", i, c.invalid().len(), invalid_len);
        ::memcpy(expected + expected_len, s + valid_start, valid_len);
        expected_len += valid_len;
        if (invalid_len != 0) {
            ::memcpy(expected + expected_len, "\xEF\xBF\xBD", 3);
            expected_len += 3;
        }
        i += invalid_len;
    }
    FUZZ_CHECK(chunks.next().is_none(), "a chunk past the end");

    alloc::borrow::Cow<core::Str> text = alloc::string::from_utf8_lossy(core::Slice<const u8>(s, n));
    const core::Str got = text.as_str();
    FUZZ_CHECKF(got.len() == expected_len && ::memcmp(got.data(), expected, expected_len) == 0,
                "from_utf8_lossy: %zu bytes, expected %zu", got.len(), expected_len);
}

void run(zfuzz::Bytes input) {
    FUZZ_CHECK(input.len() <= MAX_INPUT, "input longer than the target takes");
    check_validation(input.data(), input.len());
    check_lossy(input.data(), input.len());
}

const char* const TOKENS[] = {"\xC2\x80",         "\xDF\xBF",     "\xE0\xA0\x80",     "\xED\x9F\xBF",
                              "\xED\xA0\x80",     "\xEF\xBF\xBD", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
                              "\xF4\x90\x80\x80", "\xC0\xAF",     "0123456789abcdef", nullptr};

}  // namespace

const zfuzz::Target zfuzz::TARGET{"utf8", run, TOKENS, 4096};
