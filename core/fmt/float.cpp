#include "core/fmt/float.hpp"

#include "core/num/flt2dec/flt2dec.hpp"
#include "core/num/flt2dec/strategy/internal.hpp"

namespace core::fmt::float_ {

namespace {

namespace flt2dec = ::core::num::flt2dec;
namespace grisu = ::core::num::flt2dec::strategy::grisu;
namespace table = ::core::num::flt2dec::strategy::table;
using ::core::num::fmt::Formatted;

// Digit buffers on the stack: the shortest digits of any f64, and room for
// exact mode's bound estimate_max_buf_len (at most 828 digits for an f64).
constexpr usize SHORTEST_BUF = flt2dec::MAX_SIG_DIGITS;
constexpr usize EXACT_BUF = 1024;
// Fails the build if the estimate ever outgrows the buffer; f32 shares it.
static_assert(flt2dec::estimate_max_buf_len(-1076) <= EXACT_BUF && flt2dec::estimate_max_buf_len(971) <= EXACT_BUF);

// Only the plus flag matters here; an explicit '-' in the format gives the same result as no sign
// flag.
flt2dec::Sign sign_of(const Formatter& f) { return f.sign_plus() ? flt2dec::Sign::MinusPlus : flt2dec::Sign::Minus; }

// Shortest output without padding, the common case, goes straight into a
// text buffer and reaches the sink in one call; the layout is that of
// flt2dec::digits_to_dec_str and digits_to_exp_str. The longest text is the
// fixed form of the smallest subnormal: "0.", 323 zeros and a digit.
//
// Digits and zeros move in whole 16-byte blocks, which the compiler keeps
// inline (a call to memcpy or memset per piece costs more than the piece):
// the text buffer has SLACK bytes beyond its longest text, and a digit
// buffer SLACK bytes beyond its digits, which are read but never shown.
constexpr usize SLACK = 32;
constexpr usize DIRECT_BUF = 352 + SLACK;
constexpr usize DIGITS_BUF = flt2dec::MAX_SIG_DIGITS + SLACK;

ZEPH_ALWAYS_INLINE u8* copy_digits(u8* out, const u8* digits, usize n) {
    if (ZEPH_LIKELY(n <= 32)) {
        __builtin_memcpy(out, digits, 16);
        if (n > 16) __builtin_memcpy(out + 16, digits + 16, 16);
    } else {
        __builtin_memcpy(out, digits, n);
    }
    return out + n;
}

ZEPH_ALWAYS_INLINE u8* fill_zeros(u8* out, usize n) {
    static constexpr char ZEROS[16] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
    for (usize i = 0; i < n; i += 16) __builtin_memcpy(out + i, ZEROS, 16);
    return out + n;
}

// Fixed notation of 0.d1...dn * 10^exp with at least frac_digits
// fractional digits.
ZEPH_ALWAYS_INLINE u8* put_fixed(u8* out, const flt2dec::Digits& r, usize frac_digits) {
    const u8* d = r.digits.data();
    usize len = r.digits.len();
    i32 exp = r.exp;
    if (exp <= 0) {
        usize minus_exp = static_cast<usize>(-exp);
        *out++ = '0';
        *out++ = '.';
        out = fill_zeros(out, minus_exp);
        out = copy_digits(out, d, len);
        if (frac_digits > len && frac_digits - len > minus_exp) out = fill_zeros(out, frac_digits - len - minus_exp);
    } else if (static_cast<usize>(exp) < len) {
        usize e = static_cast<usize>(exp);
        out = copy_digits(out, d, e);
        *out++ = '.';
        out = copy_digits(out, d + e, len - e);
        if (frac_digits > len - e) out = fill_zeros(out, frac_digits - (len - e));
    } else {
        out = copy_digits(out, d, len);
        out = fill_zeros(out, static_cast<usize>(exp) - len);
        if (frac_digits > 0) {
            *out++ = '.';
            out = fill_zeros(out, frac_digits);
        }
    }
    return out;
}

// Scientific notation d[.ddd000]e[-]x with at least min_digits significant
// digits.
ZEPH_ALWAYS_INLINE u8* put_exp(u8* out, const flt2dec::Digits& r, usize min_digits, bool upper) {
    const u8* d = r.digits.data();
    usize len = r.digits.len();
    *out++ = d[0];
    if (len > 1 || min_digits > 1) {
        *out++ = '.';
        out = copy_digits(out, d + 1, len - 1);
        if (min_digits > len) out = fill_zeros(out, min_digits - len);
    }
    *out++ = upper ? 'E' : 'e';
    i32 e = static_cast<i32>(r.exp) - 1;
    if (e < 0) {
        *out++ = '-';
        e = -e;
    }
    u32 x = static_cast<u32>(e);  // at most 324
    if (x >= 100) *out++ = static_cast<u8>('0' + x / 100);
    if (x >= 10) *out++ = static_cast<u8>('0' + x / 10 % 10);
    *out++ = static_cast<u8>('0' + x % 10);
    return out;
}

// Writes v's shortest form unpadded when it is a finite non-zero value, in
// fixed notation with frac_digits (0 or 1) or, with `exp`, scientific;
// None for the other values, which the layouts handle.
template <class F> ZEPH_ALWAYS_INLINE Option<Result> shortest_direct(Formatter& f, F v, flt2dec::Sign sign, bool exp,
                                                                     usize frac_digits, bool upper) {
    flt2dec::decoder::SignedDecoded dec = flt2dec::decoder::decode(v);
    if (!dec.full.is_finite()) return None;
    u8 digits[DIGITS_BUF];
    flt2dec::Digits r = table::internal::shortest(dec.full.finite(), digits);
    u8 text[DIRECT_BUF];
    u8* out = text;
    if (dec.negative)
        *out++ = '-';
    else if (sign == flt2dec::Sign::MinusPlus)
        *out++ = '+';
    out = exp ? put_exp(out, r, 0, upper) : put_fixed(out, r, frac_digits);
    return f.write_str(Str(reinterpret_cast<const char*>(text), static_cast<usize>(out - text)));
}

// The exact digits of v rounded at 10^-precision, when precision <= 19 and
// v * 10^precision is below 2^127: with P = mant * 10^precision (below
// 2^119), N = round(P * 2^exp), half to even, except that a tie with no
// digit kept rounds up (N = 1), as in the digit generators' exact mode. The
// digits of N with the exponent len - precision give the same text; N = 0
// leaves no digit. None outside that range.
Option<u128> small_fixed(const flt2dec::decoder::Decoded& d, usize precision) {
    if (precision > 19) return None;
    u128 p = static_cast<u128>(d.mant) * flt2dec::strategy::internal::POWERS.ten[precision];
    i32 e = d.exp;
    if (e >= 0) {
        // An integer: no rounding.
        u64 high = static_cast<u64>(p >> 64);
        usize bits = high != 0 ? 128 - static_cast<usize>(__builtin_clzl(high))
                               : 64 - static_cast<usize>(__builtin_clzl(static_cast<u64>(p)));
        if (bits + static_cast<usize>(e) > 127) return None;
        return Some(p << e);
    }
    u32 shift = static_cast<u32>(-e);
    if (shift >= 120) return None;
    u128 n = p >> shift;
    u128 rem = p - (n << shift);
    u128 half = u128{1} << (shift - 1);
    if (rem > half || (rem == half && ((n & 1) != 0 || n == 0))) ++n;
    return Some(n);
}

flt2dec::Digits small_fixed_digits(u128 n, i16 limit, u8* buf) {
    usize len = 0;
    u64 high = static_cast<u64>(n >> 64);
    if (high == 0) {
        if (n != 0) len = table::internal::write_digits(static_cast<u64>(n), buf);
    } else {
        // high < 2^63 < 10^19: the quotient fits 64 bits.
        u64 q = flt2dec::strategy::internal::div_ten19(high, static_cast<u64>(n));
        len = table::internal::write_digits(q, buf);
        flt2dec::strategy::internal::put_nineteen(buf + len, high);
        len += 19;
    }
    return flt2dec::Digits{Slice<const u8>(buf, len), static_cast<i16>(static_cast<i32>(len) + limit)};
}

// Exact fixed notation without padding, for precisions up to 400: the
// layout of flt2dec::layout_exact_fixed, in one write. The text is at most
// a sign, 309 integral digits (or "0." and 323 zeros before the first
// significant digit, then the rest of the fraction) and the fraction. The
// digit buffer has room beyond the most digits any value needs (828).
constexpr usize EXACT_TEXT_PRECISION = 400;
constexpr usize EXACT_TEXT_BUF = 1 + 2 + 323 + EXACT_TEXT_PRECISION + 309 + SLACK;
template <class F> Result decimal_exact(Formatter& f, F v, flt2dec::Sign sign, usize precision) {
    u8 buf[EXACT_BUF];
    flt2dec::decoder::SignedDecoded dec = flt2dec::decoder::decode(v);
    if (f.width().is_none() && dec.full.is_finite() && precision <= EXACT_TEXT_PRECISION) {
        const flt2dec::decoder::Decoded& d = dec.full.finite();
        i16 limit = static_cast<i16>(-static_cast<i32>(precision));
        Option<u128> small = small_fixed(d, precision);
        flt2dec::Digits r =
            small.is_some() ? small_fixed_digits(small.unwrap_unchecked(), limit, buf)
                            : grisu::internal::exact(d, Slice<u8>(buf, flt2dec::estimate_max_buf_len(d.exp)), limit);
        u8 text[EXACT_TEXT_BUF];
        u8* out = text;
        if (dec.negative)
            *out++ = '-';
        else if (sign == flt2dec::Sign::MinusPlus)
            *out++ = '+';
        if (r.exp <= limit) {
            // Nothing survived the rounding: zero, keeping the sign.
            *out++ = '0';
            if (precision > 0) {
                *out++ = '.';
                out = fill_zeros(out, precision);
            }
        } else {
            out = put_fixed(out, r, precision);
        }
        return f.write_str(Str(reinterpret_cast<const char*>(text), static_cast<usize>(out - text)));
    }
    flt2dec::PartBuf<4> parts;
    Formatted formatted = flt2dec::layout_exact_fixed(&grisu::internal::exact, v, sign, precision, buf, parts);
    return f.pad_number_parts(formatted);
}

// The padded forms and the values without digits (here and for the
// scientific form below), out of line so that the direct path's frame stays
// small.
template <class F>
ZEPH_NOINLINE Result decimal_shortest_parts(Formatter& f, F v, flt2dec::Sign sign, usize min_frac_digits) {
    u8 buf[SHORTEST_BUF];
    flt2dec::PartBuf<4> parts;
    Formatted formatted =
        flt2dec::layout_shortest_fixed(&table::internal::shortest, v, sign, min_frac_digits, buf, parts);
    return f.pad_number_parts(formatted);
}

template <class F> Result decimal_shortest(Formatter& f, F v, flt2dec::Sign sign, usize min_frac_digits) {
    if (f.width().is_none()) {
        Option<Result> done = shortest_direct(f, v, sign, false, min_frac_digits, false);
        if (done.is_some()) return done.unwrap_unchecked();
    }
    return decimal_shortest_parts(f, v, sign, min_frac_digits);
}

// Scientific notation with ndigits significant digits; without padding, for
// up to 401 digits, in one write: the layout of flt2dec::layout_exact_exp.
template <class F> Result exponential_exact(Formatter& f, F v, flt2dec::Sign sign, usize ndigits, bool upper) {
    u8 buf[EXACT_BUF];
    flt2dec::decoder::SignedDecoded dec = flt2dec::decoder::decode(v);
    if (f.width().is_none() && dec.full.is_finite() && ndigits <= EXACT_TEXT_PRECISION + 1) {
        const flt2dec::decoder::Decoded& d = dec.full.finite();
        usize maxlen = flt2dec::estimate_max_buf_len(d.exp);
        usize trunc = ndigits < maxlen ? ndigits : maxlen;
        flt2dec::Digits r = grisu::internal::exact(d, Slice<u8>(buf, trunc), static_cast<i16>(-32768));
        // Sign, digits and zeros up to ndigits, the point, "e-" and three
        // digits.
        u8 text[1 + EXACT_TEXT_PRECISION + 1 + 1 + 5 + SLACK];
        u8* out = text;
        if (dec.negative)
            *out++ = '-';
        else if (sign == flt2dec::Sign::MinusPlus)
            *out++ = '+';
        out = put_exp(out, r, ndigits, upper);
        return f.write_str(Str(reinterpret_cast<const char*>(text), static_cast<usize>(out - text)));
    }
    flt2dec::PartBuf<6> parts;
    Formatted formatted = flt2dec::layout_exact_exp(&grisu::internal::exact, v, sign, ndigits, upper, buf, parts);
    return f.pad_number_parts(formatted);
}

template <class F> ZEPH_NOINLINE Result exponential_shortest_parts(Formatter& f, F v, flt2dec::Sign sign, bool upper) {
    u8 buf[SHORTEST_BUF];
    flt2dec::PartBuf<6> parts;
    // The empty range of decimal exponents: always scientific.
    Formatted formatted = flt2dec::layout_shortest_exp(&table::internal::shortest, v, sign, 0, 0, upper, buf, parts);
    return f.pad_number_parts(formatted);
}

template <class F> Result exponential_shortest(Formatter& f, F v, flt2dec::Sign sign, bool upper) {
    if (f.width().is_none()) {
        Option<Result> done = shortest_direct(f, v, sign, true, 0, upper);
        if (done.is_some()) return done.unwrap_unchecked();
    }
    return exponential_shortest_parts(f, v, sign, upper);
}

template <class F> Result display(F v, Formatter& f) {
    flt2dec::Sign sign = sign_of(f);
    if (f.precision().is_some()) return decimal_exact(f, v, sign, f.precision().unwrap_unchecked());
    return decimal_shortest(f, v, sign, 0);
}

// Whether the shortest Debug form of v is scientific, compared in v's own type.
template <class F> bool already_rounded_value_should_use_exponential(F v) {
    // -0.0 and NaN fail every comparison below and take the fixed layout, while infinity counts as
    // scientific. The limits are cast to F because 1e-4f widened to f64 is slightly below 1e-4 and
    // would wrongly turn scientific.
    F abs = v < 0 ? -v : v;
    return (abs != 0 && abs < F(1e-4)) || abs >= F(1e16);
}

template <class F> Result debug(F v, Formatter& f) {
    flt2dec::Sign sign = sign_of(f);
    // Precision is tested before magnitude, so 1e20 with precision 2 stays in fixed notation.
    if (f.precision().is_some()) return decimal_exact(f, v, sign, f.precision().unwrap_unchecked());
    if (already_rounded_value_should_use_exponential(v)) return exponential_shortest(f, v, sign, false);
    return decimal_shortest(f, v, sign, 1);
}

template <class F> Result exponential(F v, Formatter& f, bool upper) {
    flt2dec::Sign sign = sign_of(f);
    if (f.precision().is_some()) {
        // precision + 1 significant digits (a count this large prints zeros anyway).
        usize precision = f.precision().unwrap_unchecked();
        // Precision 2 asks for 3 digits, so 1234.5 gives 1.23e3. At USIZE_MAX the addition would
        // wrap to 0.
        usize ndigits = precision < USIZE_MAX ? precision + 1 : precision;
        return exponential_exact(f, v, sign, ndigits, upper);
    }
    return exponential_shortest(f, v, sign, upper);
}

}  // namespace

// Each type keeps its own instantiation, since shortest digits depend on it: 0.1f prints 0.1, but
// widened to f64 it would print 0.10000000149011612.
Result fmt_display(f64 value, Formatter& f) { return display(value, f); }
Result fmt_display(f32 value, Formatter& f) { return display(value, f); }
Result fmt_debug(f64 value, Formatter& f) { return debug(value, f); }
Result fmt_debug(f32 value, Formatter& f) { return debug(value, f); }
Result fmt_lower_exp(f64 value, Formatter& f) { return exponential(value, f, false); }
Result fmt_lower_exp(f32 value, Formatter& f) { return exponential(value, f, false); }
Result fmt_upper_exp(f64 value, Formatter& f) { return exponential(value, f, true); }
Result fmt_upper_exp(f32 value, Formatter& f) { return exponential(value, f, true); }

}  // namespace core::fmt::float_
