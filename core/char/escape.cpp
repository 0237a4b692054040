#include "core/char/escape.hpp"

#include "core/fmt/builtins.hpp"
#include "core/fmt/num.hpp"

namespace core::character {

namespace {

// The remaining characters of an escape, UTF-8 encoded, in one write: an
// escape has at most ten characters, all ASCII but a Char state's.
template <class Escape> fmt::Result write_remaining(Escape escape, fmt::Formatter& f) {
    char buf[16];
    usize len = 0;
    // The escape came in by value, so next() advances only this copy and the caller's iterator
    // keeps its position. For U'é' with two characters already taken, this collects {e9} and len
    // ends at 4; a finished escape leaves len at 0.
    for (Option<char_> c = escape.next(); c.is_some(); c = escape.next())
        len += fmt::encode_utf8_raw(c.unwrap_unchecked(), buf + len);
    return f.write_str(Str(buf, len));
}

}  // namespace

fmt::Result display_escape_unicode(const EscapeUnicode& e, fmt::Formatter& f) { return write_remaining(e, f); }

fmt::Result display_escape_default(const EscapeDefault& e, fmt::Formatter& f) { return write_remaining(e, f); }

fmt::Result debug_escape_unicode_state(EscapeUnicodeState state, fmt::Formatter& f) {
    switch (state) {
        case EscapeUnicodeState::Done: return f.write_str("Done");
        case EscapeUnicodeState::RightBrace: return f.write_str("RightBrace");
        case EscapeUnicodeState::Value: return f.write_str("Value");
        case EscapeUnicodeState::LeftBrace: return f.write_str("LeftBrace");
        case EscapeUnicodeState::Type: return f.write_str("Type");
        case EscapeUnicodeState::Backslash: return f.write_str("Backslash");
    }
    // Reached only when the state holds a value outside the enumerators; nothing is written then.
    return fmt::Ok;
}

fmt::Result debug_escape_unicode(const EscapeUnicode& e, fmt::Formatter& f) {
    return f.debug_struct_field3_finish("EscapeUnicode", "c", e.c(), "state", e.state(), "hex_digit_idx",
                                        e.hex_digit_idx());
}

fmt::Result debug_escape_default_state(const EscapeDefaultState& state, fmt::Formatter& f) {
    switch (state.kind()) {
        case EscapeDefaultState::Kind::Done: return f.write_str("Done");
        case EscapeDefaultState::Kind::Char: return f.debug_tuple_field1_finish("Char", state.ch());
        // The stored character is the one after the backslash, so an escaped newline shows 'n';
        // after one next() the same escape prints as Char('n').
        case EscapeDefaultState::Kind::Backslash: return f.debug_tuple_field1_finish("Backslash", state.ch());
        case EscapeDefaultState::Kind::Unicode: return f.debug_tuple_field1_finish("Unicode", state.unicode_escape());
    }
    return fmt::Ok;
}

fmt::Result debug_escape_default(const EscapeDefault& e, fmt::Formatter& f) {
    return f.debug_struct_field1_finish("EscapeDefault", "state", e.state());
}

fmt::Result debug_escape_debug(const EscapeDebug& e, fmt::Formatter& f) {
    return f.debug_tuple_field1_finish("EscapeDebug", e.inner());
}

}  // namespace core::character
