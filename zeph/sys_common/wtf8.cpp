/*
 * Finds, joins, replaces and prints surrogates in WTF-8 text. Wtf8 is a borrowed view and Wtf8Buf
 * owns its bytes; the conversions and both text renderers rest on next_surrogate, since text in
 * which it finds nothing is plain UTF-8 and can be passed on without validation. Appending keeps
 * pairs joined by looking at the buffer's last three bytes. The decoding is unchecked, so it all
 * depends on the bytes being well-formed WTF-8.
 */
#include "zeph/sys_common/wtf8.hpp"

#include "core/char/escape.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/num.hpp"
#include "core/panicking.hpp"
#include "core/slice/memchr.hpp"
#include "core/str/utf8.hpp"
#include "core/try.hpp"

namespace zeph::sys_common::wtf8 {

namespace {

using core::u32;
using core::u8;
using core::usize;

constexpr u8 REPLACEMENT[3] = {0xEF, 0xBF, 0xBD};  // U+FFFD

// The first byte is always ED, whose four payload bits give 0xD000. For ED A0 80 the second byte
// adds 0x20 << 6 = 0x800 and the third adds 0, which makes 0xD800.
constexpr u32 decode_surrogate(u8 second, u8 third) {
    return 0xD000 | (static_cast<u32>(second & 0x3F) << 6) | (third & 0x3F);
}

// The trail surrogate that `bytes` start with, if any.
core::Option<u32> initial_trail_surrogate(core::Slice<const u8> bytes) {
    // After ED, a second byte of A0..AF encodes a lead surrogate and B0..BF a trail; U+DC00 is ED
    // B0 80.
    if (bytes.len() >= 3 && bytes.get_unchecked(0) == 0xED && bytes.get_unchecked(1) >= 0xB0)
        return decode_surrogate(bytes.get_unchecked(1), bytes.get_unchecked(2));
    return core::None;
}

// Each half carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
constexpr u32 join_surrogates(u32 lead, u32 trail) { return 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00); }

core::Str as_str_unchecked(const u8* p, usize len) { return core::Str(reinterpret_cast<const char*>(p), len); }

// Writes UTF-8 text with every character through the character debug
// escape; characters that stand for themselves go out in runs.
core::fmt::Result write_escaped(core::fmt::Write& out, const u8* p, const u8* end) {
    // run marks the start of text not yet written. It stays behind while p passes characters that
    // need no escape, so a whole stretch costs one write_str.
    const u8* run = p;
    while (p < end) {
        const u8* at = p;
        // next_code_point moves p past the character, which is why its start was saved in at. The
        // range must hold whole characters and no surrogates.
        core::character::EscapeDebug escape = core::character::escape_debug(core::str::next_code_point(p));
        if (escape.len() == 1) continue;
        if (at > run && out.write_str(as_str_unchecked(run, static_cast<usize>(at - run))).is_err())
            return core::fmt::Error{};
        for (core::Option<core::char_> c = escape.next(); c.is_some(); c = escape.next())
            ZEPH_TRY(out.write_char(c.unwrap_unchecked()));
        run = p;
    }
    if (end > run) return out.write_str(as_str_unchecked(run, static_cast<usize>(end - run)));
    return core::fmt::Ok;
}

// Overwrites each encoded surrogate with U+FFFD, which has the same length.
void replace_surrogates(alloc::vec::Vec<u8>& bytes) {
    // The view stays valid during the loop because the bytes are overwritten in place and the
    // vector never reallocates.
    Wtf8 text = Wtf8::from_bytes_unchecked(bytes.as_slice());
    usize from = 0;
    while (core::Option<Wtf8::Surrogate> s = text.next_surrogate(from)) {
        usize at = s.unwrap_unchecked().position;
        __builtin_memcpy(bytes.as_mut_ptr() + at, REPLACEMENT, 3);
        from = at + 3;
    }
}

}  // namespace

