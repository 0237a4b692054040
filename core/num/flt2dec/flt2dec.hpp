// core::num::flt2dec: decimal digits of floating-point values, and their
// layout as a core::num::fmt::Formatted number.
//
// Digit generators produce either the shortest digits that read back to the
// same value (shortest mode) or a given number of correctly rounded digits
// (exact mode):
//
//     Digits format_shortest(const Decoded& d, Slice<u8> buf);        // buf >= MAX_SIG_DIGITS
//     Digits format_exact(const Decoded& d, Slice<u8> buf, i16 limit);
//
// The digits d1 d2 ... dn with exponent `exp` stand for 0.d1d2...dn * 10^exp;
// the first digit is never 0. In exact mode at most buf.len() digits are
// produced, and none of weight below 10^limit: the last digit is rounded at
// that position. strategy::grisu is fast and falls back to strategy::dragon,
// exact big-integer arithmetic; strategy::table (shortest mode only) scales
// by 128-bit powers of ten and also falls back to Dragon; all give identical
// results.
//
// The layout operations take a generator (any callable, usually one of the
// strategies' functions), the value, the sign mode and caller buffers, and
// return parts that refer to those buffers: the buffers must outlive the
// Formatted result. Nothing here allocates. A broken precondition (a buffer
// too small) panics with "assertion failed: " and the condition.
#pragma once

#include "core/assert.hpp"
#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/num/flt2dec/decoder.hpp"
#include "core/num/flt2dec/estimator.hpp"
#include "core/num/fmt.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::num::flt2dec {

using fmt::Formatted;
using fmt::Part;

// The most significant digits that the shortest representation of an f64
// needs.
inline constexpr usize MAX_SIG_DIGITS = 17;

// Digits and the decimal exponent: 0.d1d2...dn * 10^exp.
struct Digits {
    Slice<const u8> digits;
    i16 exp;
};

// Minus: "-" for negative values only. MinusPlus: "-" or "+".
enum class Sign : u8 { Minus, MinusPlus };

// Caller storage for N parts (Part has no default value).
template <usize N> class PartBuf {
public:
    PartBuf() {}
    PartBuf(const PartBuf&) = delete;
    PartBuf& operator=(const PartBuf&) = delete;
    Slice<Part> slice() { return Slice<Part>(reinterpret_cast<Part*>(storage_), N); }
    operator Slice<Part>() { return slice(); }

private:
    alignas(Part) unsigned char storage_[N * sizeof(Part)];
};

// The sign text: NaN never has one; otherwise "-" for negative values (also
// -0.0), else "+" in MinusPlus mode and "" in Minus mode.
constexpr Str determine_sign(Sign sign, const decoder::FullDecoded& decoded, bool negative) {
    if (decoded.kind() == decoder::FullDecoded::Kind::Nan) return "";
    if (negative) return "-";
    return sign == Sign::MinusPlus ? Str("+") : Str("");
}

// Increments the decimal digits by one unit in the last place. When that
// carries out of the first digit (all nines), the digits become 1 followed
// by zeros and the result is the digit to append, '0' (for no digits at all,
// '1'); the caller raises the exponent.
constexpr Option<u8> round_up(Slice<u8> d) {
    usize n = d.len();
    usize i = n;
    while (i > 0 && d.data()[i - 1] == '9') --i;
    if (i > 0) {
        d.data()[i - 1] = static_cast<u8>(d.data()[i - 1] + 1);
        for (usize j = i; j < n; ++j) d.data()[j] = '0';
        return None;
    }
    if (n > 0) {
        d.data()[0] = '1';
        for (usize j = 1; j < n; ++j) d.data()[j] = '0';
        return Some(static_cast<u8>('0'));
    }
    return Some(static_cast<u8>('1'));
}

// The most digits exact mode can need for a value with binary exponent `exp`
// (as decoded); digits past it would be zeros, which the layout adds.
constexpr usize estimate_max_buf_len(i16 exp) {
    return 21 + (static_cast<usize>(static_cast<i32>(exp) * (exp < 0 ? -12 : 5)) >> 4);
}

namespace internal {

inline void put(Slice<Part> parts, usize i, const Part& part) { new (parts.data() + i) Part(part); }

inline Part copy_bytes(const u8* bytes, usize len) { return Part::Copy(Slice<const u8>(bytes, len)); }

inline Formatted formatted(Str sign, Slice<Part> parts, usize n) {
    return Formatted{sign, Slice<const Part>(parts.data(), n)};
}

}  // namespace internal

