// Unicode properties of single characters (Unicode 14.0.0).
//
//     core::character::is_alphabetic(U'é')   // true
//     core::character::is_numeric(U'Ⅷ')     // true: Roman numeral eight
//
// Each answers ASCII inline and looks the rest up in the tables of
// core/unicode/unicode_data.hpp; none allocates.
//   is_alphabetic    Alphabetic
//   is_lowercase     Lowercase
//   is_uppercase     Uppercase
//   is_whitespace    White_Space
//   is_numeric       General_Category Nd, Nl or No
//   is_alphanumeric  is_alphabetic or is_numeric
//   is_control       General_Category Cc
//   is_cased         Cased
//   is_case_ignorable Case_Ignorable (in ASCII: ' . : ^ `)
#pragma once

#include "core/base.hpp"
#include "core/unicode/unicode_data.hpp"

namespace core::character {

inline bool is_alphabetic(char_ c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return unicode::unicode_data::alphabetic::lookup(c);
}

inline bool is_lowercase(char_ c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return unicode::unicode_data::lowercase::lookup(c);
}

inline bool is_uppercase(char_ c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return unicode::unicode_data::uppercase::lookup(c);
}

inline bool is_whitespace(char_ c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return unicode::unicode_data::white_space::lookup(c);
}

inline bool is_numeric(char_ c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return unicode::unicode_data::n::lookup(c);
}

inline bool is_alphanumeric(char_ c) { return is_alphabetic(c) || is_numeric(c); }

constexpr bool is_control(char_ c) { return unicode::unicode_data::cc::lookup(c); }

inline bool is_cased(char_ c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return unicode::unicode_data::cased::lookup(c);
}

inline bool is_case_ignorable(char_ c) {
    if (c < 0x80) return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
    return unicode::unicode_data::case_ignorable::lookup(c);
}

}  // namespace core::character
