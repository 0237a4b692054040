// The digit generators for the library's own callers: the same functions as
// the exported format_* ones, called directly rather than through the
// library's exported symbols; and the small arithmetic and digit-writing
// helpers the strategies and the float formatter share.
#pragma once

#include "core/assert.hpp"
#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/flt2dec.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace core::num::flt2dec::strategy::internal {

// Powers of ten and five in 64 bits.
constexpr u64 pow_u64(u64 base, usize n) {
    u64 p = 1;
    for (usize i = 0; i < n; ++i) p *= base;
    return p;
}

struct Powers {
    u64 ten[20];   // 10^0 .. 10^19
    u64 five[28];  // 5^0 .. 5^27
    constexpr Powers() : ten(), five() {
        for (usize i = 0; i < 20; ++i) ten[i] = pow_u64(10, i);
        for (usize i = 0; i < 28; ++i) five[i] = pow_u64(5, i);
    }
};
inline constexpr Powers POWERS;

inline constexpr char PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Two digits of pair < 100.
ZEPH_ALWAYS_INLINE void put_pair(u8* out, u32 pair) { __builtin_memcpy(out, PAIRS + 2 * pair, 2); }

// Exactly eight digits of x < 10^8, as four independent pairs.
ZEPH_ALWAYS_INLINE void put_eight(u8* out, u32 x) {
    u32 high = x / 10000, low = x % 10000;
    put_pair(out, high / 100);
    put_pair(out + 2, high % 100);
    put_pair(out + 4, low / 100);
    put_pair(out + 6, low % 100);
}

// 128-by-64-bit division by the constant 10^19, whose top bit is set, with
// a precomputed reciprocal v = floor((2^128 - 1) / d) - 2^64 (Moller and
// Granlund, "Improved division by invariant integers", 2011): two
// multiplications and two corrections in place of a division instruction.
// Requires high < d; returns floor((high * 2^64 + low) / d) and leaves the
// remainder in `high`.
inline constexpr u64 TEN19 = 10000000000000000000u;
inline constexpr u64 TEN19_RECIPROCAL = static_cast<u64>(~u128{0} / TEN19 - (u128{1} << 64));

ZEPH_ALWAYS_INLINE u64 div_ten19(u64& high, u64 low) {
    u128 q = static_cast<u128>(TEN19_RECIPROCAL) * high + ((static_cast<u128>(high) << 64) | low);
    u64 q1 = static_cast<u64>(q >> 64) + 1;
    u64 q0 = static_cast<u64>(q);
    u64 r = low - q1 * TEN19;
    if (r > q0) {
        --q1;
        r += TEN19;
    }
    if (ZEPH_UNLIKELY(r >= TEN19)) {
        ++q1;
        r -= TEN19;
    }
    high = r;
    return q1;
}

// Exactly 19 digits of x < 10^19: three, then two blocks of eight.
ZEPH_ALWAYS_INLINE void put_nineteen(u8* out, u64 x) {
    u64 high = x / 100000000;
    put_eight(out + 11, static_cast<u32>(x - high * 100000000));
    u32 top = static_cast<u32>(high / 100000000);  // below 1000
    put_eight(out + 3, static_cast<u32>(high - u64{top} * 100000000));
    out[0] = static_cast<u8>('0' + top / 100);
    put_pair(out + 1, top % 100);
}

// What every shortest-mode strategy requires of its input: a non-empty
// interval around a positive value, and room for the longest digits.
ZEPH_ALWAYS_INLINE void check_shortest_input(const decoder::Decoded& d, Slice<u8> buf) {
    ZEPH_ASSERT(d.mant > 0);
    ZEPH_ASSERT(d.minus > 0);
    ZEPH_ASSERT(d.plus > 0);
    ZEPH_ASSERT(d.mant >= d.minus);
    ZEPH_ASSERT(buf.len() >= MAX_SIG_DIGITS);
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
