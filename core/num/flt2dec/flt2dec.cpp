/*
 * Writes big integers and Fp values as debug text; a big integer takes one write per digit, and
 * the first failed write ends it with an error.
 */
#include "core/num/flt2dec/flt2dec.hpp"

#include "core/fmt/builders.hpp"
#include "core/fmt/num.hpp"
#include "core/num/flt2dec/bignum.hpp"
#include "core/num/flt2dec/diy_float.hpp"

namespace core::num::bignum::internal {

::core::fmt::Result debug_digits(const u32* digits, usize n, u32 bits, ::core::fmt::Formatter& f) {
    static constexpr char HEX[] = "0123456789abcdef";
    // Fits the longest piece: 0x and the eight hex digits of a 32-bit digit.
    char text[2 + 8];
    // The top digit without leading zeros, after "0x".
    usize len = 0;
    text[len++] = '0';
    text[len++] = 'x';
    // Read unconditionally, so n must be at least 1.
    u32 top = digits[0];
    // Skipping stops at shift 0, so zero still prints 0x0.
    int shift = static_cast<int>(bits) - 4;
    while (shift > 0 && ((top >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) text[len++] = HEX[(top >> shift) & 0xF];
    if (f.write_str(Str(text, len)).is_err()) return ::core::fmt::Error{};
    // Every lower digit in full.
    for (usize i = 1; i < n; ++i) {
        len = 0;
        text[len++] = '_';
        // Zeros stay because they hold place value: 8-bit digits 1 and 5 give 0x1_05.
        for (int s = static_cast<int>(bits) - 4; s >= 0; s -= 4) text[len++] = HEX[(digits[i] >> s) & 0xF];
        if (f.write_str(Str(text, len)).is_err()) return ::core::fmt::Error{};
    }
    return ::core::fmt::Ok;
}

}  // namespace core::num::bignum::internal

namespace core::num::diy_float {

::core::fmt::Result debug_fp(const Fp& fp, ::core::fmt::Formatter& f) {
    return f.debug_struct_field2_finish("Fp", "f", fp.f, "e", fp.e);
}

}  // namespace core::num::diy_float
