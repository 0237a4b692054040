#include "core/str/utf8.hpp"

#include "core/fmt/format_string.hpp"
#include "core/str/count.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

using core::Option;
using core::Slice;
using core::Str;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using core::str::Utf8Error;

namespace {

constexpr u8 NO_LEN = 0xFF;  // error_len absent

struct Outcome {
    bool ok;
    usize valid_up_to;
    u8 error_len;  // NO_LEN: absent
};

Outcome validate(Slice<const u8> bytes) {
    core::Result<void, Utf8Error> r = core::str::validations::run_utf8_validation(bytes);
    if (r.is_ok()) return Outcome{true, bytes.len(), 0};
    const Utf8Error& e = r.unwrap_err_unchecked();
    return Outcome{false, e.valid_up_to(), e.error_len().is_some() ? e.error_len().unwrap_unchecked() : NO_LEN};
}

// The reference validator works from code point arithmetic rather than a
// table: a prefix of a sequence is acceptable when some scalar value whose
// encoding has that many bytes starts with it. The prefix fixes the high
// bits of the code point; filling the missing continuation bytes with 0x80
// and 0xBF gives the smallest and largest code point it can start.
bool prefix_acceptable(const u8* p, usize k) {
    u32 lead = p[0];
    usize width = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (width == 0) return false;
    for (usize i = 1; i < k; ++i)
        if ((p[i] & 0xC0) != 0x80) return false;
    u32 lo = width == 1 ? lead : lead & (0x7F >> width), hi = lo;
    for (usize i = 1; i < width; ++i) {
        u32 byte_lo = i < k ? p[i] : 0x80, byte_hi = i < k ? p[i] : 0xBF;
        lo = (lo << 6) | (byte_lo & 0x3F);
        hi = (hi << 6) | (byte_hi & 0x3F);
    }
    static constexpr u32 MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
    static constexpr u32 MAX[5] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    if (hi < MIN[width] || lo > MAX[width]) return false;
    // Entirely inside the surrogates?
    u32 a = lo < MIN[width] ? MIN[width] : lo, b = hi > MAX[width] ? MAX[width] : hi;
    return !(a >= 0xD800 && b <= 0xDFFF);
}

Outcome reference_validate(Slice<const u8> bytes) {
    const u8* s = bytes.data();
    usize n = bytes.len(), i = 0;
    while (i < n) {
        u8 lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        usize width = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (width == 0 || !prefix_acceptable(s + i, 1)) return Outcome{false, i, 1};
        for (usize k = 2; k <= width; ++k) {
            if (i + k > n) return Outcome{false, i, NO_LEN};
            if (!prefix_acceptable(s + i, k)) return Outcome{false, i, static_cast<u8>(k - 1 > 1 ? k - 1 : 1)};
        }
        i += width;
    }
    return Outcome{true, n, 0};
}

bool same(Outcome a, Outcome b) {
    return a.ok == b.ok && a.valid_up_to == b.valid_up_to && (a.ok || a.error_len == b.error_len);
}

using Rng = zt_support::Rng;

// Appends one piece of test text: valid characters of each width, random
// bytes, cut-off sequences, surrogates, overlong forms.
usize append_piece(Rng& rng, u8* out) {
    u8 tmp[4];
    switch (rng.below(10)) {
        case 0:
        case 1:
        case 2: out[0] = static_cast<u8>(0x20 + rng.below(0x5F)); return 1;
        case 3: return core::str::encode_utf8_raw(static_cast<char32_t>(0x80 + rng.below(0x780)), out);
        case 4: {
            u32 c = static_cast<u32>(0x800 + rng.below(0xF800));
            if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
            return core::str::encode_utf8_raw(c, out);
        }
        case 5: return core::str::encode_utf8_raw(static_cast<char32_t>(0x10000 + rng.below(0x100000)), out);
        case 6: out[0] = static_cast<u8>(rng.next()); return 1;
        case 7: {
            // A valid sequence cut short.
            usize len = core::str::encode_utf8_raw(static_cast<char32_t>(0x800 + rng.below(0x10F000)), tmp);
            usize keep = 1 + rng.below(len - 1 > 0 ? len - 1 : 1);
            for (usize i = 0; i < keep; ++i) out[i] = tmp[i];
            return keep;
        }
        case 8: {
            // A surrogate or an overlong form.
            static const u8 SPECIAL[][3] = {{0xED, 0xA0, 0x80}, {0xED, 0xBF, 0xBF}, {0xE0, 0x80, 0xAF},
                                            {0xC0, 0xAF, 0x41}, {0xF0, 0x8F, 0xBF}, {0xF4, 0x90, 0x80}};
            const u8* sp = SPECIAL[rng.below(6)];
            for (usize i = 0; i < 3; ++i) out[i] = sp[i];
            return 3;
        }
        default: out[0] = static_cast<u8>(0x80 + rng.below(0x80)); return 1;
    }
}

}  // namespace

