#include "core/str/utf8.hpp"

#include "core/fmt/format_string.hpp"
#include "core/str/internal/simd.hpp"

namespace core::str {

namespace error {

fmt::Result display_utf8_error(const Utf8Error& error, fmt::Formatter& f) {
    if (error.error_len().is_some())
        return fmt::write<"invalid utf-8 sequence of {} bytes from index {}">(f, error.error_len().unwrap_unchecked(),
                                                                              error.valid_up_to());
    return fmt::write<"incomplete utf-8 byte sequence from index {}">(f, error.valid_up_to());
}

}  // namespace error

namespace validations {

namespace {

using internal::high_bits;
using internal::load_aligned;
using internal::load_unaligned;
using internal::V16;

// The index of the first byte at or after `i` that is 0x80 or above, or `n`.
//
// Short remainders go byte by byte. Otherwise one unaligned load covers the
// next 16 bytes (most non-ASCII text ends its ASCII runs there), then aligned
// 64-byte blocks are tested with one movemask of the OR of four vectors, and
// the last partial block is read as the final 16 bytes of the input, which
// overlap bytes already known to be ASCII. No load reaches outside the input.
ZEPH_ALWAYS_INLINE usize skip_ascii(const u8* s, usize i, usize n) {
    if (n - i < 16) {
        while (i < n && s[i] < 0x80) ++i;
        return i;
    }
    if (u32 mask = high_bits(load_unaligned(s + i))) return i + __builtin_ctz(mask);

    const u8* p = reinterpret_cast<const u8*>((reinterpret_cast<usize>(s + i) + 16) & ~usize{15});
    const u8* end = s + n;
    while (end - p >= 128) {
        V16 a = load_aligned(p), b = load_aligned(p + 16), c = load_aligned(p + 32), d = load_aligned(p + 48);
        V16 e = load_aligned(p + 64), g = load_aligned(p + 80), h = load_aligned(p + 96), k = load_aligned(p + 112);
        if (high_bits((a | b) | (c | d) | ((e | g) | (h | k)))) break;
        p += 128;
    }
    while (end - p >= 16) {
        if (u32 mask = high_bits(load_aligned(p))) return static_cast<usize>(p - s) + __builtin_ctz(mask);
        p += 16;
    }
    if (p < end) {
        if (u32 mask = high_bits(load_unaligned(end - 16))) return n - 16 + __builtin_ctz(mask);
    }
    return n;
}

// Allowed second bytes of the three- and four-byte lead bytes E0..F4.
struct SecondByteRange {
    u8 lo, hi;
};
constexpr SecondByteRange SECOND_BYTE[21] = {
    {0xA0, 0xBF},                                                                        // E0: no overlong forms
    {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF},  // E1..E6
    {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF},  // E7..EC
    {0x80, 0x9F},                                                                        // ED: no surrogates
    {0x80, 0xBF}, {0x80, 0xBF},                                                          // EE, EF
    {0x90, 0xBF},                                                                        // F0: no overlong forms
    {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF},                                            // F1..F3
    {0x80, 0x8F},                                                                        // F4: nothing above U+10FFFF
};

ZEPH_ALWAYS_INLINE bool second_byte_fits(u8 lead, u8 second) {
    const SecondByteRange& r = SECOND_BYTE[lead - 0xE0];
    return static_cast<u8>(second - r.lo) <= static_cast<u8>(r.hi - r.lo);
}

ZEPH_COLD Result<void, Utf8Error> fail(usize valid_up_to, u8 error_len) {
    return Err(Utf8Error(valid_up_to, error_len));
}
ZEPH_COLD Result<void, Utf8Error> incomplete(usize valid_up_to) { return Err(Utf8Error(valid_up_to, None)); }

// The exact check, from a character boundary `i` to the end: ASCII runs are
// skipped with vectors, every other sequence is checked with the width table
// and one range comparison of its second byte. It alone decides where an
// error is and how long it is.
Result<void, Utf8Error> validate_from(const u8* s, usize i, const usize n) {
    while (i < n) {
        const u8 lead = s[i];
        if (lead < 0x80) {
            i = skip_ascii(s, i + 1, n);
            continue;
        }
        // Multi-byte sequences tend to come in runs (Cyrillic, CJK): stay in
        // this loop until the next ASCII byte.
        do {
            const u8 b = s[i];
            switch (utf8_char_width(b)) {
                case 2:
                    if (ZEPH_UNLIKELY(i + 1 >= n)) return incomplete(i);
                    if (ZEPH_UNLIKELY(!utf8_is_cont_byte(s[i + 1]))) return fail(i, 1);
                    i += 2;
                    break;
                case 3:
                    if (ZEPH_UNLIKELY(i + 1 >= n)) return incomplete(i);
                    if (ZEPH_UNLIKELY(!second_byte_fits(b, s[i + 1]))) return fail(i, 1);
                    if (ZEPH_UNLIKELY(i + 2 >= n)) return incomplete(i);
                    if (ZEPH_UNLIKELY(!utf8_is_cont_byte(s[i + 2]))) return fail(i, 2);
                    i += 3;
                    break;
                case 4:
                    if (ZEPH_UNLIKELY(i + 1 >= n)) return incomplete(i);
                    if (ZEPH_UNLIKELY(!second_byte_fits(b, s[i + 1]))) return fail(i, 1);
                    if (ZEPH_UNLIKELY(i + 2 >= n)) return incomplete(i);
                    if (ZEPH_UNLIKELY(!utf8_is_cont_byte(s[i + 2]))) return fail(i, 2);
                    if (ZEPH_UNLIKELY(i + 3 >= n)) return incomplete(i);
                    if (ZEPH_UNLIKELY(!utf8_is_cont_byte(s[i + 3]))) return fail(i, 3);
                    i += 4;
                    break;
                default: return fail(i, 1);
            }
        } while (i < n && s[i] >= 0x80);
    }
    return Ok();
}

// The bytes of 16 that break a rule, given the 16 before them: the top bit
// of each result byte is set where `cur` is wrong. A byte must be a
// continuation byte exactly when one of the three before it is a lead byte
// that calls for it (C0.. one byte on, E0.. two, F0.. three; the saturating
// subtractions leave a top bit exactly for those); C0, C1 and F5..FF never
// occur; and the second byte after E0, ED, F0 and F4 has a narrower range.
ZEPH_ALWAYS_INLINE V16 block_errors(V16 prev, V16 cur) {
    using internal::preceding;
    using internal::splat;
    using internal::sub_saturating;
    const V16 p1 = preceding<1>(prev, cur), p2 = preceding<2>(prev, cur), p3 = preceding<3>(prev, cur);
    const V16 must_continue =
        sub_saturating(p1, splat(0x40)) | sub_saturating(p2, splat(0x60)) | sub_saturating(p3, splat(0x70));
    const V16 is_continuation = cur < static_cast<char>(-64);  // 80..BF as signed bytes
    V16 errors = must_continue ^ is_continuation;
    errors |= sub_saturating(cur, splat(0x75));                            // F5..FF
    errors |= (cur & static_cast<char>(0xFE)) == static_cast<char>(0xC0);  // C0, C1
    // After E0 below A0 (overlong), after ED from A0 (surrogates), after F0
    // below 90 (overlong), after F4 from 90 (above U+10FFFF). Signed bytes:
    // 90 is -112, A0 is -96; a byte that is no continuation byte at all has
    // been caught above.
    errors |= (p1 == static_cast<char>(0xE0)) & (cur < static_cast<char>(-96));
    errors |= (p1 == static_cast<char>(0xED)) & (cur > static_cast<char>(-97));
    errors |= (p1 == static_cast<char>(0xF0)) & (cur < static_cast<char>(-112));
    errors |= (p1 == static_cast<char>(0xF4)) & (cur > static_cast<char>(-113));
    return errors;
}

// The start of the character that contains byte `i`, given that the bytes
// before `i` (from `origin`) are valid: a lead byte among the three before
// `i` whose sequence reaches past it, else `i`.
ZEPH_ALWAYS_INLINE usize boundary_at_or_before(const u8* s, usize origin, usize i) {
    for (usize k = 1; k <= 3 && k <= i - origin; ++k) {
        u8 b = s[i - k];
        if (b < 0x80) break;
        if (b >= 0xC0) return utf8_char_width(b) > k ? i - k : i;
    }
    return i;
}

}  // namespace

// Input is checked in blocks of 64 bytes. An all-ASCII block costs one OR of
// four vectors and a movemask; any other block is checked with the vector
// rules of block_errors. The blocks only ever say "valid": at the first block
// that may not be, and for the final partial block, the exact check takes
// over from the start of the character that spans the block's start, so
// error positions and lengths come from one place.
Result<void, Utf8Error> run_utf8_validation(Slice<const u8> bytes) {
    const u8* s = bytes.data();
    const usize n = bytes.len();
    usize i = 0;
    V16 prev = {};
    // A block whose last bytes are lead bytes expects continuation bytes in
    // the next one; an ASCII block may not follow it.
    bool pending = false;
    while (n - i >= 64) {
        const V16 a = load_unaligned(s + i), b = load_unaligned(s + i + 16);
        const V16 c = load_unaligned(s + i + 32), d = load_unaligned(s + i + 48);
        if (high_bits((a | b) | (c | d)) == 0) {
            if (ZEPH_UNLIKELY(pending)) break;
            i += 64;
            // ASCII tends to come in long runs: 128 bytes per step.
            while (n - i >= 128) {
                const u8* p = s + i;
                V16 x =
                    (load_unaligned(p) | load_unaligned(p + 16)) | (load_unaligned(p + 32) | load_unaligned(p + 48));
                V16 y = (load_unaligned(p + 64) | load_unaligned(p + 80)) |
                        (load_unaligned(p + 96) | load_unaligned(p + 112));
                if (high_bits(x | y) != 0) break;
                i += 128;
            }
            // ASCII before the next block calls for nothing, like zeros.
            prev = V16{};
            continue;
        }
        V16 errors = block_errors(prev, a) | block_errors(a, b) | block_errors(b, c) | block_errors(c, d);
        if (high_bits(errors) != 0) break;
        pending = s[i + 63] >= 0xC0 || s[i + 62] >= 0xE0 || s[i + 61] >= 0xF0;
        prev = d;
        i += 64;
    }
    return validate_from(s, boundary_at_or_before(s, 0, i), n);
}

}  // namespace validations

namespace converts {

Result<Str, Utf8Error> from_utf8(Slice<const u8> bytes) {
    Result<void, Utf8Error> checked = validations::run_utf8_validation(bytes);
    if (checked.is_err()) return Err(checked.unwrap_err_unchecked());
    return Ok(from_utf8_unchecked(bytes));
}

Result<Slice<u8>, Utf8Error> from_utf8_mut(Slice<u8> bytes) {
    Result<void, Utf8Error> checked = validations::run_utf8_validation(Slice<const u8>(bytes));
    if (checked.is_err()) return Err(checked.unwrap_err_unchecked());
    return Ok(bytes);
}

}  // namespace converts

}  // namespace core::str
