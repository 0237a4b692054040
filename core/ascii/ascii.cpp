/*
 * Writes escaped bytes to a formatter, in full for Display and as an opaque struct for Debug.
 * Display takes its input by const reference, so printing consumes nothing from the iterator.
 */
#include "core/ascii/ascii.hpp"

#include "core/fmt/builtins.hpp"

namespace core::ascii {

namespace {

fmt::Result write_bytes(Slice<const u8> bytes, fmt::Formatter& f) {
    // Callers pass only ASCII, so the bytes are valid UTF-8.
    return f.write_str(Str(reinterpret_cast<const char*>(bytes.data()), bytes.len()));
}

}  // namespace

fmt::Result display_escape_default(const EscapeDefault& e, fmt::Formatter& f) { return write_bytes(e.as_bytes(), f); }

fmt::Result debug_escape_default(const EscapeDefault&, fmt::Formatter& f) {
    return f.debug_struct("EscapeDefault").finish_non_exhaustive();
}

}  // namespace core::ascii

namespace core::slice::ascii {

using core::ascii::write_bytes;

// Bytes that escape to themselves are written in runs, one write per run.
fmt::Result display_escape_ascii(const EscapeAscii& e, fmt::Formatter& f) {
    // After one next() on a tab, only the t remains here.
    if (e.front().len() != 0 && core::ascii::display_escape_default(e.front(), f).is_err()) return fmt::Error{};
    Slice<const u8> bytes = e.rest();
    usize run = 0;
    for (usize i = 0; i < bytes.len(); ++i) {
        u8 b = bytes.get_unchecked(i);
        // Must match the bytes escape_default returns unchanged, or some would go out unescaped.
        if (b >= 0x20 && b <= 0x7E && b != '\\' && b != '\'' && b != '"') continue;
        // For a, b, line feed, c: i = 2 writes ab, then \n; run becomes 3 and c follows the loop.
        if (i > run && write_bytes(bytes.sub_unchecked(run, i), f).is_err()) return fmt::Error{};
        if (write_bytes(core::ascii::escape_default(b).as_bytes(), f).is_err()) return fmt::Error{};
        run = i + 1;
    }
    if (bytes.len() > run) return write_bytes(bytes.sub_unchecked(run, bytes.len()), f);
    return fmt::Ok;
}

fmt::Result debug_escape_ascii(const EscapeAscii&, fmt::Formatter& f) {
    return f.debug_struct("EscapeAscii").finish_non_exhaustive();
}

}  // namespace core::slice::ascii
