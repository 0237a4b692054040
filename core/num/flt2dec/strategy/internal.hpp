// The digit generators for the library's own callers: the same functions as
// the exported format_* ones, called directly rather than through the
// library's exported symbols.
#pragma once

#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/flt2dec.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace core::num::flt2dec::strategy::internal {

inline constexpr char PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Two digits of pair < 100.
ZEPH_ALWAYS_INLINE void put_pair(u8* out, u32 pair) {
    out[0] = static_cast<u8>(PAIRS[2 * pair]);
    out[1] = static_cast<u8>(PAIRS[2 * pair + 1]);
}

// Exactly eight digits of x < 10^8, as four independent pairs.
ZEPH_ALWAYS_INLINE void put_eight(u8* out, u32 x) {
    u32 high = x / 10000, low = x % 10000;
    put_pair(out, high / 100);
    put_pair(out + 2, high % 100);
    put_pair(out + 4, low / 100);
    put_pair(out + 6, low % 100);
}

}  // namespace core::num::flt2dec::strategy::internal

namespace core::num::flt2dec::strategy::dragon::internal {
Digits shortest(const decoder::Decoded& d, Slice<u8> buf);
Digits exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit);
}  // namespace core::num::flt2dec::strategy::dragon::internal

namespace core::num::flt2dec::strategy::grisu::internal {
Option<Digits> shortest_opt(const decoder::Decoded& d, Slice<u8> buf);
Option<Digits> exact_opt(const decoder::Decoded& d, Slice<u8> buf, i16 limit);
// Grisu with the Dragon fallback.
Digits shortest(const decoder::Decoded& d, Slice<u8> buf);
Digits exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit);
}  // namespace core::num::flt2dec::strategy::grisu::internal

namespace core::num::flt2dec::strategy::table::internal {
Option<Digits> shortest_opt(const decoder::Decoded& d, Slice<u8> buf);
// With the Dragon fallback.
Digits shortest(const decoder::Decoded& d, Slice<u8> buf);
// The decimal digits of n > 0 at the start of out (room for 20); returns
// their count.
usize write_digits(u64 n, u8* out);
}  // namespace core::num::flt2dec::strategy::table::internal
