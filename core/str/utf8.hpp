// UTF-8 validation and the decoding and encoding of single characters.
//
//     core::Result<core::Str, core::str::Utf8Error> r = core::str::from_utf8(bytes);
//     if (r.is_err()) report(r.unwrap_err_unchecked().valid_up_to());
//
// `from_utf8` is the one validator behind every string view made from bytes.
// It follows RFC 3629: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF. On failure the Utf8Error says how long the valid
// prefix is and how many bytes the offending sequence has (absent when the
// input ends inside a sequence that could still be completed), so that a
// caller can resume after the bad bytes or wait for more input.
//
// The decoding helpers (`next_code_point`, `next_code_point_reverse`) trust
// their input: use them on text that is already known to be valid.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::str {

// The length of the sequence a lead byte starts: 1 for ASCII, 2 to 4 for the
// valid lead bytes, 0 for continuation bytes and for C0, C1, F5..FF.
inline constexpr u8 UTF8_CHAR_WIDTH[256] = {
    // 00..7F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    // 80..BF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    // C0..DF
    0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  //
    // E0..EF, F0..FF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
};

constexpr usize utf8_char_width(u8 lead) { return UTF8_CHAR_WIDTH[lead]; }

// 80..BF; as a signed byte, below -64.
constexpr bool utf8_is_cont_byte(u8 byte) { return static_cast<i8>(byte) < -64; }

// The number of bytes of c's UTF-8 encoding.
constexpr usize len_utf8(char_ c) {
    u32 code = static_cast<u32>(c);
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes c's 1 to 4 bytes at `out` and returns the count.
constexpr usize encode_utf8_raw(char_ c, u8* out) {
    u32 code = static_cast<u32>(c);
    if (code < 0x80) {
        out[0] = static_cast<u8>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<u8>(0xC0 | (code >> 6));
        out[1] = static_cast<u8>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<u8>(0xE0 | (code >> 12));
        out[1] = static_cast<u8>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<u8>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<u8>(0xF0 | (code >> 18));
    out[1] = static_cast<u8>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<u8>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<u8>(0x80 | (code & 0x3F));
    return 4;
}

// Decodes the character at `p` (valid UTF-8, at least one byte before the
// end) and moves `p` past it.
constexpr char_ next_code_point(const u8*& p) {
    u32 b0 = *p++;
    if (b0 < 0x80) return b0;
    u32 b1 = *p++ & 0x3F;
    if (b0 < 0xE0) return ((b0 & 0x1F) << 6) | b1;
    u32 b2 = *p++ & 0x3F;
    if (b0 < 0xF0) return ((b0 & 0x0F) << 12) | (b1 << 6) | b2;
    u32 b3 = *p++ & 0x3F;
    return ((b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
}

// Decodes the character that ends just before `end` (valid UTF-8, at least
// one byte after the start) and moves `end` back to its first byte.
constexpr char_ next_code_point_reverse(const u8*& end) {
    const u8* p = end - 1;
    while (utf8_is_cont_byte(*p)) --p;
    end = p;
    return next_code_point(p);
}

namespace error {

// Why bytes are not UTF-8: the valid prefix and the length of the bad
// sequence after it. Display:
//   "invalid utf-8 sequence of {n} bytes from index {valid_up_to}"
//   "incomplete utf-8 byte sequence from index {valid_up_to}" (no error_len)
class Utf8Error {
public:
    constexpr Utf8Error(usize valid_up_to, Option<u8> error_len) : valid_up_to_(valid_up_to), error_len_(error_len) {}

    // The length of the longest valid prefix; the offending sequence starts here.
    constexpr usize valid_up_to() const { return valid_up_to_; }
    // 1 to 3: the bytes to skip before decoding can resume. Absent when the
    // input ended inside a sequence whose bytes so far were acceptable.
    constexpr Option<u8> error_len() const { return error_len_; }

    static constexpr Str description() { return "invalid utf-8: corrupt contents"; }

    friend constexpr bool operator==(const Utf8Error& a, const Utf8Error& b) {
        return a.valid_up_to_ == b.valid_up_to_ && a.error_len_ == b.error_len_;
    }

private:
    usize valid_up_to_;
    Option<u8> error_len_;
};

ZEPH_EXPORT fmt::Result display_utf8_error(const Utf8Error& error, fmt::Formatter& f);

}  // namespace error

using error::Utf8Error;

namespace validations {

// Checks `bytes` for well-formed UTF-8, 64 bytes per step with SSE2: an
// ASCII block costs one movemask, any other block is checked with vector
// rules; the exact byte-wise check (width table, one range comparison of the
// second byte) decides every error's position and length.
ZEPH_EXPORT Result<void, Utf8Error> run_utf8_validation(Slice<const u8> bytes);

}  // namespace validations

namespace converts {

// A string view over the same bytes, or why they are not UTF-8.
ZEPH_EXPORT Result<Str, Utf8Error> from_utf8(Slice<const u8> bytes);

// The same check for a mutable view. The library has no mutable string view;
// success hands back the bytes, now known to be valid UTF-8.
ZEPH_EXPORT Result<Slice<u8>, Utf8Error> from_utf8_mut(Slice<u8> bytes);

// No check: the caller guarantees that `bytes` are valid UTF-8.
inline Str from_utf8_unchecked(Slice<const u8> bytes) {
    return Str(reinterpret_cast<const char*>(bytes.data()), bytes.len());
}

}  // namespace converts

using converts::from_utf8;
using converts::from_utf8_mut;
using converts::from_utf8_unchecked;

// The bytes of a string view as a byte view.
inline Slice<const u8> as_bytes(Str s) { return Slice<const u8>(s.bytes(), s.len()); }

}  // namespace core::str

template <> struct core::fmt::Display<core::str::Utf8Error> {
    static Result fmt(const core::str::Utf8Error& e, Formatter& f) {
        return core::str::error::display_utf8_error(e, f);
    }
};
template <> struct core::fmt::Debug<core::str::Utf8Error> {
    static Result fmt(const core::str::Utf8Error& e, Formatter& f) {
        return f.debug_struct_field2_finish("Utf8Error", "valid_up_to", e.valid_up_to(), "error_len", e.error_len());
    }
};
