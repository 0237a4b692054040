/*
 * Compares the ASCII case functions on slices with simple models that work on one byte at a time.
 * Inputs are generated from a seed for lengths 0 to 70, which covers empty slices, partial 16-byte
 * blocks and several full blocks with a remainder. The ASCII test instead plants one high byte at
 * each position in turn.
 */
#include "core/slice/ascii_case.hpp"

#include "tests/harness/harness.hpp"

using core::Slice;
using core::u8;
using core::usize;

namespace {

// Every byte value in turn, from a moving start, so that each length and
// each position relative to the 16-byte blocks sees letters, their
// neighbours ('@', '[', '`', '{') and bytes of 0x80 and above.
void fill(u8* buf, usize n, usize seed) {
    // The step 7 is odd, so values repeat only after 256 bytes; the cast wraps the sum modulo 256.
    for (usize i = 0; i < n; ++i) buf[i] = static_cast<u8>(seed + i * 7);
}

// The two cases of an ASCII letter lie 32 apart: 'A' is 65 and 'a' is 97.
u8 model_lower(u8 b) { return b >= 'A' && b <= 'Z' ? static_cast<u8>(b + 32) : b; }
u8 model_upper(u8 b) { return b >= 'a' && b <= 'z' ? static_cast<u8>(b - 32) : b; }

}  // namespace

TEST_CASE(case_mapping_touches_only_letters) {
    // Sentinels around the view catch stores outside it.
    u8 buf[80], orig[80];
    // Four sentinels in front and at most 70 bytes of data leave at least six sentinels behind in
    // the 80-byte buffer.
    for (usize n = 0; n <= 70; ++n) {
        for (usize seed = 0; seed < 256; seed += 5) {
            for (int upper = 0; upper < 2; ++upper) {
                for (u8& b : buf) b = 0xA5;
                fill(buf + 4, n, seed);
                __builtin_memcpy(orig, buf, sizeof buf);
                if (upper)
                    core::slice::make_ascii_uppercase(Slice<u8>(buf + 4, n));
                else
                    core::slice::make_ascii_lowercase(Slice<u8>(buf + 4, n));
                bool ok = true;
                for (usize i = 0; i < sizeof buf; ++i) {
                    // Outside the view the original byte is expected. With n = 3 only positions 4,
                    // 5 and 6 are mapped.
                    u8 want = i < 4 || i >= 4 + n ? orig[i] : upper ? model_upper(orig[i]) : model_lower(orig[i]);
                    ok = ok && buf[i] == want;
                }
                CHECK(ok);
            }
        }
    }
}

TEST_CASE(byte_helpers) {
    for (unsigned b = 0; b < 256; ++b) {
        CHECK_EQ(core::slice::to_ascii_lowercase(static_cast<u8>(b)), model_lower(static_cast<u8>(b)));
        CHECK_EQ(core::slice::to_ascii_uppercase(static_cast<u8>(b)), model_upper(static_cast<u8>(b)));
    }
}

TEST_CASE(eq_ignore_ascii_case_folds_letters_only) {
    u8 a[70], b[70];
    for (usize n = 0; n <= 70; ++n) {
        for (usize seed = 0; seed < 256; seed += 11) {
            fill(a, n, seed);
            // Alternates the case by position, so a and b differ in nothing but the case of
            // letters.
            for (usize i = 0; i < n; ++i) b[i] = (seed + i) % 2 ? model_upper(a[i]) : model_lower(a[i]);
            CHECK(core::slice::eq_ignore_ascii_case(Slice<const u8>(a, n), Slice<const u8>(b, n)));
            // One byte changed by 0x20 anywhere: equal only when that byte
            // is a letter.
            for (usize k = 0; k < n; ++k) {
                u8 saved = b[k];
                // Flipping 0x20 swaps a letter's case but also turns '@' into '`', which must not
                // count as equal.
                b[k] = static_cast<u8>(a[k] ^ 0x20);
                bool letter = model_lower(a[k]) >= 'a' && model_lower(a[k]) <= 'z';
                CHECK_EQ(core::slice::eq_ignore_ascii_case(Slice<const u8>(a, n), Slice<const u8>(b, n)), letter);
                b[k] = static_cast<u8>(a[k] ^ 0x01);
                CHECK(!core::slice::eq_ignore_ascii_case(Slice<const u8>(a, n), Slice<const u8>(b, n)));
                // Restored so that each round differs from the matching pair in one byte only.
                b[k] = saved;
            }
        }
    }
    // The first three bytes agree, so only the length can make these unequal.
    CHECK(!core::slice::eq_ignore_ascii_case(Slice<const u8>(a, 3), Slice<const u8>(a, 4)));
}

TEST_CASE(is_ascii_sees_a_high_byte_anywhere) {
    u8 buf[70];
    for (usize n = 0; n <= 70; ++n) {
        // The remainder stays below 0x80, the smallest value that is not ASCII.
        for (usize i = 0; i < n; ++i) buf[i] = static_cast<u8>(i % 128);
        CHECK(core::slice::is_ascii(Slice<const u8>(buf, n)));
        for (usize k = 0; k < n; ++k) {
            buf[k] = 0x80;
            CHECK(!core::slice::is_ascii(Slice<const u8>(buf, n)));
            buf[k] = static_cast<u8>(k % 128);
        }
    }
}
