/*
 * Implements the checked constructors, the ordering and the text rendering of borrowed C strings
 * and their errors. Both constructors look for the first nul, then wrap the caller's own memory
 * without copying it, so those bytes must outlive the result. The renderers either write straight
 * to the formatter's sink or hand it a finished text to pad.
 */
#include "core/ffi/c_str.hpp"

#include "core/ascii/ascii.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/num.hpp"
#include "core/slice/memchr.hpp"
#include "core/try.hpp"

namespace core::ffi::c_str {

Result<CStr, FromBytesWithNulError> CStr::from_bytes_with_nul(Slice<const u8> bytes) {
    Option<usize> nul = slice::memchr::memchr(0, bytes);
    if (nul.is_none()) return Err(FromBytesWithNulError(FromBytesWithNulErrorKind::NotNulTerminated()));
    usize position = nul.unwrap_unchecked();
    // The search gives the first nul, so finding it at the last index also proves there is none
    // inside. For "a\0b\0" the length is 4 and the position 1, and 2 != 4 yields InteriorNul(1).
    if (position + 1 != bytes.len())
        return Err(FromBytesWithNulError(FromBytesWithNulErrorKind::InteriorNul(position)));
    return Ok(from_bytes_with_nul_unchecked(bytes));
}

Result<CStr, FromBytesUntilNulError> CStr::from_bytes_until_nul(Slice<const u8> bytes) {
    Option<usize> nul = slice::memchr::memchr(0, bytes);
    if (nul.is_none()) return Err(FromBytesUntilNulError());
    // The + 1 keeps the nul in the view, so its length is at least 1; bytes after it are ignored.
    return Ok(from_bytes_with_nul_unchecked(bytes.sub_unchecked(0, nul.unwrap_unchecked() + 1)));
}

int CStr::compare(CStr a, CStr b) {
    usize common = a.len_ < b.len_ ? a.len_ : b.len_;
    // The shorter one's nul takes part: it is below every content byte, so
    // a proper prefix sorts first without a separate length test.
    return __builtin_memcmp(a.ptr_, b.ptr_, common);
}

// One write_char per character of each byte's escape.
fmt::Result debug_c_str(CStr s, fmt::Formatter& f) {
    // Going to the sink directly bypasses f.pad, so width and fill do not apply.
    fmt::Write& out = f.buf();
    ZEPH_TRY(out.write_char(U'"'));
    for (u8 byte : s.to_bytes()) {
        for (u8 c : ascii::escape_default(byte)) ZEPH_TRY(out.write_char(c));
    }
    return out.write_char(U'"');
}

namespace internal {

fmt::Result pad_with_number(fmt::Formatter& f, Str text, usize number) {
    // The longest text is under 64 bytes and a usize has at most 20 digits.
    char buf[96];
    // Longer text is cut, which bounds the total at 64 + 20 = 84 bytes.
    usize len = text.len() < 64 ? text.len() : 64;
    __builtin_memcpy(buf, text.data(), len);
    char digits[20];
    usize n = 0;
    // Digits come out lowest first (305 as 5, 0, 3) and are copied back reversed; testing
    // afterwards makes 0 print as "0".
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n > 0) buf[len++] = digits[--n];
    return f.pad(Str(buf, len));
}

}  // namespace internal

fmt::Result display_from_bytes_with_nul_error(FromBytesWithNulError e, fmt::Formatter& f) {
    // The literal repeats description()'s wording, so the two must change together.
    if (e.kind().is_interior_nul())
        return internal::pad_with_number(f, "data provided contains an interior nul byte at byte pos ",
                                         e.kind().position());
    return f.pad(e.description());
}

fmt::Result debug_from_bytes_with_nul_error_kind(FromBytesWithNulErrorKind kind, fmt::Formatter& f) {
    if (kind.is_interior_nul()) return f.debug_tuple_field1_finish("InteriorNul", kind.position());
    return f.write_str("NotNulTerminated");
}

}  // namespace core::ffi::c_str
