// The two lookup schemes behind the generated property tables (see
// core/unicode/unicode_data.hpp for their layouts). Templates over the table
// sizes, so every bound is a constant in the generated lookup functions.
#pragma once

#include "core/base.hpp"
#include "core/unicode/unicode_data.hpp"

namespace core::unicode::internal {

namespace simd {

using V16 = char __attribute__((vector_size(16)));
using V16Unaligned = char __attribute__((vector_size(16), aligned(1), may_alias));
using V8 = short __attribute__((vector_size(16)));
using V2 = long long __attribute__((vector_size(16)));

// The sums of bytes 0..7 and 8..15 at p (PSADBW).
ZEPH_ALWAYS_INLINE V2 half_sums(const u8* p) {
    return __builtin_ia32_psadbw128(*reinterpret_cast<const V16Unaligned*>(p), V16{});
}

// How many of the running sums p[0], p[0] + p[1], ..., p[0] + ... + p[7]
// stay within `budget`: the eight bytes widened to 16-bit lanes and summed
// in place by three shifted adds.
ZEPH_ALWAYS_INLINE u32 count_within(const u8* p, u32 budget) {
    u64 eight;
    __builtin_memcpy(&eight, p, 8);
    V16 bytes = reinterpret_cast<V16>(V2{static_cast<long long>(eight), 0});
    V8 x = reinterpret_cast<V8>(__builtin_ia32_punpcklbw128(bytes, V16{}));
    x += reinterpret_cast<V8>(__builtin_ia32_pslldqi128(reinterpret_cast<V2>(x), 16));
    x += reinterpret_cast<V8>(__builtin_ia32_pslldqi128(reinterpret_cast<V2>(x), 32));
    x += reinterpret_cast<V8>(__builtin_ia32_pslldqi128(reinterpret_cast<V2>(x), 64));
    // The sums are at most 8 * 255; a larger budget admits all of them.
    short b = static_cast<short>(budget < 0x7FFF ? budget : 0x7FFF);
    V8 within = x <= V8{b, b, b, b, b, b, b, b};
    // The sums grow, so the lanes within the budget come first: two mask
    // bits per lane, and the first clear bit ends them (bit 16 is clear).
    u32 mask = static_cast<u32>(__builtin_ia32_pmovmskb128(reinterpret_cast<V16>(within)));
    return static_cast<u32>(__builtin_ctz(~mask)) / 2;
}

}  // namespace simd

// The walk of the skip search: from offset `idx` on, add offsets while the
// sum stays within `budget`; stop at the first offset that takes it beyond,
// or at `last` (the run's last offset, never read). Returns where it stops.
//
// Offsets are never negative, so the running sum only grows and the stop
// is the number of running sums within the budget (capped at `last`): that
// count needs no walk one offset at a time. Whole 64-offset windows within
// the budget are skipped first (runs of the larger properties hold hundreds
// of offsets); in the window that holds the stop, the sums of its eight
// 8-offset groups give how many groups fit, and the running sums inside the
// next group give the rest, without a branch.
template <usize M> ZEPH_ALWAYS_INLINE usize walk_offsets(const u8 (&offsets)[M], usize idx, usize last, u32 budget) {
    while (idx + 64 <= last) {
        simd::V2 s = (simd::half_sums(offsets + idx) + simd::half_sums(offsets + idx + 16)) +
                     (simd::half_sums(offsets + idx + 32) + simd::half_sums(offsets + idx + 48));
        u32 window = static_cast<u32>(s[0] + s[1]);
        if (window > budget) break;
        budget -= window;
        idx += 64;
    }
    if (idx + 64 > M) {
        // The array's last few offsets: too few for a window.
        for (; idx < last && offsets[idx] <= budget; ++idx) budget -= offsets[idx];
        return idx;
    }
    simd::V2 a = simd::half_sums(offsets + idx), b = simd::half_sums(offsets + idx + 16);
    simd::V2 c = simd::half_sums(offsets + idx + 32), d = simd::half_sums(offsets + idx + 48);
    const u32 groups[8] = {static_cast<u32>(a[0]), static_cast<u32>(a[1]), static_cast<u32>(b[0]),
                           static_cast<u32>(b[1]), static_cast<u32>(c[0]), static_cast<u32>(c[1]),
                           static_cast<u32>(d[0]), static_cast<u32>(d[1])};
    // fit: whole groups within the budget, at most 7 (when all 8 fit, the
    // running sums inside the eighth say so too); before: their sum.
    u32 running = 0, fit = 0, before = 0;
#pragma GCC unroll 7
    for (usize k = 0; k < 7; ++k) {
        running += groups[k];
        bool fits = running <= budget;
        fit += fits;
        before += fits ? groups[k] : 0;
    }
    usize stop = idx + 8 * fit + simd::count_within(offsets + idx + 8 * fit, budget - before);
    return stop < last ? stop : last;
}

// Skip search. `runs[i]`: low 21 bits the first code point after run i (a
// prefix sum of all offsets up to the run's end), high 11 bits the index in
// `offsets` of the run's first offset. Offsets alternate between stretches
// outside (even index) and inside (odd index) the property; the last offset
// of each run is never read, since the run header already fixes where the
// run ends (it is the stretch too long for a byte that ended the run).
template <usize N, usize M> ZEPH_ALWAYS_INLINE bool skip_search(u32 c, const u32 (&runs)[N], const u8 (&offsets)[M]) {
    static_assert(N > 0 && M < (1u << 11));
    // r: the first run whose end lies beyond c, which is the number of runs
    // ending at or before c. Comparing the headers shifted left by 11
    // compares the prefix-sum field alone; c is at most U+10FFFF, so c << 11
    // does not overflow. The runs are few (at most a few dozen): counting
    // them four at a time with vector compares has no chain of dependent
    // loads, unlike a binary search.
    const u32 key = c << 11;
    using V4 = u32 __attribute__((vector_size(16)));
    using V4Unaligned = u32 __attribute__((vector_size(16), aligned(4), may_alias));
    using V4Mask = int __attribute__((vector_size(16)));
    const V4 keys = {key, key, key, key};
    V4Mask below = {};
    usize i = 0;
#pragma GCC unroll 16
    for (; i + 4 <= N; i += 4) below += ((*reinterpret_cast<const V4Unaligned*>(runs + i) << 11) <= keys);
    usize r = static_cast<usize>(-(below[0] + below[1] + below[2] + below[3]));
    for (; i < N; ++i) r += (runs[i] << 11) <= key ? 1 : 0;

    usize offset_idx = runs[r] >> 21;
    usize end = r + 1 < N ? (runs[r + 1] >> 21) : M;
    u32 prev = r > 0 ? (runs[r - 1] & 0x1FFFFF) : 0;
    usize stop = walk_offsets(offsets, offset_idx, end - 1, c - prev);
    return (stop & 1) != 0;
}

// Bitset search. `chunk_map[c / 1024]` names a chunk of `index_chunks`;
// entry (c / 64) % 16 of the chunk names a word: below `CW` a canonical word,
// from `CW` on a mapped word (canonical index, operation). Operation bit 6
// inverts the canonical word; then bit 7 set shifts it right by the low six
// bits, bit 7 clear rotates it left by them.
template <usize CM, usize IC, usize CW, usize MW>
ZEPH_ALWAYS_INLINE bool bitset_search(u32 c, const u8 (&chunk_map)[CM], const u8 (&index_chunks)[IC][16],
                                      const u64 (&canonical)[CW], const u8 (&mapping)[MW][2]) {
    static_assert(IC <= 256 && CW + MW <= 256);
    u32 bucket = c / 64;
    u32 map_idx = bucket / 16;
    u32 piece = bucket % 16;
    if (map_idx >= CM) return false;
    u32 word_idx = index_chunks[chunk_map[map_idx]][piece];
    u64 word;
    if (word_idx < CW) {
        word = canonical[word_idx];
    } else {
        const u8* m = mapping[word_idx - CW];
        word = canonical[m[0]];
        u32 op = m[1];
        if (op & 64) word = ~word;
        u32 amount = op & 63;
        if (op & 128) {
            word >>= amount;
        } else {
            word = (word << amount) | (word >> ((64 - amount) & 63));
        }
    }
    return ((word >> (c % 64)) & 1) != 0;
}

// One line of a case table: a character and its full mapping, padded with
// U+0000. Tables are sorted by `key`.
struct CaseMappingEntry {
    char_ key;
    char_ value[3];
};

// Builds a mapping from its first two characters (as one 64-bit value, the
// first in the low half) and its third. Built from three 32-bit values, the
// 12-byte result (returned in two registers) would be assembled through the
// stack, where the 64-bit reload of two 32-bit stores stalls.
ZEPH_ALWAYS_INLINE unicode_data::conversions::CaseMapping make_mapping(u64 first_two, u32 third) {
    unicode_data::conversions::CaseMapping m;
    __builtin_memcpy(&m.chars[0], &first_two, 8);
    __builtin_memcpy(&m.chars[2], &third, 4);
    return m;
}

ZEPH_ALWAYS_INLINE unicode_data::conversions::CaseMapping identity(char_ c) { return make_mapping(c, 0); }

ZEPH_ALWAYS_INLINE unicode_data::conversions::CaseMapping mapping_of(const CaseMappingEntry& e) {
    u64 first_two;
    u32 third;
    __builtin_memcpy(&first_two, &e.value[0], 8);
    __builtin_memcpy(&third, &e.value[2], 4);
    return make_mapping(first_two, third);
}

// Where each 256-code-point block's entries start in a case table: block b
// holds entries first[b] .. first[b + 1] - 1. Derived from the table at
// compile time, so that a lookup searches one block (at most 150 entries,
// eight steps, against eleven for the whole table) and a block without
// mappings costs two reads.
template <usize Blocks> struct CaseBlockIndex { u16 first[Blocks + 1]; };

template <usize Blocks, usize N> consteval CaseBlockIndex<Blocks> case_block_index(const CaseMappingEntry (&table)[N]) {
    static_assert(N < 0x10000);
    CaseBlockIndex<Blocks> index{};
    usize e = 0;
    for (usize b = 0; b <= Blocks; ++b) {
        while (e < N && (table[e].key >> 8) < b) ++e;
        index.first[b] = static_cast<u16>(e);
    }
    return index;
}

// The number of blocks up to the one that holds the table's last key.
template <usize N> constexpr usize case_blocks(const CaseMappingEntry (&table)[N]) {
    return (table[N - 1].key >> 8) + 1;
}

// The mapping of a character above U+007F; a miss maps it to itself.
template <usize N, usize Blocks>
inline unicode_data::conversions::CaseMapping search_case_table(char_ c, const CaseMappingEntry (&table)[N],
                                                                const CaseBlockIndex<Blocks>& index) {
    u32 block = c >> 8;
    if (block >= Blocks) return identity(c);
    usize lo = index.first[block];
    usize len = index.first[block + 1] - lo;
    if (len == 0) return identity(c);
    // Branch-free search in steps of falling powers of two: the first step
    // makes the rest fit exactly (the classic "one comparison per step").
    usize step = usize{1} << (63 - __builtin_clzl(len));
    if (step != len && table[lo + len - step].key <= c) lo += len - step;
    for (step >>= 1; step != 0; step >>= 1) lo = table[lo + step].key <= c ? lo + step : lo;
    if (table[lo].key != c) return identity(c);
    return mapping_of(table[lo]);
}

template <usize N, usize Blocks>
inline unicode_data::conversions::CaseMapping to_lower(char_ c, const CaseMappingEntry (&table)[N],
                                                       const CaseBlockIndex<Blocks>& index) {
    if (c < 0x80) return identity(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return search_case_table(c, table, index);
}

template <usize N, usize Blocks>
inline unicode_data::conversions::CaseMapping to_upper(char_ c, const CaseMappingEntry (&table)[N],
                                                       const CaseBlockIndex<Blocks>& index) {
    if (c < 0x80) return identity(c >= 'a' && c <= 'z' ? c - 32 : c);
    return search_case_table(c, table, index);
}

}  // namespace core::unicode::internal
