// ASCII trimming of byte views: without leading, trailing or both runs of
// ASCII whitespace (space, tab, line feed, form feed, carriage return).
// Other bytes, 0x85 and 0xA0 included, are never trimmed.
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"

namespace core::slice {

constexpr bool is_ascii_whitespace(u8 b) { return b == ' ' || b == '\t' || b == '\n' || b == '\x0C' || b == '\r'; }

template <class T>
requires(__is_same(T, u8) || __is_same(T, const u8)) constexpr Slice<T> trim_ascii_start(Slice<T> bytes) {
    usize i = 0;
    while (i < bytes.len() && is_ascii_whitespace(bytes.get_unchecked(i))) ++i;
    return bytes.sub_unchecked(i, bytes.len());
}

template <class T>
requires(__is_same(T, u8) || __is_same(T, const u8)) constexpr Slice<T> trim_ascii_end(Slice<T> bytes) {
    usize n = bytes.len();
    while (n > 0 && is_ascii_whitespace(bytes.get_unchecked(n - 1))) --n;
    return bytes.sub_unchecked(0, n);
}

template <class T>
requires(__is_same(T, u8) || __is_same(T, const u8)) constexpr Slice<T> trim_ascii(Slice<T> bytes) {
    return trim_ascii_end(trim_ascii_start(bytes));
}

}  // namespace core::slice
