// Counting the characters of UTF-8 text: the number of bytes that are not
// continuation bytes (80..BF).
//
// `do_count_chars` reads aligned 64-bit words and defers the horizontal sums,
// so long strings cost about one addition per eight bytes; the formatting
// engine uses it to measure padded text. Strings shorter than 32 bytes are
// counted byte by byte, which is faster at that size.
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::str::count {

ZEPH_EXPORT usize do_count_chars(Str s);

// The byte loop: one comparison per byte.
constexpr usize char_count_general_case(Slice<const u8> bytes) {
    usize count = 0;
    for (u8 byte : bytes) count += static_cast<i8>(byte) >= -64;
    return count;
}

}  // namespace core::str::count
