#include "core/num/flt2dec/flt2dec.hpp"

#include "core/fmt/format_string.hpp"
#include "core/num/flt2dec/bignum.hpp"
#include "core/num/flt2dec/diy_float.hpp"

namespace core::num::bignum::internal {

::core::fmt::Result debug_digits(const u32* digits, usize n, u32 bits, ::core::fmt::Formatter& f) {
    static constexpr char HEX[] = "0123456789abcdef";
    char text[2 + 8];
    // The top digit without leading zeros, after "0x".
    usize len = 0;
    text[len++] = '0';
    text[len++] = 'x';
    u32 top = digits[0];
    int shift = static_cast<int>(bits) - 4;
    while (shift > 0 && ((top >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) text[len++] = HEX[(top >> shift) & 0xF];
    if (f.write_str(Str(text, len)).is_err()) return ::core::fmt::Error{};
    // Every lower digit in full.
    for (usize i = 1; i < n; ++i) {
        len = 0;
        text[len++] = '_';
        for (int s = static_cast<int>(bits) - 4; s >= 0; s -= 4) text[len++] = HEX[(digits[i] >> s) & 0xF];
        if (f.write_str(Str(text, len)).is_err()) return ::core::fmt::Error{};
    }
    return ::core::fmt::Ok;
}

}  // namespace core::num::bignum::internal

namespace core::num::diy_float {

// The shape of a structure's Debug form: "Fp { f: 1, e: 2 }", one field per
// line under the alternate flag.
::core::fmt::Result debug_fp(const Fp& fp, ::core::fmt::Formatter& f) {
    if (f.alternate()) return ::core::fmt::write<"Fp {{\n    f: {},\n    e: {},\n}}">(f.buf(), fp.f, fp.e);
    return ::core::fmt::write<"Fp {{ f: {}, e: {} }}">(f.buf(), fp.f, fp.e);
}

}  // namespace core::num::diy_float
