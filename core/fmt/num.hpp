// Integer formatting: decimal (Display), binary, octal and hexadecimal, the
// scientific forms and the Debug form, for every fixed-width integer type.
//
// Every renderer writes its digits into a stack buffer and hands them to
// Formatter::pad_integral (or pad_number_parts for the scientific form), so
// sign, radix prefix, width, fill, alignment and zero padding behave alike for
// all widths. Nothing allocates and no renderer divides by a variable.
//
// Traps:
// - The radix forms print the two's-complement bit pattern of negative values
//   (-1i8 in LowerHex is "ff"), never a minus sign; `sign_plus` still adds "+".
// - `char` is a character, not an integer: it formats through builtins.hpp.
//   `signed char` and `unsigned char` are integers here. `bool` is not.
// - This namespace is core::fmt::num; the number parts of the engine live in
//   core::num::fmt. Inside core::fmt, spell the latter out in full.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/str/str.hpp"

namespace core::fmt::num {

// The conversions that let one routine serve every width: plain conversions,
// truncating when narrowing and sign-extending from signed types.
template <class T>
requires(__is_same(T, i8) || __is_same(T, u8) || __is_same(T, i16) || __is_same(T, u16) || __is_same(T, i32) ||
         __is_same(T, u32) || __is_same(T, i64) || __is_same(T, u64) || __is_same(T, i128) ||
         __is_same(T, u128)) struct DisplayInt {
    static constexpr T zero() { return static_cast<T>(0); }
    static constexpr T from_u8(u8 v) { return static_cast<T>(v); }
    static constexpr u8 to_u8(T v) { return static_cast<u8>(v); }
    static constexpr u16 to_u16(T v) { return static_cast<u16>(v); }
    static constexpr u32 to_u32(T v) { return static_cast<u32>(v); }
    static constexpr u64 to_u64(T v) { return static_cast<u64>(v); }
    static constexpr u128 to_u128(T v) { return static_cast<u128>(v); }
};

// Raises the panic "number not in the range 0..={max}: {digit}".
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void radix_digit_out_of_range(u8 max, u8 digit);

// A radix descriptor R supplies BASE, PREFIX (written under the alternate
// flag) and map(d), the ASCII digit of d < BASE. GenericRadix<R>::digit is the
// checked mapping; the renderers only pass digits below the base, for which
// the check folds away.
template <class R> struct GenericRadix {
    static constexpr u8 digit(u8 d) {
        if (ZEPH_UNLIKELY(d >= R::BASE)) radix_digit_out_of_range(static_cast<u8>(R::BASE - 1), d);
        return R::map(d);
    }
};

struct Binary : GenericRadix<Binary> {
    static constexpr u8 BASE = 2;
    static constexpr Str PREFIX = "0b";
    static constexpr u8 map(u8 d) { return static_cast<u8>('0' + d); }
};

struct Octal : GenericRadix<Octal> {
    static constexpr u8 BASE = 8;
    static constexpr Str PREFIX = "0o";
    static constexpr u8 map(u8 d) { return static_cast<u8>('0' + d); }
};

struct LowerHex : GenericRadix<LowerHex> {
    static constexpr u8 BASE = 16;
    static constexpr Str PREFIX = "0x";
    static constexpr u8 map(u8 d) { return static_cast<u8>(d < 10 ? '0' + d : 'a' + (d - 10)); }
};

// The prefix keeps a lower-case x.
struct UpperHex : GenericRadix<UpperHex> {
    static constexpr u8 BASE = 16;
    static constexpr Str PREFIX = "0x";
    static constexpr u8 map(u8 d) { return static_cast<u8>(d < 10 ? '0' + d : 'A' + (d - 10)); }
};

// Renderers up to 64 bits. `isize`/`usize` are `i64`/`u64`.
namespace imp {

#define ZEPH_FMT_NUM_DECLARE(T)                              \
    ZEPH_EXPORT Result fmt_display(T value, Formatter& f);   \
    ZEPH_EXPORT Result fmt_lower_exp(T value, Formatter& f); \
    ZEPH_EXPORT Result fmt_upper_exp(T value, Formatter& f);
ZEPH_FMT_NUM_DECLARE(i8)
ZEPH_FMT_NUM_DECLARE(u8)
ZEPH_FMT_NUM_DECLARE(i16)
ZEPH_FMT_NUM_DECLARE(u16)
ZEPH_FMT_NUM_DECLARE(i32)
ZEPH_FMT_NUM_DECLARE(u32)
ZEPH_FMT_NUM_DECLARE(i64)
ZEPH_FMT_NUM_DECLARE(u64)
#undef ZEPH_FMT_NUM_DECLARE

}  // namespace imp

// The 128-bit decimal and scientific renderers.
ZEPH_EXPORT Result fmt_display(i128 value, Formatter& f);
ZEPH_EXPORT Result fmt_display(u128 value, Formatter& f);
ZEPH_EXPORT Result fmt_lower_exp(i128 value, Formatter& f);
ZEPH_EXPORT Result fmt_lower_exp(u128 value, Formatter& f);
ZEPH_EXPORT Result fmt_upper_exp(i128 value, Formatter& f);
ZEPH_EXPORT Result fmt_upper_exp(u128 value, Formatter& f);

// Radix and Debug renderers of every width.
#define ZEPH_FMT_NUM_DECLARE(T)                              \
    ZEPH_EXPORT Result fmt_binary(T value, Formatter& f);    \
    ZEPH_EXPORT Result fmt_octal(T value, Formatter& f);     \
    ZEPH_EXPORT Result fmt_lower_hex(T value, Formatter& f); \
    ZEPH_EXPORT Result fmt_upper_hex(T value, Formatter& f); \
    ZEPH_EXPORT Result fmt_debug(T value, Formatter& f);
ZEPH_FMT_NUM_DECLARE(i8)
ZEPH_FMT_NUM_DECLARE(u8)
ZEPH_FMT_NUM_DECLARE(i16)
ZEPH_FMT_NUM_DECLARE(u16)
ZEPH_FMT_NUM_DECLARE(i32)
ZEPH_FMT_NUM_DECLARE(u32)
ZEPH_FMT_NUM_DECLARE(i64)
ZEPH_FMT_NUM_DECLARE(u64)
ZEPH_FMT_NUM_DECLARE(i128)
ZEPH_FMT_NUM_DECLARE(u128)
#undef ZEPH_FMT_NUM_DECLARE

}  // namespace core::fmt::num

