// core::num::fmt: a rendered number as a sign and a short list of parts.
//
// Number renderers (integers in scientific form, floats) describe their output
// as parts so that Formatter::pad_number_parts can pad it without a buffer:
// runs of zeros, small decimal numbers and copied ASCII bytes.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::num::fmt {

class Part {
public:
    enum class Kind : u8 { Zero, Num, Copy };

    // n '0' characters.
    static constexpr Part Zero(usize n) { return Part(Kind::Zero, n, nullptr); }
    // v in decimal without leading zeros.
    static constexpr Part Num(u16 v) { return Part(Kind::Num, v, nullptr); }
    // The ASCII bytes as they are.
    static Part Copy(Slice<const u8> bytes) {
        return Part(Kind::Copy, bytes.len(), reinterpret_cast<const char*>(bytes.data()));
    }
    static constexpr Part Copy(Str text) { return Part(Kind::Copy, text.len(), text.data()); }

    constexpr Kind kind() const { return kind_; }
    constexpr usize zero_count() const { return value_; }
    constexpr u16 num_value() const { return static_cast<u16>(value_); }
    constexpr Str copy_text() const { return Str(bytes_, value_); }

    // Length of the rendered part in bytes.
    constexpr usize len() const {
        switch (kind_) {
            case Kind::Zero: return value_;
            case Kind::Num: return value_ < 10 ? 1 : value_ < 100 ? 2 : value_ < 1000 ? 3 : value_ < 10000 ? 4 : 5;
            case Kind::Copy: return value_;
        }
        return 0;
    }

    // Writes the part at the start of `out`; absent when it does not fit.
    ZEPH_EXPORT Option<usize> write(Slice<u8> out) const;

private:
    constexpr Part(Kind kind, usize value, const char* bytes) : kind_(kind), value_(value), bytes_(bytes) {}

    Kind kind_;
    usize value_;  // zero count, number, or byte count
    const char* bytes_;
};

struct Formatted {
    Str sign;  // "", "-" or "+"
    Slice<const Part> parts;

    constexpr usize len() const {
        usize n = sign.len();
        for (const Part& part : parts) n += part.len();
        return n;
    }

    // Writes sign and parts at the start of `out`; absent when they do not fit.
    ZEPH_EXPORT Option<usize> write(Slice<u8> out) const;
};

}  // namespace core::num::fmt
