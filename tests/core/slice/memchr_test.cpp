/*
 * Checks the forward and backward byte searches against positions known in advance or found by
 * plain loops. Results pass through shown(), which turns a missing match into -1 so that one
 * integer comparison covers both outcomes. The exhaustive cases move a single match through a
 * buffer and put the filler byte back after each step, while the random case compares with
 * first_by_loop() and last_by_loop(). Loops over many inputs stop at the first mismatch.
 */
#include "core/slice/memchr.hpp"

#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

using core::Option;
using core::Slice;
using core::u64;
using core::u8;
using core::usize;
using core::slice::memchr::memchr;
using core::slice::memchr::memrchr;

namespace {

Option<usize> first_by_loop(u8 x, const u8* s, usize n) {
    for (usize i = 0; i < n; ++i)
        if (s[i] == x) return i;
    return core::None;
}

Option<usize> last_by_loop(u8 x, const u8* s, usize n) {
    // i stays one above the index it reads, because an unsigned counter tested with i >= 0 would
    // never end. With n = 0 the body is skipped.
    for (usize i = n; i > 0; --i)
        if (s[i - 1] == x) return i - 1;
    return core::None;
}

// Shows an Option<usize> for failure messages as the index or -1.
long shown(Option<usize> o) { return o.is_some() ? static_cast<long>(o.unwrap_unchecked()) : -1; }

// The fixed seed makes each run of the program draw the same sequence, so a failing round can be
// repeated.
zt_support::Rng rng{7};
u64 next_random() { return rng.next(); }

}  // namespace

TEST_CASE(empty_view) {
    CHECK(memchr('a', Slice<const u8>()).is_none());
    CHECK(memrchr('a', Slice<const u8>()).is_none());
}

// The needle byte surrounds the view on both sides: a load or a loop that
// strays past either end reports an index outside the view.
TEST_CASE(every_alignment_length_and_position_with_sentinels) {
    alignas(64) static u8 buf[64 + 128 + 64];
    const u8 x = 0x5A;
    for (usize align = 0; align < 64; ++align) {
        for (usize len = 0; len <= 100; ++len) {
            // Refilling wipes the letters of the previous view, so needle bytes touch both ends of
            // the new one. The furthest view ends at byte 195 of 256, which leaves at least 61 of
            // them behind it.
            for (usize i = 0; i < sizeof buf; ++i) buf[i] = x;
            u8* s = buf + 64 + align - (align >= 32 ? 32 : 0);
            // The filler runs from 'a' to 'g' (0x61 to 0x67) and so never equals the needle 0x5A.
            for (usize i = 0; i < len; ++i) s[i] = static_cast<u8>('a' + i % 7);
            Slice<const u8> view(s, len);
            CHECK(memchr(x, view).is_none());
            CHECK(memrchr(x, view).is_none());
            for (usize pos = 0; pos < len; ++pos) {
                s[pos] = x;
                Option<usize> f = memchr(x, view), l = memrchr(x, view);
                // With a single match in the view, both directions must give the same index.
                if (shown(f) != static_cast<long>(pos) || shown(l) != static_cast<long>(pos)) {
                    CHECK_EQ(shown(f), static_cast<long>(pos));
                    CHECK_EQ(shown(l), static_cast<long>(pos));
                    return;
                }
                // Restores the letter written by the fill loop; otherwise the next position would
                // leave two matches and memchr would find the old one.
                s[pos] = static_cast<u8>('a' + pos % 7);
            }
        }
    }
}

TEST_CASE(first_and_last_of_several) {
    const u8 text[] = "abcXdefXghiXjklmnopqrstuvwXyz";
    Slice<const u8> view(text, sizeof text - 1);
    CHECK_EQ(shown(memchr('X', view)), 3L);
    CHECK_EQ(shown(memrchr('X', view)), 26L);
    // 15 bytes (the byte loop) and 16 bytes (the vector path).
    CHECK_EQ(shown(memchr('X', Slice<const u8>(text, 15))), 3L);
    CHECK_EQ(shown(memrchr('X', Slice<const u8>(text, 15))), 11L);
    CHECK_EQ(shown(memchr('X', Slice<const u8>(text, 16))), 3L);
    CHECK_EQ(shown(memrchr('X', Slice<const u8>(text, 16))), 11L);
    // Counting the terminator, the array has 30 bytes, so a search for 0 must find index 29, the
    // last one.
    CHECK_EQ(shown(memchr(0, Slice<const u8>(text, sizeof text))), static_cast<long>(sizeof text - 1));
}

TEST_CASE(random_buffers_match_the_byte_loop) {
    static u8 buf[5000];
    for (int round = 0; round < 3000; ++round) {
        usize len = static_cast<usize>(next_random() % (round % 50 == 0 ? 4900 : 300));
        // The largest offset, 63, plus the largest length, 4899, ends at 4962 and stays inside the
        // 5000 bytes.
        usize offset = static_cast<usize>(next_random() % 64);
        // A small alphabet makes several matches likely, a large one none.
        unsigned alphabet = round % 3 == 0 ? 200 : 20;
        for (usize i = 0; i < len; ++i) buf[offset + i] = static_cast<u8>(next_random() % alphabet);
        u8 x = static_cast<u8>(next_random() % alphabet);
        const u8* s = buf + offset;
        Slice<const u8> view(s, len);
        if (shown(memchr(x, view)) != shown(first_by_loop(x, s, len)) ||
            shown(memrchr(x, view)) != shown(last_by_loop(x, s, len))) {
            CHECK_EQ(shown(memchr(x, view)), shown(first_by_loop(x, s, len)));
            CHECK_EQ(shown(memrchr(x, view)), shown(last_by_loop(x, s, len)));
            return;
        }
    }
}

// Matches on both sides of the 64-byte block boundaries of long views.
TEST_CASE(long_views_block_boundaries) {
    alignas(64) static u8 buf[1024 + 64];
    // The largest shift still fits: 33 + 1000 is below the 1088 bytes of buf.
    for (usize align : {usize{0}, usize{1}, usize{15}, usize{33}}) {
        u8* s = buf + align;
        const usize len = 1000;
        for (usize i = 0; i < len; ++i) s[i] = '.';
        for (usize pos = 0; pos < len; ++pos) {
            s[pos] = '#';
            Slice<const u8> view(s, len);
            if (shown(memchr('#', view)) != static_cast<long>(pos) ||
                shown(memrchr('#', view)) != static_cast<long>(pos)) {
                CHECK_EQ(shown(memchr('#', view)), static_cast<long>(pos));
                CHECK_EQ(shown(memrchr('#', view)), static_cast<long>(pos));
                return;
            }
            s[pos] = '.';
        }
    }
}
