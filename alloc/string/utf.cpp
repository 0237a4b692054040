/*
 * Turns bytes or UTF-16 units into text, strictly or lossily. The strict forms return an error
 * when the input is malformed; the lossy ones write U+FFFD for each fault the decoder reports and
 * carry on. from_utf8 keeps the caller's buffer, from_utf8_lossy copies only when something needs
 * replacing, and the UTF-16 forms build a new String.
 */
#include "alloc/string/utf.hpp"

#include "core/str/lossy.hpp"
#include "core/str/utf16.hpp"

namespace alloc::string {

namespace {

constexpr core::Str REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

core::Result<String, FromUtf8Error> from_utf8(vec::Vec<core::u8>&& bytes) {
    core::Result<void, core::str::Utf8Error> checked = core::str::validations::run_utf8_validation(bytes.as_slice());
    // The buffer moves into the error, so rejected bytes are not lost.
    if (checked.is_err()) return core::Err(FromUtf8Error(core::move(bytes), checked.unwrap_err_unchecked()));
    return core::Ok(String::from_utf8_unchecked(core::move(bytes)));
}

borrow::Cow<core::Str> from_utf8_lossy(core::Slice<const core::u8> bytes) {
    core::str::lossy::Utf8Chunks chunks(bytes);
    core::Option<core::str::lossy::Utf8Chunk> first = chunks.next();
    if (first.is_none()) return borrow::Cow<core::Str>::Borrowed("");
    // No invalid part in the first chunk means the whole input is valid, so the result views
    // `bytes`, which must outlive it.
    if (first.unwrap_unchecked().invalid().is_empty())
        return borrow::Cow<core::Str>::Borrowed(first.unwrap_unchecked().valid());

    // Only a starting capacity: the bytes 61 FF become 61 EF BF BD, four bytes from two.
    String out = String::with_capacity(bytes.len());
    out.push_str(first.unwrap_unchecked().valid());
    out.push_str(REPLACEMENT);
    while (core::Option<core::str::lossy::Utf8Chunk> chunk = chunks.next()) {
        out.push_str(chunk.unwrap_unchecked().valid());
        if (!chunk.unwrap_unchecked().invalid().is_empty()) out.push_str(REPLACEMENT);
    }
    return borrow::Cow<core::Str>::Owned(core::move(out));
}

core::Result<String, FromUtf16Error> from_utf16(core::Slice<const core::u16> units) {
    String out = String::with_capacity(units.len());
    core::character::DecodeUtf16 decoder(units);
    while (auto item = decoder.next()) {
        // The text decoded so far is dropped with `out`.
        if (item.unwrap_unchecked().is_err()) return core::Err(FromUtf16Error{});
        out.push(item.unwrap_unchecked().unwrap_unchecked());
    }
    return core::Ok(core::move(out));
}

String from_utf16_lossy(core::Slice<const core::u16> units) {
    String out = String::with_capacity(units.len());
    core::character::DecodeUtf16 decoder(units);
    while (auto item = decoder.next()) {
        if (item.unwrap_unchecked().is_err())
            out.push_str(REPLACEMENT);
        else
            out.push(item.unwrap_unchecked().unwrap_unchecked());
    }
    return out;
}

core::fmt::Result display_from_utf16_error(core::fmt::Formatter& f) {
    return f.pad("invalid utf-16: lone surrogate found");
}

}  // namespace alloc::string