core::Option<Wtf8::Surrogate> Wtf8::next_surrogate(usize from) const {
    const u8* p = bytes_.data();
    const usize n = bytes_.len();
    // Every surrogate starts with ED, which is rare in text: find those.
    while (from + 3 <= n) {
        // Stopping the search at n - 2 leaves two bytes after any match, so p[at + 1] and p[at +
        // 2] are in bounds. The loop condition keeps the range non-empty: with n = 3 and from = 0
        // it searches just byte 0.
        core::Option<usize> lead = core::slice::memchr::memchr(0xED, bytes_.sub_unchecked(from, n - 2));
        if (lead.is_none()) return core::None;
        usize at = from + lead.unwrap_unchecked();
        // ED also starts the ordinary characters U+D000..U+D7FF, whose second byte is 80..9F;
        // those are skipped.
        if (p[at + 1] >= 0xA0) return Surrogate{at, decode_surrogate(p[at + 1], p[at + 2])};
        from = at + 1;
    }
    return core::None;
}

core::Option<core::Str> Wtf8::as_str() const {
    if (next_surrogate(0).is_some()) return core::None;
    return as_str_unchecked(bytes_.data(), bytes_.len());
}

alloc::borrow::Cow<core::Str> Wtf8::to_string_lossy() const {
    if (next_surrogate(0).is_none())
        return alloc::borrow::Cow<core::Str>::Borrowed(as_str_unchecked(bytes_.data(), bytes_.len()));
    // The borrowed bytes must not change, so the replacement works on a copy.
    alloc::vec::Vec<u8> copy = alloc::vec::Vec<u8>::from(bytes_);
    replace_surrogates(copy);
    return alloc::borrow::Cow<core::Str>::Owned(alloc::string::String::from_utf8_unchecked(core::move(copy)));
}

void Wtf8::slice_error_fail(Wtf8 s, usize begin, usize end, core::panic::LocationRef caller) {
    if (begin > end) core::panicking::panic("assertion failed: begin <= end", caller);
    core::panicking::panic_fmt(
        core::fmt::format_args<"index {} and/or {} in `{:?}` do not lie on character boundary">(begin, end, s), caller);
}

Wtf8Buf Wtf8Buf::from_wide(core::Slice<const core::u16> units) {
    // One byte per unit is exact for ASCII; other text makes the buffer grow.
    Wtf8Buf out = with_capacity(units.len());
    const usize n = units.len();
    for (usize i = 0; i < n; ++i) {
        u32 unit = units.get_unchecked(i);
        // A lead in the last position has no partner and is stored alone. D83D DE00 becomes one
        // four-byte character, while D800 0041 stays two code points.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
            u32 next = units.get_unchecked(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.push_code_point_unchecked(CodePoint::from_u32_unchecked(join_surrogates(unit, next)));
                // Skips the trail; the loop's own increment skips the lead.
                ++i;
                continue;
            }
        }
        // The unchecked push is enough because the look-ahead has already joined every pair.
        out.push_code_point_unchecked(CodePoint::from_u32_unchecked(unit));
    }
    return out;
}

void Wtf8Buf::push_code_point_unchecked(CodePoint code_point) {
    u32 value = code_point.to_u32();
    if (value < 0x80) {
        bytes_.push(static_cast<u8>(value));
        return;
    }
    u8 buf[4];
    usize n = core::str::encode_utf8_raw(static_cast<core::char_>(value), buf);
    bytes_.extend_from_slice(core::Slice<const u8>(buf, n));
}

core::Option<u32> Wtf8Buf::final_lead_surrogate() const {
    const usize n = bytes_.len();
    if (n < 3) return core::None;
    // ED is never a continuation byte, so finding it three bytes from the end means a code point
    // starts there, not that the tail of a longer one was hit.
    const u8* p = bytes_.as_ptr() + n - 3;
    if (p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xAF) return decode_surrogate(p[1], p[2]);
    return core::None;
}

void Wtf8Buf::push(CodePoint code_point) {
    u32 value = code_point.to_u32();
    if (value >= 0xDC00 && value <= 0xDFFF) {
        core::Option<u32> lead = final_lead_surrogate();
        if (lead.is_some()) {
            // The lead's three bytes must go before the joined character's four are appended, or
            // the lead would remain in front of it.
            bytes_.truncate(bytes_.len() - 3);
            push_code_point_unchecked(CodePoint::from_u32_unchecked(join_surrogates(lead.unwrap_unchecked(), value)));
            return;
        }
    }
    push_code_point_unchecked(code_point);
}