namespace core::fmt {

// The interfaces of the C++ integer types. Each maps its type to the
// fixed-width renderer of the same size (`long long` to the 64-bit ones).
#define ZEPH_FMT_NUM_IMPL(T, W, DISPLAY_NS)                                                              \
    template <> struct Display<T> {                                                                      \
        static Result fmt(T v, Formatter& f) { return DISPLAY_NS::fmt_display(static_cast<W>(v), f); }   \
    };                                                                                                   \
    template <> struct LowerExp<T> {                                                                     \
        static Result fmt(T v, Formatter& f) { return DISPLAY_NS::fmt_lower_exp(static_cast<W>(v), f); } \
    };                                                                                                   \
    template <> struct UpperExp<T> {                                                                     \
        static Result fmt(T v, Formatter& f) { return DISPLAY_NS::fmt_upper_exp(static_cast<W>(v), f); } \
    };                                                                                                   \
    template <> struct Binary<T> {                                                                       \
        static Result fmt(T v, Formatter& f) { return num::fmt_binary(static_cast<W>(v), f); }           \
    };                                                                                                   \
    template <> struct Octal<T> {                                                                        \
        static Result fmt(T v, Formatter& f) { return num::fmt_octal(static_cast<W>(v), f); }            \
    };                                                                                                   \
    template <> struct LowerHex<T> {                                                                     \
        static Result fmt(T v, Formatter& f) { return num::fmt_lower_hex(static_cast<W>(v), f); }        \
    };                                                                                                   \
    template <> struct UpperHex<T> {                                                                     \
        static Result fmt(T v, Formatter& f) { return num::fmt_upper_hex(static_cast<W>(v), f); }        \
    };                                                                                                   \
    template <> struct Debug<T> {                                                                        \
        static Result fmt(T v, Formatter& f) { return num::fmt_debug(static_cast<W>(v), f); }            \
    };

ZEPH_FMT_NUM_IMPL(signed char, i8, num::imp)
ZEPH_FMT_NUM_IMPL(unsigned char, u8, num::imp)
ZEPH_FMT_NUM_IMPL(short, i16, num::imp)
ZEPH_FMT_NUM_IMPL(unsigned short, u16, num::imp)
ZEPH_FMT_NUM_IMPL(int, i32, num::imp)
ZEPH_FMT_NUM_IMPL(unsigned, u32, num::imp)
ZEPH_FMT_NUM_IMPL(long, i64, num::imp)
ZEPH_FMT_NUM_IMPL(unsigned long, u64, num::imp)
ZEPH_FMT_NUM_IMPL(long long, i64, num::imp)
ZEPH_FMT_NUM_IMPL(unsigned long long, u64, num::imp)
ZEPH_FMT_NUM_IMPL(i128, i128, num)
ZEPH_FMT_NUM_IMPL(u128, u128, num)
#undef ZEPH_FMT_NUM_IMPL

}  // namespace core::fmt
