// ASCII case operations on byte views, for byte strings that are not
// necessarily UTF-8 (operating-system strings, C strings).
//
//     core::slice::make_ascii_lowercase(bytes);                 // in place
//     bool same = core::slice::eq_ignore_ascii_case(a, b);     // "PATH" vs "path"
//
// Only the letters A-Z and a-z are touched; every other byte, those of
// 0x80 and above included, is left as it is, so the operations never break a
// multi-byte UTF-8 character. Views of 16 bytes or more are processed 16
// bytes per step with SSE2, the last step overlapping the one before it
// (harmless: mapping a byte twice gives the same byte).
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"

namespace core::slice {

constexpr bool is_ascii_uppercase(u8 b) { return b >= 'A' && b <= 'Z'; }
constexpr bool is_ascii_lowercase(u8 b) { return b >= 'a' && b <= 'z'; }

// The byte with A-Z mapped to a-z (respectively a-z to A-Z).
constexpr u8 to_ascii_lowercase(u8 b) { return is_ascii_uppercase(b) ? static_cast<u8>(b | 0x20) : b; }
constexpr u8 to_ascii_uppercase(u8 b) { return is_ascii_lowercase(b) ? static_cast<u8>(b & ~0x20) : b; }

// Maps every byte of `bytes` in place.
ZEPH_EXPORT void make_ascii_lowercase(Slice<u8> bytes);
ZEPH_EXPORT void make_ascii_uppercase(Slice<u8> bytes);

// Whether the two views have the same length and agree byte for byte once
// both are mapped to lower case.
ZEPH_EXPORT bool eq_ignore_ascii_case(Slice<const u8> a, Slice<const u8> b);

// Whether every byte is below 0x80.
ZEPH_EXPORT bool is_ascii(Slice<const u8> bytes);

}  // namespace core::slice