void Wtf8Buf::push_wtf8(Wtf8 other) {
    core::Slice<const u8> bytes = other.as_bytes();
    core::Option<u32> trail = initial_trail_surrogate(bytes);
    if (trail.is_some()) {
        core::Option<u32> lead = final_lead_surrogate();
        if (lead.is_some()) {
            bytes_.truncate(bytes_.len() - 3);
            push_code_point_unchecked(
                CodePoint::from_u32_unchecked(join_surrogates(lead.unwrap_unchecked(), trail.unwrap_unchecked())));
            // The trail is now part of the joined character, so only the bytes after it are still
            // to be appended. No further check is needed, as the text no longer ends in a lead.
            bytes = bytes.sub_unchecked(3, bytes.len());
        }
    }
    bytes_.extend_from_slice(bytes);
}

core::Result<alloc::string::String, Wtf8Buf> Wtf8Buf::into_string() {
    // On failure the buffer itself moves into the error, so the caller gets the text back and this
    // object is left moved-from either way.
    if (as_slice().next_surrogate(0).is_some()) return core::Err(core::move(*this));
    return core::Ok(alloc::string::String::from_utf8_unchecked(core::move(bytes_)));
}

alloc::string::String Wtf8Buf::into_string_lossy() {
    replace_surrogates(bytes_);
    return alloc::string::String::from_utf8_unchecked(core::move(bytes_));
}

core::fmt::Result debug_wtf8(Wtf8 s, core::fmt::Formatter& f) {
    core::fmt::Write& out = f.buf();
    ZEPH_TRY(out.write_char(U'"'));
    const u8* p = s.as_bytes().data();
    usize pos = 0;
    for (;;) {
        core::Option<Wtf8::Surrogate> surrogate = s.next_surrogate(pos);
        // Text up to the next surrogate, or to the end, is valid UTF-8, as write_escaped needs.
        // The stretch may be empty, for instance between two adjacent surrogates.
        usize end = surrogate.is_some() ? surrogate.unwrap_unchecked().position : s.len();
        ZEPH_TRY(write_escaped(out, p + pos, p + end));
        if (surrogate.is_none()) break;
        // Surrogates have exactly four hexadecimal digits.
        static constexpr char HEX[] = "0123456789abcdef";
        u32 value = surrogate.unwrap_unchecked().value;
        // Exactly eight characters with no terminator, hence the explicit length below. 0xD800
        // gives the digits d, 8, 0, 0.
        char escape[8] = {
            '\\', 'u', '{', HEX[value >> 12], HEX[(value >> 8) & 0xF], HEX[(value >> 4) & 0xF], HEX[value & 0xF], '}'};
        ZEPH_TRY(out.write_str(core::Str(escape, 8)));
        pos = end + 3;
    }
    return out.write_char(U'"');
}

core::fmt::Result display_wtf8(Wtf8 s, core::fmt::Formatter& f) {
    const u8* p = s.as_bytes().data();
    usize pos = 0;
    for (;;) {
        core::Option<Wtf8::Surrogate> surrogate = s.next_surrogate(pos);
        if (surrogate.is_none()) {
            core::Str rest = as_str_unchecked(p + pos, s.len() - pos);
            // pos is 0 only if no surrogate was found, since passing one makes it at least 3.
            // Padding needs the whole text in one piece, and here earlier pieces may already be
            // written.
            return pos == 0 ? f.pad(rest) : f.write_str(rest);
        }
        usize at = surrogate.unwrap_unchecked().position;
        ZEPH_TRY(f.write_str(as_str_unchecked(p + pos, at - pos)));
        ZEPH_TRY(f.write_str(as_str_unchecked(REPLACEMENT, 3)));
        pos = at + 3;
    }
}

core::fmt::Result debug_code_point(CodePoint c, core::fmt::Formatter& f) {
    // Four is a minimum width: 0x41 prints as U+0041 and 0x1F600 as U+1F600.
    return core::fmt::write<"U+{:04X}">(f, c.to_u32());
}

}  // namespace zeph::sys_common::wtf8
