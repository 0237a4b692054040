#include "zeph/sys/unix/os_str.hpp"

#include "alloc/string/utf.hpp"
#include "core/str/lossy.hpp"
#include "core/str/utf8.hpp"
#include "core/try.hpp"

namespace zeph::sys::unix_::os_str {

core::Option<core::Str> Slice::to_str() const { return core::str::from_utf8(inner_).ok(); }

alloc::borrow::Cow<core::Str> Slice::to_string_lossy() const { return alloc::string::from_utf8_lossy(inner_); }

core::Result<alloc::string::String, Buf> Buf::into_string() {
    core::Result<alloc::string::String, alloc::string::FromUtf8Error> text = alloc::string::from_utf8(into_inner());
    if (text.is_ok()) return core::Ok(core::move(text).unwrap_unchecked());
    return core::Err(Buf(text.unwrap_err_unchecked().into_bytes()));
}

// Only the last chunk can be free of ill-formed bytes, and only it is
// padded: the replaced text is written piece by piece, never assembled, so
// displaying allocates nothing.
core::fmt::Result display_slice(Slice s, core::fmt::Formatter& f) {
    if (s.is_empty()) return f.pad("");
    core::str::lossy::Utf8Chunks chunks(s.as_inner());
    while (core::Option<core::str::lossy::Utf8Chunk> next = chunks.next()) {
        const core::str::lossy::Utf8Chunk& chunk = next.unwrap_unchecked();
        if (chunk.invalid().is_empty()) return f.pad(chunk.valid());
        ZEPH_TRY(f.write_str(chunk.valid()));
        ZEPH_TRY(f.write_char(U'\uFFFD'));
    }
    return core::fmt::Ok;
}

core::fmt::Result debug_slice(Slice s, core::fmt::Formatter& f) {
    return core::str::lossy::debug_lossy(s.as_inner(), f);
}

}  // namespace zeph::sys::unix_::os_str
