/*
 * Turns a failed string slice into a panic that explains the failure. The text is first shortened
 * for display, then the causes are tested in order: out of bounds, reversed, inside a character.
 * The last case has no test of its own and relies on the earlier ones having panicked.
 */
#include "core/str/slice_error.hpp"

#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"
#include "core/str/utf8.hpp"

namespace {

using core::usize;

// A byte range in its Debug form, "start..end".
struct ByteRange {
    usize start;
    usize end;
};

}  // namespace

template <> struct core::fmt::Debug<ByteRange> {
    static Result fmt(ByteRange range, Formatter& f) { return core::fmt::write<"{}..{}">(f, range.start, range.end); }
};

namespace core::str {

namespace {

constexpr usize MAX_DISPLAY_LENGTH = 256;

}  // namespace

void slice_error_fail(Str s, usize begin, usize end, panic::LocationRef location) {
    // Long strings are shown up to a character boundary at or below 256 bytes.
    Str shown = s;
    Str ellipsis = "";
    if (s.len() > MAX_DISPLAY_LENGTH) {
        // Offset 0 counts as a boundary, so the loop below ends; in valid UTF-8 it steps back at
        // most three bytes.
        usize cut = MAX_DISPLAY_LENGTH;
        while (!s.is_char_boundary(cut)) --cut;
        shown = s.prefix_unchecked(cut);
        ellipsis = "[...]";
    }

    // When both offsets are too large, begin is the one reported.
    if (begin > s.len() || end > s.len()) {
        usize oob_index = begin > s.len() ? begin : end;
        panicking::panic_fmt(fmt::format_args<"byte index {} is out of bounds of `{}`{}">(oob_index, shown, ellipsis),
                             location);
    }

    if (begin > end) {
        panicking::panic_fmt(
            fmt::format_args<"begin <= end ({} <= {}) when slicing `{}`{}">(begin, end, shown, ellipsis), location);
    }

    // If begin is on a boundary, end must be the bad offset. For "héllo" sliced 0..2, index is 2,
    // char_start moves back to 1, and the range shown is 1..3.
    usize index = s.is_char_boundary(begin) ? end : begin;
    usize char_start = index;
    while (!s.is_char_boundary(char_start)) --char_start;
    const u8* p = s.bytes() + char_start;
    char_ c = next_code_point(p);
    ByteRange range{char_start, char_start + len_utf8(c)};
    panicking::panic_fmt(
        fmt::format_args<"byte index {} is not a char boundary; it is inside {:?} (bytes {:?}) of `{}`{}">(
            index, c, range, shown, ellipsis),
        location);
}

}  // namespace core::str

namespace core::str::traits {

void str_index_overflow_fail(panic::LocationRef location) {
    panicking::panic("attempted to index str up to maximum usize", location);
}

}  // namespace core::str::traits
