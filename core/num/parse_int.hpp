// Integer parsing: text in any radix from 2 to 36 to every integer width.
//
//     core::Result<u32, core::num::ParseIntError> r = core::num::from_str_radix<u32>("fF", 16);  // 255
//     auto n = core::str::parse<i64>("-42");  // FromStr: radix 10
//
// Accepted: an optional '+' (or '-', for signed types only), then one or
// more digits of the radix. Digits above 9 are letters, either case ('a' or
// 'A' is 10, 'z' is 35). Nothing else: no spaces, no "0x" prefixes, no digit
// separators. The text is read byte by byte and never decoded, so every byte
// of 0x80 and above is an invalid digit.
//
// Errors (ParseIntError, core/num/error.hpp), each for the first position at
// which something goes wrong:
//   Empty         the text is empty
//   InvalidDigit  a byte is not a digit of the radix; a lone "+" or "-";
//                 any '-' before the digits of an unsigned type, even "-0"
//   PosOverflow   the value exceeds the type's maximum
//   NegOverflow   the value is below the type's minimum
// At one position an invalid byte wins over an overflow of the value so far
// times the radix ("26a" as u8 is InvalidDigit), but an overflow ends the
// parse before any later byte is looked at ("999a" as u8 is PosOverflow).
//
// A radix outside 2..36 is the caller's mistake and panics with
// "from_str_radix_int: must lie in the range `[2, 36]` - found {radix}".
// Parsing never allocates and never panics otherwise.
#pragma once

#include "core/base.hpp"
#include "core/lang/source_location.hpp"
#include "core/num/error.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "core/str/traits.hpp"

namespace core::num {

// Raises the radix panic at `caller`.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void from_str_radix_panic(u32 radix, panic::LocationRef caller);

// The parse without the radix check; `radix` must lie in 2..36.
template <Integer T> ZEPH_EXPORT Result<T, ParseIntError> from_str_radix_unchecked(Str text, u32 radix);

#define ZEPH_NUM_PARSE_INT_EXTERN(T) extern template Result<T, ParseIntError> from_str_radix_unchecked<T>(Str, u32);
ZEPH_NUM_PARSE_INT_EXTERN(i8)
ZEPH_NUM_PARSE_INT_EXTERN(u8)
ZEPH_NUM_PARSE_INT_EXTERN(i16)
ZEPH_NUM_PARSE_INT_EXTERN(u16)
ZEPH_NUM_PARSE_INT_EXTERN(i32)
ZEPH_NUM_PARSE_INT_EXTERN(u32)
ZEPH_NUM_PARSE_INT_EXTERN(i64)
ZEPH_NUM_PARSE_INT_EXTERN(u64)
ZEPH_NUM_PARSE_INT_EXTERN(i128)
ZEPH_NUM_PARSE_INT_EXTERN(u128)
#undef ZEPH_NUM_PARSE_INT_EXTERN

// `text` as a T in `radix`, or why it is not one. The radix check is inline,
// so a constant radix costs nothing and a bad one panics at the caller.
template <Integer T>
inline Result<T, ParseIntError> from_str_radix(Str text, u32 radix,
                                               std::source_location caller = std::source_location::current()) {
    if (ZEPH_UNLIKELY(radix - 2 > 34)) from_str_radix_panic(radix, caller);
    return from_str_radix_unchecked<T>(text, radix);
}

}  // namespace core::num

namespace core::str::traits {

// Decimal parsing of every integer type.
template <::core::num::Integer T> struct FromStr<T> {
    using Err = ::core::num::ParseIntError;
    static Result<T, Err> from_str(Str text) { return ::core::num::from_str_radix_unchecked<T>(text, 10); }
};

}  // namespace core::str::traits
