#include "core/slice/ascii_case.hpp"

#include "core/str/internal/simd.hpp"

namespace core::slice {

namespace {

using str::internal::high_bits;
using str::internal::load_unaligned;
using str::internal::splat;
using str::internal::V16;
using str::internal::V16Unaligned;

// 0x20 in every byte of `v` that lies in [lo, hi], 0 elsewhere. The letters
// are positive as signed bytes and every byte of 0x80 or above is negative,
// so signed comparisons suffice.
ZEPH_ALWAYS_INLINE V16 case_bit_where(V16 v, char lo, char hi) {
    V16 inside = (v >= splat(static_cast<u8>(lo))) & (v <= splat(static_cast<u8>(hi)));
    return inside & splat(0x20);
}

ZEPH_ALWAYS_INLINE V16 lower16(V16 v) { return v | case_bit_where(v, 'A', 'Z'); }
ZEPH_ALWAYS_INLINE V16 upper16(V16 v) { return v & ~case_bit_where(v, 'a', 'z'); }

ZEPH_ALWAYS_INLINE void store_unaligned(u8* p, V16 v) { *reinterpret_cast<V16Unaligned*>(p) = v; }

// Maps the bytes 16 at a time; the last block is the final 16 bytes, which
// may overlap the previous block. Both maps are idempotent, so mapping a
// byte twice is harmless.
template <V16 (*Map16)(V16), u8 (*Map1)(u8)> ZEPH_ALWAYS_INLINE void map_in_place(Slice<u8> bytes) {
    u8* p = bytes.data();
    const usize n = bytes.len();
    if (n < 16) {
        for (usize i = 0; i < n; ++i) p[i] = Map1(p[i]);
        return;
    }
    usize i = 0;
    for (; i + 16 <= n; i += 16) store_unaligned(p + i, Map16(load_unaligned(p + i)));
    if (i < n) store_unaligned(p + n - 16, Map16(load_unaligned(p + n - 16)));
}

}  // namespace

void make_ascii_lowercase(Slice<u8> bytes) { map_in_place<lower16, to_ascii_lowercase>(bytes); }

void make_ascii_uppercase(Slice<u8> bytes) { map_in_place<upper16, to_ascii_uppercase>(bytes); }

bool eq_ignore_ascii_case(Slice<const u8> a, Slice<const u8> b) {
    const usize n = a.len();
    if (n != b.len()) return false;
    const u8* x = a.data();
    const u8* y = b.data();
    if (n < 16) {
        for (usize i = 0; i < n; ++i)
            if (to_ascii_lowercase(x[i]) != to_ascii_lowercase(y[i])) return false;
        return true;
    }
    usize i = 0;
    for (; i + 16 <= n; i += 16)
        if (high_bits(lower16(load_unaligned(x + i)) != lower16(load_unaligned(y + i))) != 0) return false;
    if (i < n) return high_bits(lower16(load_unaligned(x + n - 16)) != lower16(load_unaligned(y + n - 16))) == 0;
    return true;
}

bool is_ascii(Slice<const u8> bytes) {
    const u8* p = bytes.data();
    const usize n = bytes.len();
    if (n < 16) {
        u8 all = 0;
        for (usize i = 0; i < n; ++i) all |= p[i];
        return all < 0x80;
    }
    V16 all = load_unaligned(p + n - 16);
    for (usize i = 0; i + 16 <= n; i += 16) all |= load_unaligned(p + i);
    return high_bits(all) == 0;
}

}  // namespace core::slice
