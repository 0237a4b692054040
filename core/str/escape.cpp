/*
 * Picks the escape for a character of a string and writes the Display and Debug output of the
 * string escape adapters. Display first writes what is left of an escape already begun, then
 * decodes the remaining text, gathering neighbouring characters that stand for themselves into a
 * single write. Debug instead hands the same front and rest to the formatter as struct fields,
 * without escaping ahead.
 */
#include "core/str/escape.hpp"

#include "core/fmt/builtins.hpp"
#include "core/str/utf8.hpp"

namespace core::str::iter {

character::EscapeDefault str_escape_char(StrEscapeKind kind, char_ c, bool first) {
    switch (kind) {
        case StrEscapeKind::Debug: {
            // Later characters keep their combining marks: a grapheme
            // extender is escaped only at the very start.
            constexpr character::EscapeDebugExtArgs LATER{false, true, true};
            return character::EscapeDefault(character::escape_debug_state(c, first ? character::ESCAPE_ALL : LATER));
        }
        case StrEscapeKind::Default: return character::escape_default(c);
        case StrEscapeKind::Unicode: break;
    }
    return character::EscapeDefault(character::EscapeDefaultState::unicode(c));
}

fmt::Result display_str_escape(StrEscapeKind kind, const character::EscapeDefault& front, Str rest, bool first,
                               fmt::Formatter& f) {
    if (front.len() != 0 && character::display_escape_default(front, f).is_err()) return fmt::Error{};
    const u8* start = rest.bytes();
    const u8* p = start;
    const u8* end = p + rest.len();
    const u8* run = p;  // characters from here on are their own escape
    while (p < end) {
        const u8* at = p;
        character::EscapeDefault escape = str_escape_char(kind, next_code_point(p), first);
        first = false;
        // This character is its own escape, so it joins the pending run. For ab, newline, cd under
        // Debug the writes are ab, the newline's escape, then cd.
        if (escape.state().kind() == character::EscapeDefaultState::Kind::Char) continue;
        // The run must go out before the escape to keep text order; it is empty when two escapes
        // are adjacent.
        if (at > run && f.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(at - run))).is_err())
            return fmt::Error{};
        if (character::display_escape_default(escape, f).is_err()) return fmt::Error{};
        run = p;
    }
    if (p > run) return f.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(p - run)));
    return fmt::Ok;
}

fmt::Result debug_str_escape(StrEscapeKind kind, const character::EscapeDefault& front, Str rest, fmt::Formatter& f) {
    Str name = kind == StrEscapeKind::Debug     ? Str("EscapeDebug")
               : kind == StrEscapeKind::Default ? Str("EscapeDefault")
                                                : Str("EscapeUnicode");
    return f.debug_struct_field2_finish(name, "front", front, "rest", rest);
}

}  // namespace core::str::iter
