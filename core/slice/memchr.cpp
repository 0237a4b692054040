#include "core/slice/memchr.hpp"

#include "core/str/internal/simd.hpp"

namespace core::slice::memchr {

namespace {

using str::internal::eq_mask;
using str::internal::load_aligned;
using str::internal::load_unaligned;
using str::internal::splat;
using str::internal::V16;

ZEPH_ALWAYS_INLINE const u8* align_down_16(const u8* p) {
    return reinterpret_cast<const u8*>(reinterpret_cast<usize>(p) & ~usize{15});
}

// The four 16-byte masks of a 64-byte block as one word, byte k at bit k.
ZEPH_ALWAYS_INLINE u64 block_mask(const u8* p, V16 needle) {
    u64 a = eq_mask(load_aligned(p), needle), b = eq_mask(load_aligned(p + 16), needle);
    u64 c = eq_mask(load_aligned(p + 32), needle), d = eq_mask(load_aligned(p + 48), needle);
    return a | (b << 16) | (c << 32) | (d << 48);
}

ZEPH_ALWAYS_INLINE bool block_has(const u8* p, V16 needle) {
    V16 a = load_aligned(p) == needle, b = load_aligned(p + 16) == needle;
    V16 c = load_aligned(p + 32) == needle, d = load_aligned(p + 48) == needle;
    return str::internal::high_bits((a | b) | (c | d)) != 0;
}

}  // namespace

Option<usize> memchr(u8 x, Slice<const u8> text) {
    const u8* s = text.data();
    const usize n = text.len();
    if (n < 16) {
        for (usize i = 0; i < n; ++i)
            if (s[i] == x) return i;
        return None;
    }

    const V16 needle = splat(x);
    if (u32 mask = eq_mask(load_unaligned(s), needle)) return static_cast<usize>(__builtin_ctz(mask));

    // Bytes before `p` are checked; `p` is aligned and at most 16 bytes on.
    const u8* p = align_down_16(s + 16);
    const u8* end = s + n;
    while (end - p >= 128) {
        if (block_has(p, needle) | block_has(p + 64, needle)) break;
        p += 128;
    }
    while (end - p >= 64) {
        if (block_has(p, needle)) {
            u64 mask = block_mask(p, needle);
            return static_cast<usize>(p - s) + static_cast<usize>(__builtin_ctzl(mask));
        }
        p += 64;
    }
    while (end - p >= 16) {
        if (u32 mask = eq_mask(load_aligned(p), needle)) return static_cast<usize>(p - s) + __builtin_ctz(mask);
        p += 16;
    }
    // The last 16 bytes overlap checked ones, which hold no match.
    if (p < end) {
        if (u32 mask = eq_mask(load_unaligned(end - 16), needle)) return n - 16 + __builtin_ctz(mask);
    }
    return None;
}

Option<usize> memrchr(u8 x, Slice<const u8> text) {
    const u8* s = text.data();
    const usize n = text.len();
    if (n < 16) {
        for (usize i = n; i > 0; --i)
            if (s[i - 1] == x) return i - 1;
        return None;
    }

    const V16 needle = splat(x);
    const u8* end = s + n;
    if (u32 mask = eq_mask(load_unaligned(end - 16), needle)) return n - 16 + (31 - __builtin_clz(mask));

    // Bytes from `p` on are checked; `p` is aligned and at most 16 bytes back.
    const u8* p = align_down_16(end - 1);
    while (p - s >= 128) {
        if (block_has(p - 64, needle) | block_has(p - 128, needle)) break;
        p -= 128;
    }
    while (p - s >= 64) {
        if (block_has(p - 64, needle)) {
            u64 mask = block_mask(p - 64, needle);
            return static_cast<usize>(p - 64 - s) + static_cast<usize>(63 - __builtin_clzl(mask));
        }
        p -= 64;
    }
    while (p - s >= 16) {
        if (u32 mask = eq_mask(load_aligned(p - 16), needle))
            return static_cast<usize>(p - 16 - s) + (31 - __builtin_clz(mask));
        p -= 16;
    }
    // The first 16 bytes overlap checked ones, which hold no match.
    if (p > s) {
        if (u32 mask = eq_mask(load_unaligned(s), needle)) return static_cast<usize>(31 - __builtin_clz(mask));
    }
    return None;
}

}  // namespace core::slice::memchr
