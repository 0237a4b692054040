// core::num::diy_float: unnormalised binary floating-point numbers in
// software, f * 2^e with a 64-bit mantissa, for the Grisu strategy.
//
// `mul` keeps the rounded upper half of the 128-bit product, so each product
// is off by at most half a unit in the last place; callers account for that.
#pragma once

#include "core/assert.hpp"
#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"

namespace core::num::diy_float {

struct Fp {
    u64 f;
    i16 e;

    // The upper 64 bits of the product of the mantissas, rounded to nearest
    // (ties up); the exponent is e1 + e2 + 64.
    constexpr Fp mul(const Fp& other) const {
        u128 product = static_cast<u128>(f) * other.f;
        u64 high = static_cast<u64>((product + (u128{1} << 63)) >> 64);
        return Fp{high, static_cast<i16>(e + other.e + 64)};
    }

    // Shifts the mantissa left until bit 63 is set; f must not be zero.
    constexpr Fp normalize() const {
        u32 shift = static_cast<u32>(__builtin_clzl(f));
        return Fp{f << shift, static_cast<i16>(e - static_cast<i16>(shift))};
    }

    // The same value with exponent e2, which must not exceed e; no bit may be
    // shifted out.
    constexpr Fp normalize_to(i16 e2) const {
        int edelta = e - e2;
        ZEPH_ASSERT(edelta >= 0);
        ZEPH_ASSERT(edelta < 64 || f == 0);
        u64 shifted = edelta < 64 ? f << edelta : 0;
        ZEPH_ASSERT(edelta >= 64 || (shifted >> edelta) == f);
        return Fp{shifted, e2};
    }

    friend constexpr bool operator==(const Fp& a, const Fp& b) { return a.f == b.f && a.e == b.e; }
};

ZEPH_EXPORT ::core::fmt::Result debug_fp(const Fp& fp, ::core::fmt::Formatter& f);

}  // namespace core::num::diy_float

namespace core::fmt {

// A structure Fp with the fields f and e.
template <> struct Debug<::core::num::diy_float::Fp> {
    static Result fmt(const ::core::num::diy_float::Fp& fp, Formatter& f) {
        return ::core::num::diy_float::debug_fp(fp, f);
    }
};

}  // namespace core::fmt
