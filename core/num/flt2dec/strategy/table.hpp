// core::num::flt2dec::strategy::table: shortest mode on 128-bit powers of
// ten, one multiplication per interval end and no digit-by-digit search.
//
// The value v and the ends of its rounding interval are scaled by a power of
// ten 10^-q, read from a table of 128-bit mantissas, so that one unit of v's
// last bit becomes 10 to 100: the integral parts then have about 18 digits
// and 64 further bits of each fraction are known to within 2^-63. Digits
// are cut from the integral parts while a multiple of the next power of ten
// stays inside the interval; the last such multiple nearest to v (a tie
// rounds up) is the result, as in Dragon's shortest mode. The scaling by
// 10^-q for -55 <= q <= 0 is exact; otherwise a scaled value closer than the
// error to an integer, or v's scaled fraction close to one half, leaves the
// answer open, and `format_shortest` then runs Dragon (values that are
// exactly integers after the scaling are recognised by a remainder test and
// handled here). The result always equals Dragon's.
#pragma once

#include "core/base.hpp"
#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/flt2dec.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace core::num::flt2dec::strategy::table {

// None when 128 bits of the power of ten cannot settle the answer.
// Precondition: mant + plus < 2^55 (every f32 and f64 qualifies).
ZEPH_EXPORT Option<Digits> format_shortest_opt(const decoder::Decoded& d, Slice<u8> buf);
// With the Dragon fallback.
ZEPH_EXPORT Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf);

}  // namespace core::num::flt2dec::strategy::table
