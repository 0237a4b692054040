// Decimal: the slow path's exact decimal number, 0.d1 d2 d3 ... x 10^decimal_point
// with up to 768 digits, and the operations that scale it by powers of two
// exactly. It lives on the caller's stack; nothing allocates.
//
// 768 digits suffice: a float halfway between two neighbours has at most 767
// significant decimal digits, so digits beyond the 768th only matter through
// whether any of them is non-zero (`truncated`).
#pragma once

#include "core/base.hpp"
#include "core/num/dec2flt/common.hpp"

namespace core::num::dec2flt::decimal {

using common::AsciiStr;

struct ZEPH_EXPORT Decimal {
    static constexpr usize MAX_DIGITS = 768;
    // 19 digits always fit a u64.
    static constexpr usize MAX_DIGITS_WITHOUT_OVERFLOW = 19;
    // Values whose decimal point leaves this range are zero or infinite for
    // every float type.
    static constexpr i32 DECIMAL_POINT_RANGE = 2047;

    // Digits held; at most MAX_DIGITS.
    usize num_digits;
    // Position of the decimal point relative to the first digit.
    i32 decimal_point;
    // Non-zero digits beyond the MAX_DIGITS held were dropped.
    bool truncated;
    // Digit values 0-9, most significant first.
    u8 digits[MAX_DIGITS];

    // Appends a digit; beyond MAX_DIGITS only the count grows.
    void try_add_digit(u8 digit) {
        if (num_digits < MAX_DIGITS) digits[num_digits] = digit;
        ++num_digits;
    }
    // Drops trailing zeros.
    void trim() {
        while (num_digits != 0 && digits[num_digits - 1] == 0) --num_digits;
    }

    // The integer part, rounded to nearest with ties to even: 0 when there
    // are no digits or the point is negative, all ones beyond 18 digits.
    u64 round() const;
    // Multiplies by 2^shift (shift <= 60, taken modulo 64).
    void left_shift(usize shift);
    // Divides by 2^shift (shift <= 60); a result too small to represent
    // becomes zero.
    void right_shift(usize shift);
};

// The Decimal of input that has passed the scanner's grammar check (and has
// no sign). The exponent saturates far beyond any input's digit count, and
// the decimal point is then clamped to a range that still decides zero and
// infinity.
ZEPH_EXPORT Decimal parse_decimal(AsciiStr s);

// The number of digits a left shift by `shift` adds to `d`.
ZEPH_EXPORT usize number_of_digits_decimal_left_shift(const Decimal& d, usize shift);

}  // namespace core::num::dec2flt::decimal