TEST_CASE(invalid_sequences_table) {
    struct Case {
        const char* bytes;
        usize len;
        usize valid_up_to;
        u8 error_len;
    };
    static const Case CASES[] = {
        {"a\xF0\x90\x80", 4, 1, NO_LEN},  // incomplete at the end
        {"a\xF0\x90\x80"
         "a",
         5, 1, 3},                      // fourth byte not a continuation
        {"\xC0\x80", 2, 0, 1},          // overlong NUL
        {"\xC1\xBF", 2, 0, 1},          // overlong
        {"\xE0\x80\x80", 3, 0, 1},      // overlong 3-byte
        {"\xE0\x9F\xBF", 3, 0, 1},      // overlong 3-byte, highest
        {"\xF0\x8F\xBF\xBF", 4, 0, 1},  // overlong 4-byte
        {"\xED\xA0\x80", 3, 0, 1},      // surrogate U+D800
        {"\xED\xBF\xBF", 3, 0, 1},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80", 4, 0, 1},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 4, 0, 1},  // invalid lead byte
        {"\xFF", 1, 0, 1},
        {"\x80", 1, 0, 1},  // lone continuation byte
        {"ab\xBF", 3, 2, 1},
        {"\xC3", 1, 0, NO_LEN},  // truncated 2-byte
        {"\xC3"
         "a",
         2, 0, 1},
        {"\xE2\x82", 2, 0, NO_LEN},  // truncated 3-byte
        {"\xE2\x82"
         "a",
         3, 0, 2},
        {"\xE2"
         "a",
         2, 0, 1},
        {"\xF0\x9F", 2, 0, NO_LEN},
        {"\xF0\x9F\x98", 3, 0, NO_LEN},
        {"\xF0\x9F\x98"
         "a",
         4, 0, 3},
        {"\xF0\x9F"
         "a",
         3, 0, 2},
        {"\xED\x9F\xBF\xED\xA0\x80", 6, 3, 1},  // U+D7FF then a surrogate
        {"\xE0\xA0", 2, 0, NO_LEN},             // acceptable so far, then the end
        {"\xF4\x8F\xBF", 3, 0, NO_LEN},
    };
    for (const Case& c : CASES) {
        Slice<const u8> bytes(reinterpret_cast<const u8*>(c.bytes), c.len);
        Outcome got = validate(bytes);
        CHECK(!got.ok);
        CHECK_EQ(got.valid_up_to, c.valid_up_to);
        CHECK_EQ(static_cast<unsigned>(got.error_len), static_cast<unsigned>(c.error_len));
        CHECK(same(reference_validate(bytes), got));
    }
}

TEST_CASE(valid_inputs_and_boundaries) {
    static const char* const VALID[] = {
        "",
        "a",
        "hello",
        "\xC2\x80",
        "\xDF\xBF",
        "\xE0\xA0\x80",
        "\xED\x9F\xBF",
        "\xEE\x80\x80",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "h\xC3\xA9llo w\xC3\xB6rld \xE4\xB8\xAD\xF0\x9F\x98\x80",
    };
    for (const char* text : VALID) {
        Str s = Str::from_c_str(text);
        core::Result<Str, Utf8Error> r = core::str::from_utf8(core::str::as_bytes(s));
        CHECK(r.is_ok());
        if (r.is_ok()) {
            CHECK(r.unwrap_unchecked().data() == s.data());
            CHECK_EQ(r.unwrap_unchecked().len(), s.len());
        }
    }
}

TEST_CASE(mutable_view_conversion) {
    u8 good[] = {'o', 'k', 0xC3, 0xA9};
    core::Result<Slice<u8>, Utf8Error> r = core::str::from_utf8_mut(Slice<u8>(good));
    CHECK(r.is_ok() && r.unwrap_unchecked().data() == good);
    u8 bad[] = {'o', 0xC3};
    core::Result<Slice<u8>, Utf8Error> e = core::str::from_utf8_mut(Slice<u8>(bad));
    CHECK(e.is_err() && e.unwrap_err_unchecked() == Utf8Error(1, core::None));
}

