// core::num::flt2dec::strategy::dragon: digit generation by exact big-integer
// arithmetic on Big32x40. Always correct, and slower than Grisu, which falls
// back to it.
//
// Shortest mode gives the shortest digits inside the rounding interval,
// closest to the value (a tie between two candidates rounds up). Exact mode
// rounds half to even, except that a tie with no digit kept rounds up.
#pragma once

#include "core/base.hpp"
#include "core/num/flt2dec/bignum.hpp"
#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/flt2dec.hpp"
#include "core/slice/slice.hpp"

namespace core::num::flt2dec::strategy::dragon {

// x *= 10^n for n < 512.
ZEPH_EXPORT bignum::Big32x40& mul_pow10(bignum::Big32x40& x, usize n);

ZEPH_EXPORT Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf);
ZEPH_EXPORT Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit);
// Exact mode digit by digit for every value, without the faster conversion
// of large integers that format_exact uses: the reference it is tested
// against.
ZEPH_EXPORT Digits format_exact_stepwise(const decoder::Decoded& d, Slice<u8> buf, i16 limit);

}  // namespace core::num::flt2dec::strategy::dragon
