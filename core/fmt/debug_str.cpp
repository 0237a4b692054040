// The Debug forms of strings and characters (declared in core/fmt/builtins.hpp).

#include "core/char/escape.hpp"
#include "core/fmt/builtins.hpp"
#include "core/str/internal/simd.hpp"
#include "core/str/utf8.hpp"
#include "core/unicode/printable.hpp"

namespace core::fmt {

namespace {

constexpr u64 ONES = 0x0101010101010101;
constexpr u64 HIGHS = 0x8080808080808080;

// Whether one of the eight bytes of w is zero.
constexpr u64 has_zero(u64 w) { return (w - ONES) & ~w & HIGHS; }

// Whether one of the eight bytes of w might need attention in string Debug:
// a control byte, DEL, a byte of a multi-byte character, a double quote or a
// backslash. Exact as a yes/no answer, which is all the caller asks.
constexpr bool needs_attention(u64 w) {
    u64 below_space = (w - 0x20 * ONES) & ~w & HIGHS;
    u64 del_or_high = ((w + ONES) | w) & HIGHS;
    return (below_space | del_or_high | has_zero(w ^ ('"' * ONES)) | has_zero(w ^ ('\\' * ONES))) != 0;
}

// Bit k is set when byte k of p[0..16] might need attention, as above.
ZEPH_ALWAYS_INLINE u32 attention_mask(const u8* p) {
    using str::internal::splat;
    using str::internal::V16;
    using U16 = unsigned char __attribute__((vector_size(16)));
    V16 v = str::internal::load_unaligned(p);
    // Adding 0x60 (wrapping, so unsigned) maps 0x20..0x7E to the lowest
    // signed bytes, -128..-34.
    V16 shifted = reinterpret_cast<V16>(reinterpret_cast<U16>(v) + reinterpret_cast<U16>(splat(0x60)));
    V16 outside = shifted > splat(0xDE);
    return str::internal::high_bits(outside | (v == splat('"')) | (v == splat('\\')));
}

// Writes the characters of an escape one by one.
Result write_escape(Write& out, character::EscapeDefaultState state) {
    character::EscapeDefault escape(state);
    for (Option<char_> c = escape.next(); c.is_some(); c = escape.next())
        if (out.write_char(c.unwrap_unchecked()).is_err()) return Error{};
    return Ok;
}

}  // namespace

Result debug_str(Str text, Formatter& f) {
    // The string escape: grapheme extenders and double quotes escaped,
    // single quotes not.
    constexpr character::EscapeDebugExtArgs ARGS{true, false, true};

    Write& out = f.buf();
    if (out.write_char(U'"').is_err()) return Error{};

    const u8* p = text.bytes();
    const u8* end = p + text.len();
    const u8* run = p;  // the start of the characters not yet written, all unescaped
    while (p < end) {
        // Skip to the next byte that needs a look: 16 bytes at a time, the
        // last 16 of the text once fewer remain, 8 at a time in short text.
        usize left = static_cast<usize>(end - p);
        if (left >= 16) {
            u32 mask = attention_mask(p);
            if (mask == 0) {
                p += 16;
                continue;
            }
            p += __builtin_ctz(mask);
        } else if (text.len() >= 16) {
            u32 mask = attention_mask(end - 16) >> (16 - left);
            if (mask == 0) {
                p = end;
                break;
            }
            p += __builtin_ctz(mask);
        } else if (left >= 8) {
            u64 word;
            __builtin_memcpy(&word, p, 8);
            if (!needs_attention(word)) {
                p += 8;
                continue;
            }
        }
        const u8* next = p;
        char_ c = str::next_code_point(next);
        if (*p < 0x80) {
            if (*p >= 0x20 && *p != 0x7F && *p != '"' && *p != '\\') {
                p = next;
                continue;
            }
        } else if (!character::is_grapheme_extended(c) && unicode::printable::is_printable(c)) {
            p = next;
            continue;
        }
        // Beyond ASCII only the \u{...} form is left.
        character::EscapeDefaultState state =
            *p < 0x80 ? character::escape_debug_state(c, ARGS) : character::EscapeDefaultState::unicode(c);
        if (p > run && out.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(p - run))).is_err())
            return Error{};
        if (write_escape(out, state).is_err()) return Error{};
        p = run = next;
    }
    if (p > run && out.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(p - run))).is_err())
        return Error{};
    return out.write_char(U'"');
}

Result debug_char(char_ c, Formatter& f) {
    // The character escape: grapheme extenders and single quotes escaped,
    // double quotes not.
    constexpr character::EscapeDebugExtArgs ARGS{true, true, false};

    // A quote, at most 10 characters of escape (\u{10ffff}) or one of up to
    // four bytes, and a quote.
    char buf[12];
    usize len = 0;
    buf[len++] = '\'';
    character::EscapeDebug escape = character::escape_debug_ext(c, ARGS);
    for (Option<char_> e = escape.next(); e.is_some(); e = escape.next())
        len += encode_utf8_raw(e.unwrap_unchecked(), buf + len);
    buf[len++] = '\'';
    return f.buf().write_str(Str(buf, len));
}

}  // namespace core::fmt