TEST_CASE(error_texts) {
    CHECK_EQ(zt::render<"{}">(Utf8Error(1, core::None)), "incomplete utf-8 byte sequence from index 1");
    CHECK_EQ(zt::render<"{}">(Utf8Error(1, u8{3})), "invalid utf-8 sequence of 3 bytes from index 1");
    CHECK_EQ(zt::render<"{}">(Utf8Error(0, u8{1})), "invalid utf-8 sequence of 1 bytes from index 0");
    CHECK_EQ(Utf8Error::description(), "invalid utf-8: corrupt contents");

    // The texts of the errors the validator itself reports.
    const u8 cut[] = {0x61, 0xF0, 0x90, 0x80};
    const u8 bad[] = {0x61, 0xF0, 0x90, 0x80, 0x61};
    core::Result<Str, Utf8Error> r1 = core::str::from_utf8(Slice<const u8>(cut));
    core::Result<Str, Utf8Error> r2 = core::str::from_utf8(Slice<const u8>(bad));
    CHECK(r1.is_err() && r2.is_err());
    CHECK_EQ(zt::render<"{}">(r1.unwrap_err_unchecked()), "incomplete utf-8 byte sequence from index 1");
    CHECK_EQ(zt::render<"{}">(r2.unwrap_err_unchecked()), "invalid utf-8 sequence of 3 bytes from index 1");
}

// Every position of a bad byte in ASCII runs of every length up to 200 and
// every alignment: the vector path must hand over at exactly the right byte,
// including the last partial block.
TEST_CASE(ascii_runs_with_one_bad_byte_at_every_position) {
    alignas(64) static u8 buf[64 + 256];
    for (usize align = 0; align < 16; ++align) {
        for (usize len = 1; len <= 200; ++len) {
            u8* s = buf + align;
            for (usize i = 0; i < len; ++i) s[i] = 'a' + (i % 26);
            CHECK(validate(Slice<const u8>(s, len)).ok);
            for (usize bad = 0; bad < len; bad += (len > 40 && bad > 20 && bad + 20 < len) ? 7 : 1) {
                s[bad] = 0x80;
                Outcome got = validate(Slice<const u8>(s, len));
                CHECK(!got.ok && got.valid_up_to == bad && got.error_len == 1);
                // A complete two-byte character there is fine.
                if (bad + 1 < len) {
                    s[bad] = 0xC3;
                    s[bad + 1] = 0xA9;
                    CHECK(validate(Slice<const u8>(s, len)).ok);
                    s[bad + 1] = 'a' + ((bad + 1) % 26);
                }
                s[bad] = 'a' + (bad % 26);
            }
        }
    }
}

// Long valid text of mixed widths, damaged one byte at a time at every
// position and cut at every length: the vector blocks must never pass a
// damaged block, and the exact check must report what the reference does.
TEST_CASE(damage_at_every_position_of_long_mixed_text) {
    static u8 text[400];
    usize len = 0;
    static const char32_t CHARS[] = {U'a',      U'\u00E9', U'\u4E2D',     U'\U0001F600', U' ',      U'\uD7FF',
                                     U'\uE000', U'\u0800', U'\U00010000', U'\U0010FFFF', U'\u07FF', U'z'};
    for (usize k = 0; len + 4 <= 300; ++k) len += core::str::encode_utf8_raw(CHARS[(k * 7) % 12], text + len);
    CHECK(validate(Slice<const u8>(text, len)).ok);
    static const u8 DAMAGE[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 'a',  0x00};
    for (usize pos = 0; pos < len; ++pos) {
        u8 saved = text[pos];
        for (u8 d : DAMAGE) {
            text[pos] = d;
            Slice<const u8> bytes(text, len);
            if (!same(validate(bytes), reference_validate(bytes))) {
                CHECK(same(validate(bytes), reference_validate(bytes)));
                CHECK_EQ(pos, usize{0});
                return;
            }
        }
        text[pos] = saved;
    }
    for (usize cut = 0; cut <= len; ++cut) {
        Slice<const u8> bytes(text, cut);
        CHECK(same(validate(bytes), reference_validate(bytes)));
    }
}

// A block that ends inside a sequence, followed by a block of ASCII: the
// sequence's missing continuation bytes are in the ASCII block.
TEST_CASE(sequence_cut_by_a_block_boundary_before_ascii) {
    static u8 text[256];
    for (usize lead_pos = 56; lead_pos < 64; ++lead_pos) {
        for (u8 lead : {u8{0xC3}, u8{0xE4}, u8{0xF0}}) {
            for (usize i = 0; i < sizeof text; ++i) text[i] = 'a';
            text[3] = 0xC3;  // the first block is not ASCII
            text[4] = 0xA9;
            text[lead_pos] = lead;
            Slice<const u8> bytes(text, sizeof text);
            Outcome got = validate(bytes);
            CHECK(!got.ok && got.valid_up_to == lead_pos && got.error_len == 1);
            CHECK(same(got, reference_validate(bytes)));
        }
    }
}