// Fixed notation of 0.d1...dn * 10^exp with at least frac_digits fractional
// digits: "0.000ddd", "dd.ddd" or "ddd000[.000]". Needs 4 parts.
inline Slice<const Part> digits_to_dec_str(Slice<const u8> buf, i16 exp, usize frac_digits, Slice<Part> parts) {
    using internal::put;
    ZEPH_ASSERT(!buf.is_empty());
    ZEPH_ASSERT(buf.data()[0] > '0');
    ZEPH_ASSERT(parts.len() >= 4);
    usize len = buf.len();
    const u8* d = buf.data();
    usize n;
    if (exp <= 0) {
        // The point comes before the digits: [0.][000][ddd][000].
        usize minus_exp = static_cast<usize>(-static_cast<i32>(exp));
        put(parts, 0, Part::Copy("0."));
        put(parts, 1, Part::Zero(minus_exp));
        put(parts, 2, internal::copy_bytes(d, len));
        n = 3;
        if (frac_digits > len && frac_digits - len > minus_exp) {
            put(parts, 3, Part::Zero(frac_digits - len - minus_exp));
            n = 4;
        }
    } else if (static_cast<usize>(exp) < len) {
        // The point falls inside the digits: [dd][.][ddd][000].
        usize e = static_cast<usize>(exp);
        put(parts, 0, internal::copy_bytes(d, e));
        put(parts, 1, Part::Copy("."));
        put(parts, 2, internal::copy_bytes(d + e, len - e));
        n = 3;
        if (frac_digits > len - e) {
            put(parts, 3, Part::Zero(frac_digits - (len - e)));
            n = 4;
        }
    } else {
        // The point comes after the digits: [ddd][000] or [ddd][000][.][000].
        put(parts, 0, internal::copy_bytes(d, len));
        put(parts, 1, Part::Zero(static_cast<usize>(exp) - len));
        n = 2;
        if (frac_digits > 0) {
            put(parts, 2, Part::Copy("."));
            put(parts, 3, Part::Zero(frac_digits));
            n = 4;
        }
    }
    return Slice<const Part>(parts.data(), n);
}

// Scientific notation of 0.d1...dn * 10^exp with at least min_digits
// significant digits: "d[.ddd000]e[-]x". Needs 6 parts.
inline Slice<const Part> digits_to_exp_str(Slice<const u8> buf, i16 exp, usize min_digits, bool upper,
                                           Slice<Part> parts) {
    using internal::put;
    ZEPH_ASSERT(!buf.is_empty());
    ZEPH_ASSERT(buf.data()[0] > '0');
    ZEPH_ASSERT(parts.len() >= 6);
    usize len = buf.len();
    const u8* d = buf.data();
    usize n = 0;
    put(parts, n++, internal::copy_bytes(d, 1));
    if (len > 1 || min_digits > 1) {
        put(parts, n++, Part::Copy("."));
        put(parts, n++, internal::copy_bytes(d + 1, len - 1));
        if (min_digits > len) put(parts, n++, Part::Zero(min_digits - len));
    }
    // 0.d1d2... * 10^exp = d1.d2... * 10^(exp - 1), in 32 bits so that
    // exp = -32768 does not wrap.
    i32 e = static_cast<i32>(exp) - 1;
    if (e < 0) {
        put(parts, n++, Part::Copy(upper ? Str("E-") : Str("e-")));
        put(parts, n++, Part::Num(static_cast<u16>(-e)));
    } else {
        put(parts, n++, Part::Copy(upper ? Str("E") : Str("e")));
        put(parts, n++, Part::Num(static_cast<u16>(e)));
    }
    return Slice<const Part>(parts.data(), n);
}

namespace internal {

inline Formatted special(Str sign, Slice<Part> parts, Str text) {
    put(parts, 0, Part::Copy(text));
    return formatted(sign, parts, 1);
}

// "0", or "0." and frac_digits zeros.
inline Formatted zero_fixed(Str sign, Slice<Part> parts, usize frac_digits) {
    if (frac_digits > 0) {
        put(parts, 0, Part::Copy("0."));
        put(parts, 1, Part::Zero(frac_digits));
        return formatted(sign, parts, 2);
    }
    put(parts, 0, Part::Copy("0"));
    return formatted(sign, parts, 1);
}

}  // namespace internal

// Shortest digits in fixed notation with at least frac_digits fractional
// digits. Needs buf >= MAX_SIG_DIGITS and 4 parts.
template <class Gen, class F> Formatted layout_shortest_fixed(Gen format_shortest, F v, Sign sign, usize frac_digits,
                                                              Slice<u8> buf, Slice<Part> parts) {
    ZEPH_ASSERT(parts.len() >= 4);
    ZEPH_ASSERT(buf.len() >= MAX_SIG_DIGITS);
    decoder::SignedDecoded dec = decoder::decode(v);
    Str s = determine_sign(sign, dec.full, dec.negative);
    switch (dec.full.kind()) {
        case decoder::FullDecoded::Kind::Nan: return internal::special(s, parts, "NaN");
        case decoder::FullDecoded::Kind::Infinite: return internal::special(s, parts, "inf");
        case decoder::FullDecoded::Kind::Zero: return internal::zero_fixed(s, parts, frac_digits);
        case decoder::FullDecoded::Kind::Finite: break;
    }
    Digits r = format_shortest(dec.full.finite(), buf);
    return Formatted{s, digits_to_dec_str(r.digits, r.exp, frac_digits, parts)};
}

