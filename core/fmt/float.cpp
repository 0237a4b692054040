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
static_assert(flt2dec::estimate_max_buf_len(-1076) <= EXACT_BUF && flt2dec::estimate_max_buf_len(971) <= EXACT_BUF);

flt2dec::Sign sign_of(const Formatter& f) { return f.sign_plus() ? flt2dec::Sign::MinusPlus : flt2dec::Sign::Minus; }

template <class F> Result decimal_exact(Formatter& f, F v, flt2dec::Sign sign, usize precision) {
    u8 buf[EXACT_BUF];
    flt2dec::PartBuf<4> parts;
    Formatted formatted = flt2dec::layout_exact_fixed(&grisu::internal::exact, v, sign, precision, buf, parts);
    return f.pad_number_parts(formatted);
}

template <class F> Result decimal_shortest(Formatter& f, F v, flt2dec::Sign sign, usize min_frac_digits) {
    u8 buf[SHORTEST_BUF];
    flt2dec::PartBuf<4> parts;
    Formatted formatted =
        flt2dec::layout_shortest_fixed(&table::internal::shortest, v, sign, min_frac_digits, buf, parts);
    return f.pad_number_parts(formatted);
}

template <class F> Result exponential_exact(Formatter& f, F v, flt2dec::Sign sign, usize ndigits, bool upper) {
    u8 buf[EXACT_BUF];
    flt2dec::PartBuf<6> parts;
    Formatted formatted = flt2dec::layout_exact_exp(&grisu::internal::exact, v, sign, ndigits, upper, buf, parts);
    return f.pad_number_parts(formatted);
}

template <class F> Result exponential_shortest(Formatter& f, F v, flt2dec::Sign sign, bool upper) {
    u8 buf[SHORTEST_BUF];
    flt2dec::PartBuf<6> parts;
    // The empty range of decimal exponents: always scientific.
    Formatted formatted = flt2dec::layout_shortest_exp(&table::internal::shortest, v, sign, 0, 0, upper, buf, parts);
    return f.pad_number_parts(formatted);
}

template <class F> Result display(F v, Formatter& f) {
    flt2dec::Sign sign = sign_of(f);
    if (f.precision().is_some()) return decimal_exact(f, v, sign, f.precision().unwrap_unchecked());
    return decimal_shortest(f, v, sign, 0);
}

// Whether the shortest Debug form of v is scientific, compared in v's own type.
template <class F> bool already_rounded_value_should_use_exponential(F v) {
    F abs = v < 0 ? -v : v;
    return (abs != 0 && abs < F(1e-4)) || abs >= F(1e16);
}

template <class F> Result debug(F v, Formatter& f) {
    flt2dec::Sign sign = sign_of(f);
    if (f.precision().is_some()) return decimal_exact(f, v, sign, f.precision().unwrap_unchecked());
    if (already_rounded_value_should_use_exponential(v)) return exponential_shortest(f, v, sign, false);
    return decimal_shortest(f, v, sign, 1);
}

template <class F> Result exponential(F v, Formatter& f, bool upper) {
    flt2dec::Sign sign = sign_of(f);
    if (f.precision().is_some()) {
        // precision + 1 significant digits (a count this large prints zeros anyway).
        usize precision = f.precision().unwrap_unchecked();
        usize ndigits = precision < USIZE_MAX ? precision + 1 : precision;
        return exponential_exact(f, v, sign, ndigits, upper);
    }
    return exponential_shortest(f, v, sign, upper);
}

}  // namespace

Result fmt_display(f64 value, Formatter& f) { return display(value, f); }
Result fmt_display(f32 value, Formatter& f) { return display(value, f); }
Result fmt_debug(f64 value, Formatter& f) { return debug(value, f); }
Result fmt_debug(f32 value, Formatter& f) { return debug(value, f); }
Result fmt_lower_exp(f64 value, Formatter& f) { return exponential(value, f, false); }
Result fmt_lower_exp(f32 value, Formatter& f) { return exponential(value, f, false); }
Result fmt_upper_exp(f64 value, Formatter& f) { return exponential(value, f, true); }
Result fmt_upper_exp(f32 value, Formatter& f) { return exponential(value, f, true); }

}  // namespace core::fmt::float_
