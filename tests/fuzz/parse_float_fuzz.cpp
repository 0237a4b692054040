// Float parsing to f64 and f32 against the C library's strtod and strtof,
// and round trips of arbitrary bit patterns through printf's "%.17g" and
// "%.9g".
//
// The C functions accept more (leading spaces, hexadecimal, "nan(...)") and
// stop at the first bad byte, so a grammar check of the library's form
// decides acceptance, and only accepted texts go to the C library. Three
// known faults of musl 1.2.3's strtod/strtof, where the library is right,
// are kept out of the comparison:
// - negative texts near the smallest subnormal with 19 or more digits come
//   back as +0.0: a negative text is compared with -strtod(its magnitude);
// - "-nan" comes back positive: the same negation gives it its sign;
// - texts of more than about 18 400 significant digits just below a rounding
//   midpoint are rounded up: a text of more than 800 significant digits is
//   compared with strtod of a short text of equal rounding, its first 800
//   digits and a final 1 when any later digit is not 0 (a midpoint of f64
//   has at most 767 significant digits, so no rounding boundary lies between
//   the two).
// musl's strtod computes in long double, which valgrind carries out in 64
// bits: the C library is checked once against known values, and where it
// fails them (under valgrind) the comparison with it is left out.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/num/dec2flt/dec2flt.hpp"
#include "tests/fuzz/fuzz.hpp"

using core::f32;
using core::f64;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using core::num::dec2flt::FloatErrorKind;

namespace {

constexpr usize MAX_TEXT = 1 << 16;
constexpr usize KEPT_DIGITS = 800;

bool is_digit(u8 c) { return c >= '0' && c <= '9'; }

bool equal_ignoring_case(const u8* text, usize n, const char* word) {
    if (::strlen(word) != n) return false;
    for (usize i = 0; i < n; ++i)
        if ((text[i] | 0x20) != static_cast<u8>(word[i])) return false;
    return true;
}

// The library's grammar: [+-] (digits [. digits] | . digits) [(e|E) [+-] digits], or
// nan, inf, infinity in any case.
bool well_formed(const u8* s, usize n) {
    if (equal_ignoring_case(s, n, "nan") || equal_ignoring_case(s, n, "inf") || equal_ignoring_case(s, n, "infinity"))
        return true;
    usize i = 0, digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const usize exponent_start = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == exponent_start) return false;
    }
    return i == n;
}

