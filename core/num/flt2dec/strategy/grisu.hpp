// core::num::flt2dec::strategy::grisu: digit generation on 64-bit software
// floating point (Grisu3 for shortest mode, and its exact-mode variant).
//
// The `_opt` forms give up (return None) when 64 bits of precision cannot
// prove the answer; `format_shortest` and `format_exact` then run the Dragon
// strategy on the same buffer, so their results always equal Dragon's.
// Preconditions: mant + plus < 2^61 in shortest mode, mant < 2^61 in exact
// mode (every f32 and f64 qualifies).
#pragma once

#include "core/base.hpp"
#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/diy_float.hpp"
#include "core/num/flt2dec/flt2dec.hpp"
#include "core/num/flt2dec/tables.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace core::num::flt2dec::strategy::grisu {

// The generators scale values into [2^(64+ALPHA), 2^(64+GAMMA)): the
// integral part fits in 32 bits, and ten times the fractional part in 64.
inline constexpr i16 ALPHA = -60;
inline constexpr i16 GAMMA = -32;

static_assert(sizeof CACHED_POW10 / sizeof CACHED_POW10[0] == 81);
static_assert(CACHED_POW10[0].f == 0xe61acf033d1a45df && CACHED_POW10[0].e == -1087 && CACHED_POW10[0].k == -308);
static_assert(CACHED_POW10[80].f == 0xeb96bf6ebadf77d9 && CACHED_POW10[80].e == 1039 && CACHED_POW10[80].k == 332);
static_assert(CACHED_POW10_FIRST_E == CACHED_POW10[0].e && CACHED_POW10_LAST_E == CACHED_POW10[80].e);

struct CachedPower {
    i16 k;  // the power: 10^k
    diy_float::Fp fp;
};

// The cached power 10^k whose exponent lies in [alpha, gamma]; callers pass
// alpha = ALPHA - e_v - 64 and gamma = GAMMA - e_v - 64 for the exponent e_v
// of a normalised value. The index depends on gamma alone.
constexpr CachedPower cached_power(i16 alpha, i16 gamma) {
    (void)alpha;
    constexpr i32 range = 80;
    constexpr i32 domain = CACHED_POW10_LAST_E - CACHED_POW10_FIRST_E;  // 2126
    i32 idx = (static_cast<i32>(gamma) - CACHED_POW10_FIRST_E) * range / domain;
    const CachedPow10& c = CACHED_POW10[idx];
    return CachedPower{c.k, diy_float::Fp{c.f, c.e}};
}

struct Pow10 {
    u8 k;
    u32 pow;  // 10^k
};

// For x > 0, the largest k with 10^k <= x, and 10^k.
constexpr Pow10 max_pow10_no_more_than(u32 x) {
    constexpr u32 X1 = 10, X2 = 100, X3 = 1000, X4 = 10000, X5 = 100000, X6 = 1000000, X7 = 10000000, X8 = 100000000,
                  X9 = 1000000000;
    if (x < X4) {
        if (x < X2) return x < X1 ? Pow10{0, 1} : Pow10{1, X1};
        return x < X3 ? Pow10{2, X2} : Pow10{3, X3};
    }
    if (x < X6) return x < X5 ? Pow10{4, X4} : Pow10{5, X5};
    if (x < X8) return x < X7 ? Pow10{6, X6} : Pow10{7, X7};
    return x < X9 ? Pow10{8, X8} : Pow10{9, X9};
}

ZEPH_EXPORT Option<Digits> format_shortest_opt(const decoder::Decoded& d, Slice<u8> buf);
ZEPH_EXPORT Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf);
ZEPH_EXPORT Option<Digits> format_exact_opt(const decoder::Decoded& d, Slice<u8> buf, i16 limit);
ZEPH_EXPORT Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit);

}  // namespace core::num::flt2dec::strategy::grisu
