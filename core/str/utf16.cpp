/*
 * Writes a UTF-16 decoding error as text, so a lone 0xD800 ends the message with d800.
 */
#include "core/str/utf16.hpp"

#include "core/fmt/format_string.hpp"

namespace core::character::decode {

fmt::Result display_decode_utf16_error(DecodeUtf16Error error, fmt::Formatter& f) {
    return fmt::write<"unpaired surrogate found: {:x}">(f, error.unpaired_surrogate());
}

}  // namespace core::character::decode
