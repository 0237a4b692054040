// The float types as float parsing sees them, and their classification.
//
// RawFloat<F> (F = f32 or f64) holds the per-type constants of the parser:
// significand width, exponent limits, the bounds of the exact fast path and
// its powers of ten, and the bit-level conversions.
//
// For both types this header also offers, in core::num:
//   classify(x)          Nan, Infinite, Zero, Subnormal or Normal
//   partial_classify(x)  the same for a value known not to be NaN
//   classify_bits(bits)  classify of a bit pattern
//   next_up(x), next_down(x)   the neighbouring representable values
//   to_bits(x), f64_from_bits(b), f32_from_bits(b)
// The bit conversions are plain reinterpretations at run time; in constant
// evaluation they refuse NaN and subnormal values, whose bits the compiler's
// arithmetic need not reproduce, with a "const-eval error: ..." diagnostic.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"

namespace core::num {

enum class FpCategory : u8 { Nan, Infinite, Zero, Subnormal, Normal };

}  // namespace core::num

namespace core::num::dec2flt::float_ {

// The integer decode of a float: value = sign * mantissa * 2^exponent.
struct IntegerDecode {
    u64 mantissa;
    i16 exponent;
    i8 sign;  // 1 or -1
};

template <class F> struct RawFloat;

namespace internal {

// The layout-dependent pieces, shared by both types.
template <class F, class Bits, i32 ExplicitBits, i32 ExponentBits> struct RawFloatBase {
    using Float = F;
    using Int = Bits;

    static constexpr i32 MANTISSA_EXPLICIT_BITS = ExplicitBits;
    static constexpr i32 EXPONENT_BITS = ExponentBits;
    static constexpr i32 SIGN_INDEX = ExplicitBits + ExponentBits;
    // The biased exponent of infinity and NaN.
    static constexpr i32 INFINITE_POWER = (1 << ExponentBits) - 1;
    // Minus the exponent bias: the unbiased exponent of biased exponent 0.
    static constexpr i32 MINIMUM_EXPONENT = -((1 << (ExponentBits - 1)) - 1);
    // The bias of integer_decode: the exponent bias plus the explicit bits.
    static constexpr i32 EXPONENT_BIAS = -MINIMUM_EXPONENT + ExplicitBits;

    static constexpr Bits SIGN_MASK = Bits{1} << SIGN_INDEX;
    static constexpr Bits EXP_MASK = static_cast<Bits>(static_cast<Bits>(INFINITE_POWER) << ExplicitBits);
    static constexpr Bits MAN_MASK = (Bits{1} << ExplicitBits) - 1;

    static constexpr F from_u64_bits(u64 bits) { return __builtin_bit_cast(F, static_cast<Bits>(bits)); }
    static constexpr Bits to_bits(F x) { return __builtin_bit_cast(Bits, x); }
    // The nearest value to v; exact when v fits the significand.
    static constexpr F from_u64(u64 v) { return static_cast<F>(v); }

    static constexpr FpCategory classify_bits(Bits b) {
        Bits exp = b & EXP_MASK, man = b & MAN_MASK;
        if (exp == EXP_MASK) return man == 0 ? FpCategory::Infinite : FpCategory::Nan;
        if (exp == 0) return man == 0 ? FpCategory::Zero : FpCategory::Subnormal;
        return FpCategory::Normal;
    }
    static constexpr FpCategory classify(F x) { return classify_bits(to_bits(x)); }
    // Reports a NaN as Normal: for callers that have ruled NaN out.
    static constexpr FpCategory partial_classify(F x) {
        Bits b = to_bits(x), exp = b & EXP_MASK, man = b & MAN_MASK;
        if (man == 0 && exp == EXP_MASK) return FpCategory::Infinite;
        if (exp == 0) return man == 0 ? FpCategory::Zero : FpCategory::Subnormal;
        return FpCategory::Normal;
    }

    static constexpr IntegerDecode integer_decode(F x) {
        Bits b = to_bits(x);
        i8 sign = (b >> SIGN_INDEX) == 0 ? 1 : -1;
        i32 exponent = static_cast<i32>((b >> ExplicitBits) & static_cast<Bits>(INFINITE_POWER));
        u64 mantissa = exponent == 0 ? static_cast<u64>(b & MAN_MASK) << 1 : (b & MAN_MASK) | (Bits{1} << ExplicitBits);
        return IntegerDecode{mantissa, static_cast<i16>(exponent - EXPONENT_BIAS), sign};
    }

    static constexpr F next_up(F x) {
        Bits bits = to_bits(x), abs = bits & ~SIGN_MASK;
        if (classify_bits(bits) == FpCategory::Nan || bits == EXP_MASK) return x;
        Bits next = abs == 0 ? Bits{1} : bits == abs ? bits + 1 : bits - 1;
        return __builtin_bit_cast(F, next);
    }
    static constexpr F next_down(F x) {
        Bits bits = to_bits(x), abs = bits & ~SIGN_MASK;
        if (classify_bits(bits) == FpCategory::Nan || bits == (EXP_MASK | SIGN_MASK)) return x;
        Bits next = abs == 0 ? (SIGN_MASK | 1) : bits == abs ? bits - 1 : bits + 1;
        return __builtin_bit_cast(F, next);
    }
};

// The exact powers of ten of the fast path, padded to a power of two so
// that a masked index never reads out of bounds.
inline constexpr f64 F64_POW10[32] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                      1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                                      1e22, 0.0,  0.0,  0.0,  0.0,  0.0,  0.0,  0.0,  0.0,  0.0};
inline constexpr f32 F32_POW10[16] = {1e0f, 1e1f, 1e2f,  1e3f, 1e4f, 1e5f, 1e6f, 1e7f,
                                      1e8f, 1e9f, 1e10f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace internal

template <> struct RawFloat<f64> : internal::RawFloatBase<f64, u64, 52, 11> {
    // Exact ties can only arise for these decimal exponents.
    static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -4;
    static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 23;
    // The exact fast path: 10^0 ... 10^22 are exact doubles.
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -22;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 22;
    // Beyond 22, up to 15 more powers of ten can move into the mantissa.
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 37;
    static constexpr u64 MAX_MANTISSA_FAST_PATH = u64{2} << 52;
    // Below 10^-342 every 19-digit mantissa rounds to zero; above 10^308
    // every non-zero one overflows.
    static constexpr i64 SMALLEST_POWER_OF_TEN = -342;
    static constexpr i64 LARGEST_POWER_OF_TEN = 308;

    static constexpr f64 INFINITY_ = __builtin_inf();
    static constexpr f64 NEG_INFINITY = -__builtin_inf();
    static constexpr f64 NAN_ = __builtin_nan("");
    static constexpr f64 NEG_NAN = -__builtin_nan("");

    static constexpr f64 pow10_fast_path(usize exponent) { return internal::F64_POW10[exponent & 31]; }
};

template <> struct RawFloat<f32> : internal::RawFloatBase<f32, u32, 23, 8> {
    static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -17;
    static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 10;
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -10;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 10;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 17;
    static constexpr u64 MAX_MANTISSA_FAST_PATH = u64{2} << 23;
    static constexpr i64 SMALLEST_POWER_OF_TEN = -65;
    static constexpr i64 LARGEST_POWER_OF_TEN = 38;

    static constexpr f32 INFINITY_ = __builtin_inff();
    static constexpr f32 NEG_INFINITY = -__builtin_inff();
    static constexpr f32 NAN_ = __builtin_nanf("");
    static constexpr f32 NEG_NAN = -__builtin_nanf("");

    static constexpr f32 pow10_fast_path(usize exponent) { return internal::F32_POW10[exponent & 15]; }
};

// The float of a candidate result.
template <class F> constexpr F biased_fp_to_float(u64 f, i32 e) {
    using R = RawFloat<F>;
    return R::from_u64_bits(f | (static_cast<u64>(static_cast<u32>(e)) << R::MANTISSA_EXPLICIT_BITS));
}

}  // namespace core::num::dec2flt::float_

namespace core::num {

namespace internal {
// Never defined as constexpr: reaching it in constant evaluation stops the
// compilation, and the diagnostic shows the call with its message.
inline void const_eval_error(const char* message) { (void)message; }
}  // namespace internal

constexpr FpCategory classify(f64 x) { return dec2flt::float_::RawFloat<f64>::classify(x); }
constexpr FpCategory classify(f32 x) { return dec2flt::float_::RawFloat<f32>::classify(x); }
constexpr FpCategory partial_classify(f64 x) { return dec2flt::float_::RawFloat<f64>::partial_classify(x); }
constexpr FpCategory partial_classify(f32 x) { return dec2flt::float_::RawFloat<f32>::partial_classify(x); }
constexpr FpCategory classify_bits(u64 bits) { return dec2flt::float_::RawFloat<f64>::classify_bits(bits); }
constexpr FpCategory classify_bits(u32 bits) { return dec2flt::float_::RawFloat<f32>::classify_bits(bits); }
constexpr f64 next_up(f64 x) { return dec2flt::float_::RawFloat<f64>::next_up(x); }
constexpr f32 next_up(f32 x) { return dec2flt::float_::RawFloat<f32>::next_up(x); }
constexpr f64 next_down(f64 x) { return dec2flt::float_::RawFloat<f64>::next_down(x); }
constexpr f32 next_down(f32 x) { return dec2flt::float_::RawFloat<f32>::next_down(x); }

constexpr u64 to_bits(f64 x) {
    if (__builtin_is_constant_evaluated()) {
        FpCategory c = dec2flt::float_::RawFloat<f64>::classify(x);
        if (c == FpCategory::Nan) internal::const_eval_error("const-eval error: cannot use f64::to_bits on a NaN");
        if (c == FpCategory::Subnormal)
            internal::const_eval_error("const-eval error: cannot use f64::to_bits on a subnormal number");
    }
    return dec2flt::float_::RawFloat<f64>::to_bits(x);
}
constexpr u32 to_bits(f32 x) {
    if (__builtin_is_constant_evaluated()) {
        FpCategory c = dec2flt::float_::RawFloat<f32>::classify(x);
        if (c == FpCategory::Nan) internal::const_eval_error("const-eval error: cannot use f32::to_bits on a NaN");
        if (c == FpCategory::Subnormal)
            internal::const_eval_error("const-eval error: cannot use f32::to_bits on a subnormal number");
    }
    return dec2flt::float_::RawFloat<f32>::to_bits(x);
}
constexpr f64 f64_from_bits(u64 bits) {
    if (__builtin_is_constant_evaluated()) {
        FpCategory c = dec2flt::float_::RawFloat<f64>::classify_bits(bits);
        if (c == FpCategory::Nan) internal::const_eval_error("const-eval error: cannot use f64::from_bits on NaN");
        if (c == FpCategory::Subnormal)
            internal::const_eval_error("const-eval error: cannot use f64::from_bits on a subnormal number");
    }
    return dec2flt::float_::RawFloat<f64>::from_u64_bits(bits);
}
constexpr f32 f32_from_bits(u32 bits) {
    if (__builtin_is_constant_evaluated()) {
        FpCategory c = dec2flt::float_::RawFloat<f32>::classify_bits(bits);
        if (c == FpCategory::Nan) internal::const_eval_error("const-eval error: cannot use f32::from_bits on NaN");
        if (c == FpCategory::Subnormal)
            internal::const_eval_error("const-eval error: cannot use f32::from_bits on a subnormal number");
    }
    return dec2flt::float_::RawFloat<f32>::from_u64_bits(bits);
}

}  // namespace core::num

namespace core::fmt {

template <> struct Debug<::core::num::FpCategory> {
    static Result fmt(::core::num::FpCategory c, Formatter& f) {
        constexpr Str NAMES[] = {"Nan", "Infinite", "Zero", "Subnormal", "Normal"};
        return f.write_str(NAMES[static_cast<u8>(c)]);
    }
};

}  // namespace core::fmt
