#include "core/str/count.hpp"

namespace core::str::count {

namespace {

using WordAliasing = u64 __attribute__((may_alias));

constexpr u64 LSB = 0x0101010101010101;

// Each byte of the result is 1 when the byte of `w` is not a continuation
// byte (its top two bits are not 10), else 0.
ZEPH_ALWAYS_INLINE u64 contains_non_continuation_byte(u64 w) { return ((~w >> 7) | (w >> 6)) & LSB; }

// The sum of the eight byte counters of `values`: add even and odd bytes as
// 16-bit lanes, then the multiplication gathers the four lanes in the top 16
// bits.
ZEPH_ALWAYS_INLINE usize sum_bytes_in_word(u64 values) {
    constexpr u64 SKIP_BYTES = 0x00FF00FF00FF00FF;
    constexpr u64 LSB_SHORTS = 0x0001000100010001;
    u64 pair_sum = (values & SKIP_BYTES) + ((values >> 8) & SKIP_BYTES);
    return static_cast<usize>((pair_sum * LSB_SHORTS) >> 48);
}

// Per-byte counters reach at most 192 before they are summed: below 256.
constexpr usize CHUNK_WORDS = 192;
constexpr usize UNROLL = 4;

}  // namespace

usize do_count_chars(Str s) {
    const u8* bytes = s.bytes();
    const usize len = s.len();
    if (len < 32) return char_count_general_case(Slice<const u8>(bytes, len));

    // Head up to the first 8-byte-aligned byte, a body of aligned words, and
    // a tail of fewer than eight bytes.
    const usize head = (8 - (reinterpret_cast<usize>(bytes) & 7)) & 7;
    usize words = (len - head) / 8;
    const usize tail_start = head + words * 8;
    if (words == 0) return char_count_general_case(Slice<const u8>(bytes, len));

    usize total = char_count_general_case(Slice<const u8>(bytes, head)) +
                  char_count_general_case(Slice<const u8>(bytes + tail_start, len - tail_start));

    const WordAliasing* body = reinterpret_cast<const WordAliasing*>(bytes + head);
    while (words > 0) {
        const usize chunk = words < CHUNK_WORDS ? words : CHUNK_WORDS;
        const usize unrolled = chunk - chunk % UNROLL;
        u64 counts = 0;
        for (usize i = 0; i < unrolled; i += UNROLL) {
            counts += contains_non_continuation_byte(body[i]);
            counts += contains_non_continuation_byte(body[i + 1]);
            counts += contains_non_continuation_byte(body[i + 2]);
            counts += contains_non_continuation_byte(body[i + 3]);
        }
        total += sum_bytes_in_word(counts);

        if (unrolled != chunk) {
            u64 rest = 0;
            for (usize i = unrolled; i < chunk; ++i) rest += contains_non_continuation_byte(body[i]);
            total += sum_bytes_in_word(rest);
        }
        body += chunk;
        words -= chunk;
    }
    return total;
}

}  // namespace core::str::count
