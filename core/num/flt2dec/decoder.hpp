// core::num::flt2dec::decoder: splits an f32 or f64 into its sign, its class
// and, for finite non-zero values, an integer mantissa with the interval of
// real numbers that round to it.
//
// A finite value is v = mant * 2^exp; every real number strictly between
// (mant - minus) * 2^exp and (mant + plus) * 2^exp rounds to v, and so do
// the two ends when `inclusive` is set (round-half-even keeps an even
// mantissa at a tie).
#pragma once

#include "core/base.hpp"

namespace core::num::flt2dec::decoder {

struct Decoded {
    u64 mant;
    u64 minus;
    u64 plus;
    i16 exp;
    bool inclusive;

    friend constexpr bool operator==(const Decoded& a, const Decoded& b) {
        return a.mant == b.mant && a.minus == b.minus && a.plus == b.plus && a.exp == b.exp &&
               a.inclusive == b.inclusive;
    }
};

class FullDecoded {
public:
    enum class Kind : u8 { Nan, Infinite, Zero, Finite };

    static constexpr FullDecoded Nan() { return FullDecoded(Kind::Nan, Decoded{}); }
    static constexpr FullDecoded Infinite() { return FullDecoded(Kind::Infinite, Decoded{}); }
    static constexpr FullDecoded Zero() { return FullDecoded(Kind::Zero, Decoded{}); }
    static constexpr FullDecoded Finite(const Decoded& d) { return FullDecoded(Kind::Finite, d); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_finite() const { return kind_ == Kind::Finite; }
    // Only for Finite.
    constexpr const Decoded& finite() const { return decoded_; }

    friend constexpr bool operator==(const FullDecoded& a, const FullDecoded& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::Finite || a.decoded_ == b.decoded_);
    }

private:
    constexpr FullDecoded(Kind kind, const Decoded& d) : kind_(kind), decoded_(d) {}

    Kind kind_;
    Decoded decoded_;
};

// The sign bit (also of -0.0 and of NaNs) and the decoded magnitude.
struct SignedDecoded {
    bool negative;
    FullDecoded full;
};

namespace internal {

// The layout of an IEEE 754 binary format.
template <class F> struct Format;
template <> struct Format<f64> {
    using Bits = u64;
    static constexpr u32 FRACTION_BITS = 52;
    static constexpr u32 EXPONENT_BITS = 11;
    static constexpr int BIAS = 1075;  // 1023 + 52
};
template <> struct Format<f32> {
    using Bits = u32;
    static constexpr u32 FRACTION_BITS = 23;
    static constexpr u32 EXPONENT_BITS = 8;
    static constexpr int BIAS = 150;  // 127 + 23
};

template <class F> constexpr SignedDecoded decode(F v) {
    using Fmt = Format<F>;
    using Bits = typename Fmt::Bits;
    Bits bits = __builtin_bit_cast(Bits, v);
    constexpr u32 sign_shift = Fmt::FRACTION_BITS + Fmt::EXPONENT_BITS;
    constexpr Bits fraction_mask = (Bits{1} << Fmt::FRACTION_BITS) - 1;
    constexpr u32 exponent_max = (1u << Fmt::EXPONENT_BITS) - 1;

    bool negative = (bits >> sign_shift) != 0;
    u32 biased = static_cast<u32>((bits >> Fmt::FRACTION_BITS) & exponent_max);
    u64 fraction = bits & fraction_mask;

    if (biased == exponent_max) return {negative, fraction != 0 ? FullDecoded::Nan() : FullDecoded::Infinite()};
    if (biased == 0) {
        if (fraction == 0) return {negative, FullDecoded::Zero()};
        // Subnormal: mantissa fraction * 2, exponent -BIAS; the neighbours
        // are two units away on both sides. This mantissa is always even, so
        // the interval is inclusive; that is harmless, as the midpoint of two
        // subnormals has over a thousand significant digits and is never
        // the shortest representation of anything.
        u64 mant = fraction << 1;
        return {negative, FullDecoded::Finite(Decoded{mant, 1, 1, static_cast<i16>(-Fmt::BIAS), true})};
    }
    u64 mant = fraction | (u64{1} << Fmt::FRACTION_BITS);
    i16 exp = static_cast<i16>(static_cast<int>(biased) - Fmt::BIAS);
    bool even = (mant & 1) == 0;
    if (fraction == 0) {
        // A power of two: the lower neighbour is half as far as the upper.
        return {negative, FullDecoded::Finite(Decoded{mant << 2, 1, 2, static_cast<i16>(exp - 2), even})};
    }
    return {negative, FullDecoded::Finite(Decoded{mant << 1, 1, 1, static_cast<i16>(exp - 1), even})};
}

}  // namespace internal

constexpr SignedDecoded decode(f64 v) { return internal::decode(v); }
constexpr SignedDecoded decode(f32 v) { return internal::decode(v); }

}  // namespace core::num::flt2dec::decoder
