// SSE2 vectors for the byte scanners (UTF-8 validation, memchr, substring
// search). Every x86-64 processor has SSE2, so no feature check is needed.
// GCC's vector extensions give the loads and comparisons; the one operation
// they lack, the byte movemask, is the compiler's builtin.
#pragma once

#include "core/base.hpp"

namespace core::str::internal {

// Sixteen signed bytes: a byte with its top bit set is negative.
using V16 = char __attribute__((vector_size(16)));
// The same for loads from any address.
using V16Unaligned = char __attribute__((vector_size(16), aligned(1), may_alias));
using V16Aliasing = char __attribute__((vector_size(16), may_alias));

// `p` must be 16-byte aligned.
ZEPH_ALWAYS_INLINE V16 load_aligned(const u8* p) {
    return *reinterpret_cast<const V16Aliasing*>(__builtin_assume_aligned(p, 16));
}
ZEPH_ALWAYS_INLINE V16 load_unaligned(const u8* p) { return *reinterpret_cast<const V16Unaligned*>(p); }

ZEPH_ALWAYS_INLINE V16 splat(u8 byte) {
    char c = static_cast<char>(byte);
    return V16{c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c};
}

// Bit k is the top bit of byte k.
ZEPH_ALWAYS_INLINE u32 high_bits(V16 v) { return static_cast<u32>(__builtin_ia32_pmovmskb128(v)); }

// Byte j of the result is byte j - K of the 32 bytes `prev` then `cur`: the
// byte K places before each byte of `cur` (PSLLDQ, PSRLDQ and an OR).
template <int K> ZEPH_ALWAYS_INLINE V16 preceding(V16 prev, V16 cur) {
    using V2 = long long __attribute__((vector_size(16)));
    V2 shifted_cur = __builtin_ia32_pslldqi128(reinterpret_cast<V2>(cur), K * 8);
    V2 shifted_prev = __builtin_ia32_psrldqi128(reinterpret_cast<V2>(prev), (16 - K) * 8);
    return reinterpret_cast<V16>(shifted_cur | shifted_prev);
}

// Unsigned saturating subtraction of bytes (PSUBUSB).
ZEPH_ALWAYS_INLINE V16 sub_saturating(V16 a, V16 b) { return __builtin_ia32_psubusb128(a, b); }

// Bit k is set when byte k of `v` equals the byte repeated in `needle`.
ZEPH_ALWAYS_INLINE u32 eq_mask(V16 v, V16 needle) { return high_bits(v == needle); }

}  // namespace core::str::internal
