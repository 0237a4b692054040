// UTF-16: decoding code units into characters, and encoding characters and
// strings into code units.
//
//     auto d = core::character::decode::utf16_decoder(units);
//     while (auto item = d.next()) {
//         if (item.unwrap_unchecked().is_err()) ... // an unpaired surrogate
//     }
//
// A unit outside D800..DFFF is a character; a high surrogate (D800..DBFF)
// followed by a low one (DC00..DFFF) is one character above U+FFFF; any
// other surrogate is an error that carries it. After an unpaired high
// surrogate the unit that followed it is decoded on its own.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "core/str/utf8.hpp"

namespace core::character::decode {

// Display: "unpaired surrogate found: {:x}" (the unit in lower-case hex).
class DecodeUtf16Error {
public:
    explicit constexpr DecodeUtf16Error(u16 code) : code_(code) {}

    constexpr u16 unpaired_surrogate() const { return code_; }
    static constexpr Str description() { return "unpaired surrogate found"; }

    friend constexpr bool operator==(DecodeUtf16Error a, DecodeUtf16Error b) { return a.code_ == b.code_; }

private:
    u16 code_;
};

ZEPH_EXPORT fmt::Result display_decode_utf16_error(DecodeUtf16Error error, fmt::Formatter& f);

class DecodeUtf16 {
public:
    explicit constexpr DecodeUtf16(Slice<const u16> units)
        : p_(units.data()), end_(units.data() + units.len()), buf_() {}

    // The next character or error; None at the end of the units.
    constexpr Option<Result<char_, DecodeUtf16Error>> next() {
        u16 u;
        if (buf_.is_some()) {
            u = buf_.unwrap_unchecked();
            buf_ = None;
        } else if (p_ != end_) {
            u = *p_++;
        } else {
            return None;
        }
        if (u < 0xD800 || u > 0xDFFF) return Result<char_, DecodeUtf16Error>(Ok(static_cast<char_>(u)));
        if (u >= 0xDC00) return Result<char_, DecodeUtf16Error>(Err(DecodeUtf16Error(u)));
        if (p_ == end_) return Result<char_, DecodeUtf16Error>(Err(DecodeUtf16Error(u)));
        u16 u2 = *p_++;
        if (u2 < 0xDC00 || u2 > 0xDFFF) {
            buf_ = u2;
            return Result<char_, DecodeUtf16Error>(Err(DecodeUtf16Error(u)));
        }
        u32 c = 0x10000 + ((static_cast<u32>(u & 0x3FF) << 10) | (u2 & 0x3FF));
        return Result<char_, DecodeUtf16Error>(Ok(static_cast<char_>(c)));
    }

    // Bounds on the number of items still to come.
    constexpr usize size_hint_lower() const {
        usize units = static_cast<usize>(end_ - p_) + (buf_.is_some() ? 1 : 0);
        return (units + 1) / 2;
    }
    constexpr usize size_hint_upper() const { return static_cast<usize>(end_ - p_) + (buf_.is_some() ? 1 : 0); }

private:
    const u16* p_;
    const u16* end_;
    Option<u16> buf_;  // a unit put back after an unpaired high surrogate
};

constexpr DecodeUtf16 utf16_decoder(Slice<const u16> units) { return DecodeUtf16(units); }

}  // namespace core::character::decode

namespace core::character {

using decode::DecodeUtf16;
using decode::DecodeUtf16Error;

// Writes c as one or two UTF-16 units at `out`; returns the count.
constexpr usize encode_utf16_raw(char_ c, u16* out) {
    u32 code = static_cast<u32>(c);
    if (code < 0x10000) {
        out[0] = static_cast<u16>(code);
        return 1;
    }
    code -= 0x10000;
    out[0] = static_cast<u16>(0xD800 + (code >> 10));
    out[1] = static_cast<u16>(0xDC00 + (code & 0x3FF));
    return 2;
}

constexpr usize len_utf16(char_ c) { return static_cast<u32>(c) < 0x10000 ? 1 : 2; }

}  // namespace core::character

namespace core::str {

// The UTF-16 units of a string, holding a pending low surrogate between calls.
class EncodeUtf16 {
public:
    explicit EncodeUtf16(Str s) : p_(s.bytes()), end_(s.bytes() + s.len()), extra_(0) {}

    constexpr Option<u16> next() {
        if (extra_ != 0) {
            u16 low = extra_;
            extra_ = 0;
            return low;
        }
        if (p_ == end_) return None;
        u16 units[2];
        if (character::encode_utf16_raw(next_code_point(p_), units) == 2) extra_ = units[1];
        return units[0];
    }

private:
    const u8* p_;
    const u8* end_;
    u16 extra_;  // 0: none pending (a low surrogate is never 0)
};

inline EncodeUtf16 encode_utf16(Str s) { return EncodeUtf16(s); }

}  // namespace core::str

template <> struct core::fmt::Display<core::character::DecodeUtf16Error> {
    static Result fmt(core::character::DecodeUtf16Error e, Formatter& f) {
        return core::character::decode::display_decode_utf16_error(e, f);
    }
};
template <> struct core::fmt::Debug<core::character::DecodeUtf16Error> {
    static Result fmt(core::character::DecodeUtf16Error e, Formatter& f) {
        return f.debug_struct_field1_finish("DecodeUtf16Error", "code", e.unpaired_surrogate());
    }
};