// A well-formed magnitude as a C string for the C library: as it is when it
// has at most KEPT_DIGITS significant digits, else the short text of equal
// rounding described at the top.
void oracle_text(const u8* s, usize n, char* out) {
    static char digits[MAX_TEXT + 1];
    usize count = 0;      // significant digits kept
    bool sticky = false;  // a non-zero digit beyond them
    i64 point = 0;        // value = 0.DIGITS x 10^point, before the exponent
    bool seen_point = false, seen_significant = false;
    usize i = 0;
    for (; i < n && (is_digit(s[i]) || s[i] == '.'); ++i) {
        if (s[i] == '.') {
            seen_point = true;
            continue;
        }
        if (!seen_significant && s[i] == '0') {
            if (seen_point) --point;
            continue;
        }
        seen_significant = true;
        if (!seen_point) ++point;
        if (count < KEPT_DIGITS) {
            digits[count++] = static_cast<char>(s[i]);
        } else if (s[i] != '0') {
            sticky = true;
        }
    }
    usize mantissa_digits = 0;
    for (usize j = 0; j < i; ++j) mantissa_digits += is_digit(s[j]);
    if (mantissa_digits <= KEPT_DIGITS || !seen_significant) {
        ::memcpy(out, s, n);
        out[n] = 0;
        return;
    }
    // The exponent saturates far beyond where every result is infinite or
    // zero.
    i64 exponent = 0;
    if (i < n) {
        ++i;  // e or E
        bool negative = false;
        if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
        for (; i < n; ++i) {
            if (exponent < 100000000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    if (sticky) digits[count++] = '1';
    digits[count] = 0;
    ::snprintf(out, MAX_TEXT + 64, "0.%se%lld", digits, static_cast<long long>(point + exponent));
}

u64 bits_of(f64 v) {
    u64 b;
    ::memcpy(&b, &v, 8);
    return b;
}
u32 bits_of(f32 v) {
    u32 b;
    ::memcpy(&b, &v, 4);
    return b;
}

template <class F> F c_parse(const char* text) {
    if constexpr (sizeof(F) == 8) {
        return ::strtod(text, nullptr);
    } else {
        return ::strtof(text, nullptr);
    }
}

// Whether the C library parses a few hard cases right in this process.
bool c_library_trusted() {
    struct Known {
        const char* text;
        u64 f64_bits;
        u32 f32_bits;
    };
    const Known known[] = {
        {"6.02214076e23", 0x44DFE185CA57C517, 0x66FF0C2E},
        {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF, 0},
        {"1.1", 0x3FF199999999999A, 0x3F8CCCCD},
        {"9007199254740993", 0x4340000000000000, 0x5A000000},
    };
    for (const Known& k : known) {
        if (bits_of(::strtod(k.text, nullptr)) != k.f64_bits || bits_of(::strtof(k.text, nullptr)) != k.f32_bits) {
            ::fprintf(stderr,
                      "fuzz parse_float: the C library misreads \"%s\" here (under valgrind?): "
                      "not compared with it\n",
                      k.text);
            return false;
        }
    }
    return true;
}

bool c_library_ok() {
    static const bool ok = c_library_trusted();
    return ok;
}

template <class F> void check_text(const u8* s, usize n, const char* type) {
    core::Result<F, core::num::dec2flt::ParseFloatError> r =
        core::num::dec2flt::dec2flt<F>(core::Str(reinterpret_cast<const char*>(s), n));
    usize start = 0;
    bool negative = false;
    if (n > 0 && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', start = 1;
    if (!well_formed(s + start, n - start)) {
        FUZZ_CHECKF(r.is_err(), "%s: accepted a malformed text", type);
        const FloatErrorKind kind = n == 0 ? FloatErrorKind::Empty : FloatErrorKind::Invalid;
        FUZZ_CHECKF(r.unwrap_err_unchecked().kind() == kind, "%s: error kind %d", type,
                    static_cast<int>(r.unwrap_err_unchecked().kind()));
        return;
    }
    FUZZ_CHECKF(r.is_ok(), "%s: rejected a well-formed text", type);
    if (!c_library_ok()) return;
    static char text[MAX_TEXT + 64];
    oracle_text(s + start, n - start, text);
    F expected = c_parse<F>(text);
    if (negative) expected = -expected;
    const F got = r.unwrap_unchecked();
    if (expected != expected) {
        FUZZ_CHECKF(got != got && (bits_of(got) >> (sizeof(F) * 8 - 1)) == (bits_of(expected) >> (sizeof(F) * 8 - 1)),
                    "%s: %a, expected a NaN of sign %d", type, static_cast<double>(got), negative ? 1 : 0);
        return;
    }
    FUZZ_CHECKF(bits_of(got) == bits_of(expected), "%s: %a, expected %a (from \"%.80s\")", type,
                static_cast<double>(got), static_cast<double>(expected), text);
}

// printf's shortest-safe forms ("%.17g", "%.9g") of a bit pattern parse back
// to it.
template <class F> void check_round_trip(const u8* bytes) {
    F value;
    ::memcpy(&value, bytes, sizeof value);
    if (value != value) return;
    char text[64];
    const int n = ::snprintf(text, sizeof text, sizeof(F) == 8 ? "%.17g" : "%.9g", static_cast<double>(value));
    core::Result<F, core::num::dec2flt::ParseFloatError> r =
        core::num::dec2flt::dec2flt<F>(core::Str(text, static_cast<usize>(n)));
    FUZZ_CHECKF(r.is_ok() && bits_of(r.unwrap_unchecked()) == bits_of(value), "round trip of %s: %s", text,
                r.is_ok() ? "another value" : "an error");
}

void run(zfuzz::Bytes input) {
    FUZZ_CHECK(input.len() <= MAX_TEXT, "input longer than the target takes");
    check_text<f64>(input.data(), input.len(), "f64");
    check_text<f32>(input.data(), input.len(), "f32");
    if (input.len() >= 8) check_round_trip<f64>(input.data());
    if (input.len() >= 4) check_round_trip<f32>(input.data());
}

const char* const TOKENS[] = {"e",
                              "E",
                              "-",
                              "+",
                              ".",
                              "e-",
                              "e+",
                              "inf",
                              "infinity",
                              "nan",
                              "NaN",
                              "0.000",
                              "e308",
                              "e-324",
                              "e-45",
                              "e38",
                              "2.2250738585072014e-308",
                              "4.9406564584124654e-324",
                              "2.470328229206232721e-324",
                              "1.7976931348623157e308",
                              "1.401298464324817e-45",
                              "3.4028235e38",
                              "9007199254740993",
                              "00000000000000000000",
                              "99999999999999999999",
                              "5000000000000000000000000000000000000001",
                              nullptr};

}  // namespace

const zfuzz::Target zfuzz::TARGET{"parse_float", run, TOKENS, 4096};