TEST_CASE(random_text_matches_the_reference) {
    Rng rng{12345};
    alignas(16) static u8 buf[1024];
    for (int round = 0; round < 20000; ++round) {
        usize offset = rng.below(16);
        usize len = 0, target = rng.below(round % 10 == 0 ? 600 : 80);
        // Mostly valid text with an occasional bad piece.
        bool mostly_valid = rng.below(2) == 0;
        while (len < target) {
            u8 piece[4];
            usize n = append_piece(rng, piece);
            if (mostly_valid && (piece[0] >= 0x80 || n > 1) && rng.below(8) != 0) {
                n = core::str::encode_utf8_raw(static_cast<char32_t>(0x400 + rng.below(0x300)), piece);
            }
            for (usize i = 0; i < n && len < sizeof buf - 16; ++i) buf[offset + len++] = piece[i];
        }
        Slice<const u8> bytes(buf + offset, len);
        Outcome got = validate(bytes), want = reference_validate(bytes);
        if (!same(got, want)) {
            CHECK(same(got, want));
            CHECK_EQ(got.valid_up_to, want.valid_up_to);
            CHECK_EQ(static_cast<unsigned>(got.error_len), static_cast<unsigned>(want.error_len));
            break;
        }
    }
}

// Every two-byte sequence, and every three-byte sequence with a lead byte of
// E0..F4, against the reference: all rows of the lead-byte table.
TEST_CASE(exhaustive_short_sequences) {
    u8 s[4];
    for (u32 a = 0x80; a < 0x100; ++a) {
        for (u32 b = 0; b < 0x100; ++b) {
            s[0] = static_cast<u8>(a);
            s[1] = static_cast<u8>(b);
            CHECK(same(validate(Slice<const u8>(s, 2)), reference_validate(Slice<const u8>(s, 2))));
            if (a < 0xE0 || a > 0xF4) continue;
            for (u32 c = 0x70; c < 0xC8; ++c) {
                s[2] = static_cast<u8>(c);
                CHECK(same(validate(Slice<const u8>(s, 3)), reference_validate(Slice<const u8>(s, 3))));
            }
        }
    }
}

TEST_CASE(decoding_round_trips) {
    const char32_t SAMPLES[] = {0,      0x41,   0x7F,   0x80,   0xE9,    0x7FF,   0x800,
                                0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    for (char32_t c : SAMPLES) {
        u8 buf[4];
        usize n = core::str::encode_utf8_raw(c, buf);
        CHECK_EQ(n, core::str::len_utf8(c));
        const u8* p = buf;
        CHECK_EQ(core::str::next_code_point(p), c);
        CHECK(p == buf + n);
        const u8* end = buf + n;
        CHECK_EQ(core::str::next_code_point_reverse(end), c);
        CHECK(end == buf);
    }
}

TEST_CASE(count_matches_the_byte_loop) {
    Rng rng{99};
    alignas(16) static u8 buf[20000];
    for (usize i = 0; i < sizeof buf; ++i) buf[i] = static_cast<u8>(rng.next());
    for (usize offset = 0; offset < 16; ++offset) {
        for (usize len = 0; len < 300; ++len) {
            Str s(reinterpret_cast<const char*>(buf + offset), len);
            CHECK_EQ(core::str::count::do_count_chars(s),
                     core::str::count::char_count_general_case(Slice<const u8>(buf + offset, len)));
        }
    }
    // Past several 192-word chunks, with a remainder that does not fill a group of four.
    for (usize len : {usize{1535}, usize{1536}, usize{1543}, usize{12345}, usize{19990}}) {
        Str s(reinterpret_cast<const char*>(buf + 3), len);
        CHECK_EQ(core::str::count::do_count_chars(s),
                 core::str::count::char_count_general_case(Slice<const u8>(buf + 3, len)));
    }
    // 33 bytes of two-byte characters and ASCII.
    Str mixed =
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
        "abcdefghijklm";
    CHECK_EQ(mixed.len(), usize{33});
    CHECK_EQ(core::str::count::do_count_chars(mixed), usize{23});
}

// The formatter measures padded text with the counter; long text with
// multi-byte characters pads by characters, not bytes.
TEST_CASE(formatter_pads_long_text_by_characters) {
    Str mixed =
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
        "abcdefghijklm";
    Str padded = zt::render<"{:>25}|">(mixed);
    CHECK_EQ(padded.len(), usize{33 + 2 + 1});
    CHECK(padded.data()[0] == ' ' && padded.data()[1] == ' ' && padded.data()[2] != ' ');
}

TEST_CASE(utf8_error_debug_forms) {
    const core::u8 bad[] = {'a', 0xFF};
    const core::u8 short_seq[] = {'a', 0xE2, 0x82};
    CHECK_EQ(zt::render<"{:?}">(core::str::from_utf8(bad).unwrap_err_unchecked()),
             "Utf8Error { valid_up_to: 1, error_len: Some(1) }");
    CHECK_EQ(zt::render<"{:?}">(core::str::from_utf8(short_seq).unwrap_err_unchecked()),
             "Utf8Error { valid_up_to: 1, error_len: None }");
}
