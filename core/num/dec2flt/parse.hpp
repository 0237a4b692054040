// The scanner of float parsing: checks the grammar of decimal text and reads
// its first 19 significant digits and its exponent into a Number.
//
// Grammar, after the caller has removed one leading sign:
//     digits* [ "." digits* ] [ ("e" | "E") [ "+" | "-" ] digits+ ]
// with at least one digit before or after the point and nothing after it.
// The special values "nan", "inf" and "infinity" (any case) are recognized
// separately by parse_partial_inf_nan.
#pragma once

#include "core/base.hpp"
#include "core/num/dec2flt/common.hpp"
#include "core/num/dec2flt/float.hpp"
#include "core/num/dec2flt/number.hpp"
#include "core/option/option.hpp"

namespace core::num::dec2flt::parse {

using common::AsciiStr;
using number::Number;

namespace internal {

// 19 digits always fit a u64; the smallest 19-digit number.
inline constexpr u64 MIN_19DIGIT_INT = 1000000000000000000;

// The explicit exponent is accumulated up to this bound and then saturates.
// The decimal exponent is the explicit one plus an adjustment of at most the
// input's length (one per digit), and no input can hold 2^56 digits: so a
// saturated exponent still decides zero or infinity whatever the digits,
// and the sum cannot overflow 64 bits.
inline constexpr i64 EXPONENT_SATURATION = i64{1} << 56;

// Reads digits into x, eight at a time while eight remain and all are
// digits, then one at a time. The value wraps; overflow is handled by the
// caller, which knows the digit count.
ZEPH_ALWAYS_INLINE void try_parse_digits(AsciiStr& s, u64& x) {
    while (s.len() >= 8) {
        u64 v = s.read_u64_unchecked();
        if (!common::is_8digits(v)) break;
        x = x * 100000000 + common::parse_8digits(v);
        s.step_by(8);
    }
    s.parse_digits([&](u8 digit) { x = x * 10 + digit; });
}

// Reads digits into x while x is below 10^18: up to 19 significant digits
// (leading zeros keep x at zero and do not count).
ZEPH_ALWAYS_INLINE void try_parse_19digits(AsciiStr& s, u64& x) {
    while (x < MIN_19DIGIT_INT && s.first_isdigit()) {
        x = x * 10 + static_cast<u8>(s.first_unchecked() - '0');
        s.step();
    }
}

// The explicit exponent after "e"/"E": an optional sign and at least one
// digit; None when the digits are missing.
ZEPH_ALWAYS_INLINE Option<i64> parse_scientific(AsciiStr& s) {
    bool negative = false;
    if (!s.is_empty()) {
        u8 c = s.first_unchecked();
        negative = c == '-';
        if (c == '-' || c == '+') s.step();
    }
    if (!s.first_isdigit()) return None;
    i64 exponent = 0;
    s.parse_digits([&](u8 digit) {
        if (exponent < EXPONENT_SATURATION) exponent = 10 * exponent + digit;
    });
    return negative ? -exponent : exponent;
}

// Whether the bytes start with `lower` (lower-case letters), ignoring case.
constexpr bool starts_with_ignore_case(AsciiStr s, const char* lower, usize n) {
    if (s.len() < n) return false;
    for (usize i = 0; i < n; ++i)
        if ((s.as_ptr()[i] | 0x20) != static_cast<u8>(lower[i])) return false;
    return true;
}

// The rest of parse_number for more than 19 digits (counting leading
// zeros): the mantissa may have wrapped, so when more than 19 are
// significant the first 19 are read again. (Kept inline: outlining it
// measurably slowed the common short inputs, through register allocation.)
ZEPH_ALWAYS_INLINE Number parse_many_digits(AsciiStr start, AsciiStr int_end, isize n_digits, i64 exponent,
                                            i64 exp_number, u64 mantissa, bool negative) {
    // Leading zeros (and a point among them) are not significant.
    n_digits -= 19;
    AsciiStr p = start;
    while (!p.is_empty() && (p.first_unchecked() == '0' || p.first_unchecked() == '.')) {
        if (p.first_unchecked() == '0') --n_digits;
        p.step();
    }
    if (n_digits <= 0) return Number{exponent, mantissa, negative, false};

    // Read the first 19 significant digits again, and scale them by the
    // digits that were left out.
    mantissa = 0;
    AsciiStr q = start;
    try_parse_19digits(q, mantissa);
    if (mantissa >= MIN_19DIGIT_INT) {
        exponent = int_end.offset_from(q);  // integer digits not read
    } else {
        // Fewer than 19 significant integer digits, so a fraction follows.
        q.step();
        const AsciiStr before = q;
        try_parse_19digits(q, mantissa);
        exponent = -q.offset_from(before);
    }
    exponent += exp_number;
    return Number{exponent, mantissa, negative, true};
}

}  // namespace internal

// The Number of `s` when all of it matches the grammar, else None.
ZEPH_ALWAYS_INLINE Option<Number> parse_number(AsciiStr s, bool negative) {
    using namespace internal;
    const AsciiStr start = s;

    // The integer part, one digit at a time (it is usually short).
    u64 mantissa = 0;
    s.parse_digits([&](u8 digit) { mantissa = mantissa * 10 + digit; });
    const AsciiStr int_end = s;
    isize n_digits = s.offset_from(start);

    // The fraction; each of its digits lowers the exponent by one.
    i64 exponent = 0;
    if (s.first_is('.')) {
        s.step();
        const AsciiStr before = s;
        try_parse_digits(s, mantissa);
        isize n_after_dot = s.offset_from(before);
        exponent = -n_after_dot;
        n_digits += n_after_dot;
    }
    if (n_digits == 0) return None;

    i64 exp_number = 0;
    if (!s.is_empty() && (s.first_unchecked() | 0x20) == 'e') {
        s.step();
        Option<i64> parsed = parse_scientific(s);
        if (parsed.is_none()) return None;
        exp_number = parsed.unwrap_unchecked();
        exponent += exp_number;
    }
    if (!s.is_empty()) return None;

    if (ZEPH_LIKELY(n_digits <= 19)) return Number{exponent, mantissa, negative, false};

    return internal::parse_many_digits(start, int_end, n_digits, exponent, exp_number, mantissa, negative);
}

// The length of an infinity word that starts `s` (whose first three bytes
// are "inf" in any case): 8 for "infinity", else 3.
constexpr usize parse_inf_rest(AsciiStr s) {
    if (s.len() >= 8) {
        AsciiStr rest = s;
        rest.step_by(3);
        if (internal::starts_with_ignore_case(rest, "inity", 5)) return 8;
    }
    return 3;
}

// A special value at the start of `s`: NaN or infinity (negated when
// `negative`) and the number of bytes it takes, or None.
template <class F> struct InfNan {
    F value;
    usize len;
};
template <class F> constexpr Option<InfNan<F>> parse_partial_inf_nan(AsciiStr s, bool negative) {
    using R = float_::RawFloat<F>;
    if (internal::starts_with_ignore_case(s, "nan", 3)) return InfNan<F>{negative ? R::NEG_NAN : R::NAN_, 3};
    if (internal::starts_with_ignore_case(s, "inf", 3))
        return InfNan<F>{negative ? R::NEG_INFINITY : R::INFINITY_, parse_inf_rest(s)};
    return None;
}

// A special value that is the whole of `s`, or None.
template <class F> constexpr Option<F> parse_inf_nan(AsciiStr s, bool negative) {
    Option<InfNan<F>> r = parse_partial_inf_nan<F>(s, negative);
    if (r.is_none() || r.unwrap_unchecked().len != s.len()) return None;
    return r.unwrap_unchecked().value;
}

}  // namespace core::num::dec2flt::parse
