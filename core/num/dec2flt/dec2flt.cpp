#include "core/num/dec2flt/dec2flt.hpp"

#include "core/fmt/builders.hpp"
#include "core/num/dec2flt/common.hpp"
#include "core/num/dec2flt/float.hpp"
#include "core/num/dec2flt/lemire.hpp"
#include "core/num/dec2flt/number.hpp"
#include "core/num/dec2flt/parse.hpp"
#include "core/num/dec2flt/slow.hpp"

namespace core::num::dec2flt {

namespace {

// Input the scanner refused: a special value, or invalid.
template <class F> ZEPH_COLD Result<F, ParseFloatError> special_or_invalid(common::AsciiStr s, bool negative) {
    Option<F> special = parse::parse_inf_nan<F>(s, negative);
    if (special.is_some()) return Ok(special.unwrap_unchecked());
    return Err(pfe_invalid());
}

}  // namespace

// The stages, cheapest first: the scanner, the exact fast path, the
// Eisel-Lemire step and, when that cannot decide, the exact slow path. The
// scanner and the two fast stages are inlined here; the slow path is out of
// line, away from the common case.
template <class F> Result<F, ParseFloatError> dec2flt(Str text) {
    common::AsciiStr s(text);
    if (ZEPH_UNLIKELY(s.is_empty())) return Err(pfe_empty());
    u8 c = s.first_unchecked();
    bool negative = c == '-';
    if (c == '-' || c == '+') s.step();
    if (ZEPH_UNLIKELY(s.is_empty())) return Err(pfe_invalid());

    Option<number::Number> parsed = parse::parse_number(s, negative);
    if (ZEPH_UNLIKELY(parsed.is_none())) return special_or_invalid<F>(s, negative);
    const number::Number& num = parsed.unwrap_unchecked();
    Option<F> fast = num.template try_fast_path<F>();
    if (fast.is_some()) return Ok(fast.unwrap_unchecked());

    common::BiasedFp fp = lemire::compute_float<F>(num.exponent, num.mantissa);
    // With digits beyond the 19th the value lies between mantissa and
    // mantissa + 1; the result stands only if both round alike.
    if (num.many_digits && fp.e >= 0 && !(fp == lemire::compute_float<F>(num.exponent, num.mantissa + 1))) fp.e = -1;
    if (ZEPH_UNLIKELY(fp.e < 0)) fp = slow::parse_long_mantissa<F>(s);

    F value = float_::biased_fp_to_float<F>(fp.f, fp.e);
    if (negative) value = -value;
    return Ok(value);
}

template Result<f32, ParseFloatError> dec2flt<f32>(Str text);
template Result<f64, ParseFloatError> dec2flt<f64>(Str text);

::core::fmt::Result debug_parse_float_error(ParseFloatError e, ::core::fmt::Formatter& f) {
    const FloatErrorKind kind = e.kind();
    return f.debug_struct("ParseFloatError").field("kind", kind).finish();
}

}  // namespace core::num::dec2flt
