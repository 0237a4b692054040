// The digit generators for the library's own callers: the same functions as
// the exported format_* ones, called directly rather than through the
// library's exported symbols.
#pragma once

#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/flt2dec.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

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
