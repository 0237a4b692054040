#include "core/str/lossy.hpp"

#include "core/char/escape.hpp"
#include "core/fmt/formatter.hpp"
#include "core/str/utf8.hpp"

namespace core::str::lossy {

// A chunk ends where validation fails: its invalid part is the lead byte and
// the continuation bytes accepted before the failing check, which is exactly
// the error's length (or the rest of the input when the input ends inside
// the sequence). So the validator's fast ASCII path serves chunking too.
Option<Utf8Chunk> Utf8Chunks::next() {
    if (source_.is_empty()) return None;

    const u8* s = source_.data();
    const usize n = source_.len();
    usize valid_up_to = n, invalid_end = n;
    Result<void, Utf8Error> checked = validations::run_utf8_validation(source_);
    if (checked.is_err()) {
        const Utf8Error& e = checked.unwrap_err_unchecked();
        valid_up_to = e.valid_up_to();
        invalid_end = e.error_len().is_some() ? valid_up_to + e.error_len().unwrap_unchecked() : n;
    }

    Str valid(reinterpret_cast<const char*>(s), valid_up_to);
    Slice<const u8> invalid(s + valid_up_to, invalid_end - valid_up_to);
    source_ = Slice<const u8>(s + invalid_end, n - invalid_end);
    return Utf8Chunk(valid, invalid);
}

// Unescaped characters are written in runs, one write_str per run.
fmt::Result debug_lossy(Slice<const u8> bytes, fmt::Formatter& f) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    fmt::Write& out = f.buf();
    if (out.write_char(U'"').is_err()) return fmt::Error{};
    Utf8Chunks chunks(bytes);
    while (Option<Utf8Chunk> chunk = chunks.next()) {
        Str valid = chunk.unwrap_unchecked().valid();
        const u8* p = valid.bytes();
        const u8* end = p + valid.len();
        const u8* run = p;
        while (p < end) {
            const u8* at = p;
            character::EscapeDebug escape = character::escape_debug_ext(next_code_point(p), character::ESCAPE_ALL);
            if (escape.len() == 1) continue;
            if (at > run &&
                out.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(at - run))).is_err())
                return fmt::Error{};
            for (Option<char_> e = escape.next(); e.is_some(); e = escape.next())
                if (out.write_char(e.unwrap_unchecked()).is_err()) return fmt::Error{};
            run = p;
        }
        if (end > run && out.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(end - run))).is_err())
            return fmt::Error{};
        for (u8 b : chunk.unwrap_unchecked().invalid()) {
            char hex[4] = {'\\', 'x', HEX[b >> 4], HEX[b & 0xF]};
            if (out.write_str(Str(hex, 4)).is_err()) return fmt::Error{};
        }
    }
    return out.write_char(U'"');
}

}  // namespace core::str::lossy
