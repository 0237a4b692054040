#include "core/num/convert.hpp"

#include "core/panicking.hpp"
#include "core/str/utf8.hpp"

namespace core::character::convert {

Result<char_, ParseCharError> char_from_str(Str text) {
    if (text.is_empty()) return Err(ParseCharError(CharErrorKind::EmptyString));
    // The text is valid UTF-8, so its first byte gives the first character's
    // length; any byte beyond it is a further character.
    const u8* p = text.bytes();
    const char_ c = str::next_code_point(p);
    if (p != text.bytes() + text.len()) return Err(ParseCharError(CharErrorKind::TooManyChars));
    return Ok(c);
}

}  // namespace core::character::convert

namespace core::character {

void to_digit_panic(panic::LocationRef caller) { panicking::panic("to_digit: radix is too high (maximum 36)", caller); }

}  // namespace core::character
