#include "core/fmt/num.hpp"

#include "core/panic/location.hpp"
#include "core/panicking.hpp"

namespace core::fmt::num {

namespace {

// ------------------------------------------------------------------ digits

// The decimal pairs "00" .. "99": pair k at byte 2k.
constexpr char DEC_DIGITS_LUT[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";
static_assert(sizeof DEC_DIGITS_LUT - 1 == 200);

ZEPH_ALWAYS_INLINE void put2(char* at, u32 k) { __builtin_memcpy(at, DEC_DIGITS_LUT + 2 * k, 2); }
// The four digits of r < 10^4, and the eight of r < 10^8, at `at`.
ZEPH_ALWAYS_INLINE void put4(char* at, u32 r) {
    put2(at, r / 100);
    put2(at + 2, r % 100);
}
ZEPH_ALWAYS_INLINE void put8(char* at, u32 r) {
    put4(at, r / 10000);
    put4(at + 4, r % 10000);
}

// Writes the last one or two digits (n < 100) in front of `cur`.
ZEPH_ALWAYS_INLINE char* put_last(char* cur, u32 n) {
    if (n < 10) {
        *--cur = static_cast<char>('0' + n);
    } else {
        cur -= 2;
        put2(cur, n);
    }
    return cur;
}

// ------------------------------------------------------------------ sign and magnitude

template <class T> constexpr bool IS_SIGNED = static_cast<T>(-1) < DisplayInt<T>::zero();

// The magnitude as the routine's width U: the complement-plus-one of the
// widened value for negatives, which is right for the most negative value too.
template <class U, class T> struct Magnitude {
    U value;
    bool is_nonnegative;
};

template <class U, class T> ZEPH_ALWAYS_INLINE Magnitude<U, T> magnitude(T v) {
    U widened;
    if constexpr (sizeof(U) == 16)
        widened = DisplayInt<T>::to_u128(v);
    else
        widened = DisplayInt<T>::to_u64(v);
    if constexpr (IS_SIGNED<T>) {
        if (v < DisplayInt<T>::zero()) return {static_cast<U>(~widened + 1), false};
    }
    return {widened, true};
}

// The unsigned bit pattern of v, zero-extended to U.
template <class U, class T> ZEPH_ALWAYS_INLINE U bit_pattern(T v) {
    if constexpr (sizeof(T) == 16) {
        return DisplayInt<T>::to_u128(v);
    } else {
        u64 bits = DisplayInt<T>::to_u64(v);
        if constexpr (sizeof(T) < 8) bits &= (u64{1} << (8 * sizeof(T))) - 1;
        return bits;
    }
}

// ------------------------------------------------------------------ decimal, 64 bits

ZEPH_NOINLINE Result fmt_u64(u64 n, bool is_nonnegative, Formatter& f) {
    char buf[39];
    char* const end = buf + sizeof buf;
    char* cur = end;
    while (n >= 10000) {
        u32 r = static_cast<u32>(n % 10000);
        n /= 10000;
        cur -= 4;
        put4(cur, r);
    }
    u32 m = static_cast<u32>(n);
    if (m >= 100) {
        cur -= 2;
        put2(cur, m % 100);
        m /= 100;
    }
    cur = put_last(cur, m);
    // Without a width or '+', the sign and the digits reach the sink in one
    // call (the buffer has room for the sign: 20 digits at most).
    if (ZEPH_LIKELY(f.width().is_none() && !f.sign_plus())) {
        if (!is_nonnegative) *--cur = '-';
        return f.write_str(Str(cur, static_cast<usize>(end - cur)));
    }
    return f.pad_integral(is_nonnegative, Str(), Str(cur, static_cast<usize>(end - cur)));
}

// ------------------------------------------------------------------ decimal, 32 bits

// Values of 32 bits and fewer go left to right, one multiplication per digit
// pair: for n below 10^(d+2), y = n * ceil(2^57 / 10^d) holds n / 10^d as a
// fixed-point number with 57 fraction bits. Its integer part is the leading
// pair, and each further pair is the integer part of 100 times the remaining
// fraction. The multiplier overshoots by less than 10^(d+2) / 2^57 < 10^-9,
// too little to reach the next multiple of 10^-d, so every pair is exact
// (the tests compare all of u32 by stride against the C library).
constexpr u32 FRACTION_BITS = 57;
constexpr u64 FRACTION_MASK = (u64{1} << FRACTION_BITS) - 1;
template <u32 D> constexpr u64 RECIPROCAL = ((u64{1} << FRACTION_BITS) + D - 1) / D;

// Writes the integer part of y as a pair at `at`; returns the next fraction.
ZEPH_ALWAYS_INLINE u64 put_pair(char* at, u64 y) {
    put2(at, static_cast<u32>(y >> FRACTION_BITS));
    return (y & FRACTION_MASK) * 100;
}

// Writes the pairs of y (pairs of them) in front of `end`; returns the
// start, past the zero of a leading pair below 10.
template <u32 PAIRS> ZEPH_ALWAYS_INLINE char* put_pairs(char* end, u64 y) {
    char* const start = end - 2 * PAIRS;
    for (u32 i = 0; i + 1 < PAIRS; ++i) y = put_pair(start + 2 * i, y);
    put2(end - 2, static_cast<u32>(y >> FRACTION_BITS));
    return start + (*start == '0');
}

ZEPH_ALWAYS_INLINE Result fmt_u32(u32 n, bool is_nonnegative, Formatter& f) {
    char buf[11];  // the sign and ten digits
    char* const end = buf + sizeof buf;
    char* cur;
    if (n < 100) {
        cur = put_last(end, n);
    } else if (n < 1000000) {
        if (n < 10000)
            cur = put_pairs<2>(end, n * RECIPROCAL<100>);
        else
            cur = put_pairs<3>(end, n * RECIPROCAL<10000>);
    } else if (n < 100000000) {
        cur = put_pairs<4>(end, n * RECIPROCAL<1000000>);
    } else {
        u32 high = n / 100000000;  // 1 ..= 42
        put_pairs<4>(end, (n - high * 100000000) * RECIPROCAL<1000000>);
        cur = end - 10;
        put2(cur, high);
        cur += (high < 10);
    }
    if (ZEPH_LIKELY(f.width().is_none() && !f.sign_plus())) {
        if (!is_nonnegative) *--cur = '-';
        return f.write_str(Str(cur, static_cast<usize>(end - cur)));
    }
    return f.pad_integral(is_nonnegative, Str(), Str(cur, static_cast<usize>(end - cur)));
}

// ------------------------------------------------------------------ decimal, 128 bits

constexpr u64 TEN_POW_19 = 10000000000000000000ull;
constexpr u64 TEN_POW_16 = 10000000000000000ull;
constexpr u64 TEN_POW_8 = 100000000ull;

// The upper 128 bits of the 256-bit product a * b.
ZEPH_ALWAYS_INLINE u128 mul_high(u128 a, u128 b) {
    u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    u128 p00 = static_cast<u128>(a0) * b0;
    u128 p01 = static_cast<u128>(a0) * b1;
    u128 p10 = static_cast<u128>(a1) * b0;
    u128 p11 = static_cast<u128>(a1) * b1;
    u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
}

struct DivRem1e19 {
    u128 quot;
    u64 rem;
};

// n divided by 10^19 without a 128-bit divide. Below 2^83, n >> 19 fits 64
// bits and 10^19 = 2^19 * 5^19, so a 64-bit division by the constant 5^19 is
// exact. Above, the multiplier ceil(2^190 / 10^19) gives the exact quotient
// for every n below 2^128 (its rounding error stays under 10^-19).
ZEPH_ALWAYS_INLINE DivRem1e19 div_rem_1e19(u128 n) {
    u128 quot;
    if ((n >> 83) == 0) {
        quot = static_cast<u64>(n >> 19) / (TEN_POW_19 >> 19);
    } else {
        constexpr u128 MULTIPLIER = (static_cast<u128>(0x760f253edb4ab0d2ull) << 64) | 0x9598f4f1e8361973ull;
        quot = mul_high(n, MULTIPLIER) >> 62;
    }
    // The remainder is below 10^19, so the low 64 bits carry it exactly.
    u64 rem = static_cast<u64>(n) - static_cast<u64>(quot) * TEN_POW_19;
    return {quot, rem};
}

// Renders n < 10^19 in front of `cur`, without leading zeros; returns the
// new front.
char* write_chunk(u64 n, char* cur) {
    if (n >= TEN_POW_16) {
        u64 low = n % TEN_POW_16;
        n /= TEN_POW_16;
        cur -= 16;
        put8(cur, static_cast<u32>(low / TEN_POW_8));
        put8(cur + 8, static_cast<u32>(low % TEN_POW_8));
    }
    if (n >= TEN_POW_8) {
        cur -= 8;
        put8(cur, static_cast<u32>(n % TEN_POW_8));
        n /= TEN_POW_8;
    }
    u32 m = static_cast<u32>(n);
    if (m >= 10000) {
        cur -= 4;
        put4(cur, m % 10000);
        m /= 10000;
    }
    if (m >= 100) {
        cur -= 2;
        put2(cur, m % 100);
        m /= 100;
    }
    return put_last(cur, m);
}

ZEPH_NOINLINE Result fmt_u128(u128 n, bool is_nonnegative, Formatter& f) {
    char buf[39];  // 2^128 has 39 digits
    char* const end = buf + sizeof buf;
    // Inner chunks keep their leading zeros: the positions below the top
    // digit start as '0' (a fixed-size fill, a few stores).
    __builtin_memset(buf + 1, '0', 38);
    DivRem1e19 low = div_rem_1e19(n);
    char* cur = write_chunk(low.rem, end);
    if (low.quot != 0) {
        DivRem1e19 mid = div_rem_1e19(low.quot);
        cur = write_chunk(mid.rem, end - 19);
        if (mid.quot != 0) {
            cur = buf;
            *cur = static_cast<char>('0' + static_cast<u32>(mid.quot));  // at most 3
        }
    }
    return f.pad_integral(is_nonnegative, Str(), Str(cur, static_cast<usize>(end - cur)));
}

template <class T> ZEPH_ALWAYS_INLINE Result display_impl(T v, Formatter& f) {
    if constexpr (sizeof(T) == 16) {
        Magnitude<u128, T> m = magnitude<u128>(v);
        return fmt_u128(m.value, m.is_nonnegative, f);
    } else if constexpr (sizeof(T) <= 4) {
        Magnitude<u64, T> m = magnitude<u64>(v);
        return fmt_u32(static_cast<u32>(m.value), m.is_nonnegative, f);
    } else {
        Magnitude<u64, T> m = magnitude<u64>(v);
        return fmt_u64(m.value, m.is_nonnegative, f);
    }
}

// ------------------------------------------------------------------ radix

// One instance per descriptor and per width (u64, u128); n / BASE is a
// shift, n % BASE a mask.
template <class R, class U> ZEPH_NOINLINE Result fmt_radix(U n, Formatter& f) {
    char buf[128];  // 128 binary digits
    char* const end = buf + sizeof buf;
    char* cur = end;
    do {
        *--cur = static_cast<char>(R::digit(static_cast<u8>(n % R::BASE)));
        n /= R::BASE;
    } while (n != 0);
    return f.pad_integral(true, R::PREFIX, Str(cur, static_cast<usize>(end - cur)));
}

template <class R, class T> ZEPH_ALWAYS_INLINE Result radix_impl(T v, Formatter& f) {
    using U = conditional_t<sizeof(T) == 16, u128, u64>;
    return fmt_radix<R, U>(bit_pattern<U>(v), f);
}

// ------------------------------------------------------------------ scientific

// n /= D, returning the remainder, with constant divisors only: a 128-bit
// value is divided in three 64-bit steps (high word, then two 32-bit halves
// of the low word behind the running remainder).
template <u32 D> ZEPH_ALWAYS_INLINE u32 div_small(u64& n) {
    u32 r = static_cast<u32>(n % D);
    n /= D;
    return r;
}

template <u32 D> ZEPH_ALWAYS_INLINE u32 div_small(u128& n) {
    u64 hi = static_cast<u64>(n >> 64), lo = static_cast<u64>(n);
    u64 q_hi = hi / D;
    u64 r = hi % D;
    u64 x1 = (r << 32) | (lo >> 32);
    u64 q1 = x1 / D;
    r = x1 % D;
    u64 x0 = (r << 32) | (lo & 0xFFFFFFFFu);
    u64 q0 = x0 / D;
    r = x0 % D;
    n = (static_cast<u128>(q_hi) << 64) | (q1 << 32) | q0;
    return static_cast<u32>(r);
}

template <class U> usize decimal_digits(U n) {
    usize digits = 1;
    while (n >= 10) {
        div_small<10>(n);
        ++digits;
    }
    return digits;
}

template <class U> ZEPH_NOINLINE Result fmt_exp(U n, bool is_nonnegative, bool upper, Formatter& f) {
    usize exponent = 0;

    // The shortest exact mantissa: drop trailing zeros.
    while (n >= 10) {
        U quot = n;
        if (div_small<10>(quot) != 0) break;
        n = quot;
        ++exponent;
    }

    usize added = 0;
    if (f.precision().is_some()) {
        usize precision = f.precision().unwrap_unchecked();
        usize shown = decimal_digits(n) - 1;  // fractional digits of the mantissa
        if (precision > shown) {
            added = precision - shown;
        } else if (shown > precision) {
            // Truncate, then round half up on the last dropped digit alone.
            for (usize i = 1; i < shown - precision; ++i) {
                div_small<10>(n);
                ++exponent;
            }
            u32 last = div_small<10>(n);
            ++exponent;
            if (last >= 5) {
                ++n;
                U limit = 1;  // 10^(precision + 1): a carry into a new digit
                for (usize i = 0; i <= precision; ++i) limit *= 10;
                if (n == limit) {
                    div_small<10>(n);
                    ++exponent;
                }
            }
        }
    }

    usize kept = exponent;
    char mantissa[40];  // 39 digits and the point
    char* const end = mantissa + sizeof mantissa;
    char* cur = end;
    while (n >= 100) {
        cur -= 2;
        put2(cur, div_small<100>(n));
        exponent += 2;
    }
    u32 m = static_cast<u32>(n);
    if (m >= 10) {
        *--cur = static_cast<char>('0' + m % 10);
        m /= 10;
        ++exponent;
    }
    if (exponent != kept || added > 0) *--cur = '.';
    *--cur = static_cast<char>('0' + m);

    char exp_text[3];  // the exponent never exceeds 38
    exp_text[0] = upper ? 'E' : 'e';
    usize exp_len = 2;
    if (exponent < 10) {
        exp_text[1] = static_cast<char>('0' + exponent);
    } else {
        put2(exp_text + 1, static_cast<u32>(exponent));
        exp_len = 3;
    }

    Str sign = !is_nonnegative ? Str("-") : f.sign_plus() ? Str("+") : Str();
    const core::num::fmt::Part parts[3] = {
        core::num::fmt::Part::Copy(Str(cur, static_cast<usize>(end - cur))),
        core::num::fmt::Part::Zero(added),
        core::num::fmt::Part::Copy(Str(exp_text, exp_len)),
    };
    return f.pad_number_parts(core::num::fmt::Formatted{sign, Slice<const core::num::fmt::Part>(parts)});
}

template <class T> ZEPH_ALWAYS_INLINE Result exp_impl(T v, bool upper, Formatter& f) {
    using U = conditional_t<sizeof(T) == 16, u128, u64>;
    Magnitude<U, T> m = magnitude<U>(v);
    return fmt_exp<U>(m.value, m.is_nonnegative, upper, f);
}

// ------------------------------------------------------------------ Debug

template <class T> ZEPH_ALWAYS_INLINE Result debug_impl(T v, Formatter& f) {
    if (f.debug_lower_hex()) return radix_impl<LowerHex>(v, f);
    if (f.debug_upper_hex()) return radix_impl<UpperHex>(v, f);
    return display_impl(v, f);
}

// ------------------------------------------------------------------ the digit panic

Result display_u8_argument(const void* value, Formatter& f) {
    return imp::fmt_display(*static_cast<const u8*>(value), f);
}

}  // namespace

void radix_digit_out_of_range(u8 max, u8 digit) {
    static constexpr Str PIECES[2] = {"number not in the range 0..=", ": "};
    const ArgumentV1 args[2] = {{&max, &display_u8_argument}, {&digit, &display_u8_argument}};
    core::panicking::panic_fmt(Arguments(Slice<const Str>(PIECES), Slice<const ArgumentV1>(args)),
                               core::panic::Location::caller());
}

// ------------------------------------------------------------------ exported renderers

namespace imp {

#define ZEPH_FMT_NUM_DEFINE(T)                                                        \
    Result fmt_display(T value, Formatter& f) { return display_impl(value, f); }      \
    Result fmt_lower_exp(T value, Formatter& f) { return exp_impl(value, false, f); } \
    Result fmt_upper_exp(T value, Formatter& f) { return exp_impl(value, true, f); }
ZEPH_FMT_NUM_DEFINE(i8)
ZEPH_FMT_NUM_DEFINE(u8)
ZEPH_FMT_NUM_DEFINE(i16)
ZEPH_FMT_NUM_DEFINE(u16)
ZEPH_FMT_NUM_DEFINE(i32)
ZEPH_FMT_NUM_DEFINE(u32)
ZEPH_FMT_NUM_DEFINE(i64)
ZEPH_FMT_NUM_DEFINE(u64)

}  // namespace imp

ZEPH_FMT_NUM_DEFINE(i128)
ZEPH_FMT_NUM_DEFINE(u128)
#undef ZEPH_FMT_NUM_DEFINE

#define ZEPH_FMT_NUM_DEFINE(T)                                                             \
    Result fmt_binary(T value, Formatter& f) { return radix_impl<Binary>(value, f); }      \
    Result fmt_octal(T value, Formatter& f) { return radix_impl<Octal>(value, f); }        \
    Result fmt_lower_hex(T value, Formatter& f) { return radix_impl<LowerHex>(value, f); } \
    Result fmt_upper_hex(T value, Formatter& f) { return radix_impl<UpperHex>(value, f); } \
    Result fmt_debug(T value, Formatter& f) { return debug_impl(value, f); }
ZEPH_FMT_NUM_DEFINE(i8)
ZEPH_FMT_NUM_DEFINE(u8)
ZEPH_FMT_NUM_DEFINE(i16)
ZEPH_FMT_NUM_DEFINE(u16)
ZEPH_FMT_NUM_DEFINE(i32)
ZEPH_FMT_NUM_DEFINE(u32)
ZEPH_FMT_NUM_DEFINE(i64)
ZEPH_FMT_NUM_DEFINE(u64)
ZEPH_FMT_NUM_DEFINE(i128)
ZEPH_FMT_NUM_DEFINE(u128)
#undef ZEPH_FMT_NUM_DEFINE

}  // namespace core::fmt::num
