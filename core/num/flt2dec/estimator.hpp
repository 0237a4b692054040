// core::num::flt2dec::estimator: a cheap estimate of the decimal exponent.
#pragma once

#include "core/base.hpp"

namespace core::num::flt2dec::estimator {

// k = floor((nbits + exp) * log10 2), where nbits is the bit length of
// mant - 1, so that mant * 2^exp <= 2^(nbits + exp). For the smallest K with
// mant * 2^exp <= 10^K, k is K or K - 1: it never overestimates. 1292913986 is
// floor(2^32 * log10 2); the arithmetic shift floors negative products too.
// mant must not be zero.
constexpr i16 estimate_scaling_factor(u64 mant, i16 exp) {
    i64 nbits = mant == 1 ? 0 : 64 - __builtin_clzl(mant - 1);
    return static_cast<i16>(((nbits + exp) * 1292913986) >> 32);
}

}  // namespace core::num::flt2dec::estimator