// Shortest digits, in fixed notation when the exponent x of the first digit
// (as in d.ddd * 10^x) lies in [dec_lo, dec_hi), else in scientific
// notation; an empty range always gives scientific notation. Needs buf >=
// MAX_SIG_DIGITS and 6 parts.
template <class Gen, class F> Formatted layout_shortest_exp(Gen format_shortest, F v, Sign sign, i16 dec_lo, i16 dec_hi,
                                                            bool upper, Slice<u8> buf, Slice<Part> parts) {
    ZEPH_ASSERT(parts.len() >= 6);
    ZEPH_ASSERT(buf.len() >= MAX_SIG_DIGITS);
    ZEPH_ASSERT(dec_lo <= dec_hi);
    decoder::SignedDecoded dec = decoder::decode(v);
    Str s = determine_sign(sign, dec.full, dec.negative);
    switch (dec.full.kind()) {
        case decoder::FullDecoded::Kind::Nan: return internal::special(s, parts, "NaN");
        case decoder::FullDecoded::Kind::Infinite: return internal::special(s, parts, "inf");
        case decoder::FullDecoded::Kind::Zero:
            if (dec_lo <= 0 && 0 < dec_hi) return internal::special(s, parts, "0");
            return internal::special(s, parts, upper ? Str("0E0") : Str("0e0"));
        case decoder::FullDecoded::Kind::Finite: break;
    }
    Digits r = format_shortest(dec.full.finite(), buf);
    i32 vis_exp = static_cast<i32>(r.exp) - 1;
    if (dec_lo <= vis_exp && vis_exp < dec_hi) return Formatted{s, digits_to_dec_str(r.digits, r.exp, 0, parts)};
    return Formatted{s, digits_to_exp_str(r.digits, r.exp, 0, upper, parts)};
}

// ndigits (> 0) significant digits in scientific notation. Needs 6 parts and
// buf >= min(ndigits, estimate_max_buf_len(exp)).
template <class Gen, class F> Formatted layout_exact_exp(Gen format_exact, F v, Sign sign, usize ndigits, bool upper,
                                                         Slice<u8> buf, Slice<Part> parts) {
    ZEPH_ASSERT(parts.len() >= 6);
    ZEPH_ASSERT(ndigits > 0);
    decoder::SignedDecoded dec = decoder::decode(v);
    Str s = determine_sign(sign, dec.full, dec.negative);
    switch (dec.full.kind()) {
        case decoder::FullDecoded::Kind::Nan: return internal::special(s, parts, "NaN");
        case decoder::FullDecoded::Kind::Infinite: return internal::special(s, parts, "inf");
        case decoder::FullDecoded::Kind::Zero:
            if (ndigits > 1) {
                internal::put(parts, 0, Part::Copy("0."));
                internal::put(parts, 1, Part::Zero(ndigits - 1));
                internal::put(parts, 2, Part::Copy(upper ? Str("E0") : Str("e0")));
                return internal::formatted(s, parts, 3);
            }
            return internal::special(s, parts, upper ? Str("0E0") : Str("0e0"));
        case decoder::FullDecoded::Kind::Finite: break;
    }
    usize maxlen = estimate_max_buf_len(dec.full.finite().exp);
    ZEPH_ASSERT(buf.len() >= ndigits || buf.len() >= maxlen);
    usize trunc = ndigits < maxlen ? ndigits : maxlen;
    Digits r = format_exact(dec.full.finite(), buf.sub_unchecked(0, trunc), static_cast<i16>(-32768));
    return Formatted{s, digits_to_exp_str(r.digits, r.exp, ndigits, upper, parts)};
}

// Fixed notation with exactly frac_digits fractional digits. Needs 4 parts
// and buf >= estimate_max_buf_len(exp) (1024 bytes serve every f32 and f64).
template <class Gen, class F>
Formatted layout_exact_fixed(Gen format_exact, F v, Sign sign, usize frac_digits, Slice<u8> buf, Slice<Part> parts) {
    ZEPH_ASSERT(parts.len() >= 4);
    decoder::SignedDecoded dec = decoder::decode(v);
    Str s = determine_sign(sign, dec.full, dec.negative);
    switch (dec.full.kind()) {
        case decoder::FullDecoded::Kind::Nan: return internal::special(s, parts, "NaN");
        case decoder::FullDecoded::Kind::Infinite: return internal::special(s, parts, "inf");
        case decoder::FullDecoded::Kind::Zero: return internal::zero_fixed(s, parts, frac_digits);
        case decoder::FullDecoded::Kind::Finite: break;
    }
    usize maxlen = estimate_max_buf_len(dec.full.finite().exp);
    ZEPH_ASSERT(buf.len() >= maxlen);
    // The last digit has the weight 10^-frac_digits (saturating).
    i16 limit = frac_digits < 0x8000 ? static_cast<i16>(-static_cast<i32>(frac_digits)) : static_cast<i16>(-32768);
    Digits r = format_exact(dec.full.finite(), buf.sub_unchecked(0, maxlen), limit);
    // Nothing survived the rounding: the value renders as zero, keeping its sign.
    if (r.exp <= limit) return internal::zero_fixed(s, parts, frac_digits);
    return Formatted{s, digits_to_dec_str(r.digits, r.exp, frac_digits, parts)};
}

}  // namespace core::num::flt2dec
