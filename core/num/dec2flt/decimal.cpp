#include "core/num/dec2flt/decimal.hpp"

#include "core/num/dec2flt/parse.hpp"
#include "core/num/dec2flt/table.hpp"

namespace core::num::dec2flt::decimal {

namespace {

// A parsed decimal point beyond this bound is zero or infinity for every
// float type; clamping keeps it in 32 bits whatever the input's length.
constexpr i64 DECIMAL_POINT_CLAMP = Decimal::DECIMAL_POINT_RANGE + 1;

}  // namespace

Decimal parse_decimal(AsciiStr s) {
    Decimal d;
    d.num_digits = 0;
    d.decimal_point = 0;
    d.truncated = false;
    const AsciiStr start = s;
    auto add_digit = [&](u8 digit) { d.try_add_digit(digit); };

    while (s.first_is('0')) s.step();
    s.parse_digits(add_digit);
    // Kept in 64 bits until the end: digit counts are as large as the input.
    i64 decimal_point = 0;
    if (s.first_is('.')) {
        s.step();
        const AsciiStr first = s;
        // Zeros between the point and the first significant digit only
        // move the point.
        if (d.num_digits == 0) {
            while (s.first_is('0')) s.step();
        }
        while (s.len() >= 8 && d.num_digits + 8 < Decimal::MAX_DIGITS) {
            u64 v = s.read_u64_unchecked();
            if (!common::is_8digits(v)) break;
            v -= 0x3030303030303030;  // eight digit values, in input order
            __builtin_memcpy(d.digits + d.num_digits, &v, sizeof v);
            d.num_digits += 8;
            s.step_by(8);
        }
        s.parse_digits(add_digit);
        decimal_point = -s.offset_from(first);
    }
    if (d.num_digits != 0) {
        // Trailing zeros (and a point among them) carry no value; the last
        // digit counted is then non-zero, so digits beyond MAX_DIGITS that
        // remain include a non-zero one.
        usize n_trailing_zeros = 0;
        for (const u8* p = s.as_ptr(); p != start.as_ptr();) {
            --p;
            if (*p == '0') {
                ++n_trailing_zeros;
            } else if (*p != '.') {
                break;
            }
        }
        decimal_point += static_cast<i64>(n_trailing_zeros);
        d.num_digits -= n_trailing_zeros;
        decimal_point += static_cast<i64>(d.num_digits);
        if (d.num_digits > Decimal::MAX_DIGITS) {
            d.truncated = true;
            d.num_digits = Decimal::MAX_DIGITS;
        }
    }
    if (s.first_is2('e', 'E')) {
        s.step();
        bool negative = false;
        if (s.first_is('-')) {
            negative = true;
            s.step();
        } else if (s.first_is('+')) {
            s.step();
        }
        i64 exp_num = 0;
        s.parse_digits([&](u8 digit) {
            if (exp_num < parse::internal::EXPONENT_SATURATION) exp_num = 10 * exp_num + digit;
        });
        decimal_point += negative ? -exp_num : exp_num;
    }
    if (decimal_point > DECIMAL_POINT_CLAMP) decimal_point = DECIMAL_POINT_CLAMP;
    if (decimal_point < -DECIMAL_POINT_CLAMP) decimal_point = -DECIMAL_POINT_CLAMP;
    d.decimal_point = static_cast<i32>(decimal_point);
    // round() reads up to 19 digits without checking the count.
    for (usize i = d.num_digits; i < Decimal::MAX_DIGITS_WITHOUT_OVERFLOW; ++i) d.digits[i] = 0;
    return d;
}

u64 Decimal::round() const {
    if (num_digits == 0 || decimal_point < 0) return 0;
    if (decimal_point > 18) return ~u64{0};
    usize dp = static_cast<usize>(decimal_point);
    u64 n = 0;
    for (usize i = 0; i < dp; ++i) {
        n *= 10;
        if (i < num_digits) n += digits[i];
    }
    bool round_up = false;
    if (dp < num_digits) {
        round_up = digits[dp] >= 5;
        if (digits[dp] == 5 && dp + 1 == num_digits) {
            // Exactly half, unless digits were dropped: to even.
            round_up = truncated || (dp != 0 && (digits[dp - 1] & 1) != 0);
        }
    }
    return round_up ? n + 1 : n;
}

usize number_of_digits_decimal_left_shift(const Decimal& d, usize shift) {
    shift &= 63;
    u16 x_a = table::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[shift];
    u16 x_b = table::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[shift + 1];
    usize num_new_digits = x_a >> 11;
    usize pow5_a = x_a & 0x7FF;
    usize pow5_b = x_b & 0x7FF;
    // 0.d1 d2 ... x 2^shift gains num_new_digits integer digits when
    // 0.d1 d2 ... >= 0.(digits of 5^shift), and one fewer otherwise.
    const u8* pow5 = table::TABLE_POW5 + pow5_a;
    for (usize i = 0; i < pow5_b - pow5_a; ++i) {
        if (i >= d.num_digits) return num_new_digits - 1;
        if (d.digits[i] == pow5[i]) continue;
        return d.digits[i] < pow5[i] ? num_new_digits - 1 : num_new_digits;
    }
    return num_new_digits;
}

void Decimal::left_shift(usize shift) {
    if (num_digits == 0) return;
    shift &= 63;
    usize num_new_digits = number_of_digits_decimal_left_shift(*this, shift);
    usize read_index = num_digits;
    usize write_index = num_digits + num_new_digits;
    u64 n = 0;
    // From the least significant digit up: each digit times 2^shift plus the
    // carry (n < 10 x 2^60 + carry, no overflow).
    while (read_index != 0) {
        --read_index;
        --write_index;
        n += static_cast<u64>(digits[read_index]) << shift;
        u64 quotient = n / 10;
        u64 remainder = n - 10 * quotient;
        if (write_index < MAX_DIGITS) {
            digits[write_index] = static_cast<u8>(remainder);
        } else if (remainder > 0) {
            truncated = true;
        }
        n = quotient;
    }
    while (n > 0) {
        --write_index;
        u64 quotient = n / 10;
        u64 remainder = n - 10 * quotient;
        if (write_index < MAX_DIGITS) {
            digits[write_index] = static_cast<u8>(remainder);
        } else if (remainder > 0) {
            truncated = true;
        }
        n = quotient;
    }
    num_digits += num_new_digits;
    if (num_digits > MAX_DIGITS) num_digits = MAX_DIGITS;
    decimal_point += static_cast<i32>(num_new_digits);
    trim();
}

void Decimal::right_shift(usize shift) {
    usize read_index = 0;
    usize write_index = 0;
    u64 n = 0;
    // Take leading digits until they hold at least 2^shift.
    while ((n >> shift) == 0) {
        if (read_index < num_digits) {
            n = 10 * n + digits[read_index];
            ++read_index;
        } else if (n == 0) {
            return;
        } else {
            while ((n >> shift) == 0) {
                n *= 10;
                ++read_index;
            }
            break;
        }
    }
    decimal_point -= static_cast<i32>(read_index) - 1;
    if (decimal_point < -DECIMAL_POINT_RANGE) {
        // Too small for any float: zero (the digits need no clearing).
        num_digits = 0;
        decimal_point = 0;
        truncated = false;
        return;
    }
    u64 mask = (u64{1} << shift) - 1;
    // Long division by 2^shift, one quotient digit per input digit.
    while (read_index < num_digits) {
        u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask) + digits[read_index];
        ++read_index;
        digits[write_index] = new_digit;
        ++write_index;
    }
    while (n > 0) {
        u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask);
        if (write_index < MAX_DIGITS) {
            digits[write_index] = new_digit;
            ++write_index;
        } else if (new_digit > 0) {
            truncated = true;
        }
    }
    num_digits = write_index;
    trim();
}

}  // namespace core::num::dec2flt::decimal
