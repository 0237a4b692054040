/*
 * Builds nul-terminated strings from slices, vectors and raw pointers, turns them back into text,
 * and renders the errors of those conversions. The checked constructors search with memchr and
 * move the bytes into the error on failure. On success each path boxes a vector whose last byte is
 * the nul, and the unchecked helpers leave it to their caller that no other nul is present.
 */
#include "alloc/ffi/c_str.hpp"

#include "alloc/string/utf.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/num.hpp"
#include "core/option/option.hpp"
#include "core/slice/memchr.hpp"

namespace alloc::ffi::c_str {

namespace {

using core::u8;
using core::usize;

}  // namespace

// The box must hold at least one byte, because into_bytes subtracts one from its length.
CString::CString() : inner_(boxed::Box<u8[]>::from(core::Slice<const u8>(reinterpret_cast<const u8*>(""), 1))) {}

// The copy goes straight into a buffer of length + 1, which then holds the
// nul without any further check or growth.
core::Result<CString, NulError> CString::new_(core::Slice<const u8> bytes) {
    const usize n = bytes.len();
    usize capacity;
    if (ZEPH_UNLIKELY(__builtin_add_overflow(n, usize{1}, &capacity)))
        core::option::unwrap_failed(std::source_location::current());
    vec::Vec<u8> v = vec::Vec<u8>::with_capacity(capacity);
    // An empty slice may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (n != 0) __builtin_memcpy(v.as_mut_ptr(), bytes.data(), n);
    core::Option<usize> nul = core::slice::memchr::memchr(0, bytes);
    if (ZEPH_UNLIKELY(nul.is_some())) {
        // The raw memcpy left the vector's length at 0; without this the error would hand back no
        // bytes.
        v.set_len(n);
        return core::Err(NulError(nul.unwrap_unchecked(), core::move(v)));
    }
    v.as_mut_ptr()[n] = 0;
    v.set_len(capacity);
    return core::Ok(CString(boxed::Box<u8[]>::from(core::move(v))));
}

core::Result<CString, NulError> CString::new_(vec::Vec<u8>&& bytes) {
    core::Option<usize> nul = core::slice::memchr::memchr(0, bytes.as_slice());
    if (nul.is_some()) return core::Err(NulError(nul.unwrap_unchecked(), core::move(bytes)));
    return core::Ok(_from_vec_unchecked(core::move(bytes)));
}

core::Result<CString, FromVecWithNulError> CString::from_vec_with_nul(vec::Vec<u8>&& bytes) {
    core::Option<usize> nul = core::slice::memchr::memchr(0, bytes.as_slice());
    if (nul.is_none())
        return core::Err(FromVecWithNulError(FromBytesWithNulErrorKind::NotNulTerminated(), core::move(bytes)));
    usize position = nul.unwrap_unchecked();
    // The first nul must also be the last byte. For {97, 98, 0}, position 2 + 1 equals length 3
    // and passes; for {97, 0, 98, 0}, 1 + 1 is not 4, so the error is InteriorNul(1). An empty
    // vector has already failed as NotNulTerminated.
    if (position + 1 != bytes.len())
        return core::Err(FromVecWithNulError(FromBytesWithNulErrorKind::InteriorNul(position), core::move(bytes)));
    return core::Ok(from_vec_with_nul_unchecked(core::move(bytes)));
}

CString CString::_from_vec_unchecked(vec::Vec<u8>&& bytes) {
    // Exactly one more byte when full, so that boxing has nothing to shrink.
    bytes.reserve_exact(1);
    bytes.push(0);
    return CString(boxed::Box<u8[]>::from(core::move(bytes)));
}

CString CString::from_raw(char* ptr) {
    // strlen leaves out the nul, so one is added; ptr must be non-null and terminated.
    usize len = __builtin_strlen(ptr) + 1;
    return CString(boxed::Box<u8[]>::from(vec::Vec<u8>::from_raw_parts(reinterpret_cast<u8*>(ptr), len, len)));
}

core::Result<string::String, IntoStringError> CString::into_string() {
    // into_bytes has already dropped the nul from the length, so only the content is validated and
    // ends up in the String.
    core::Result<string::String, string::FromUtf8Error> text = string::from_utf8(into_bytes());
    if (text.is_ok()) return core::Ok(core::move(text).unwrap_unchecked());
    string::FromUtf8Error& e = text.unwrap_err_unchecked();
    // The vector kept the nul's byte as capacity: putting it back does not
    // reallocate.
    return core::Err(IntoStringError(_from_vec_unchecked(e.into_bytes()), e.utf8_error()));
}

// `s` must not view `target`, whose buffer is emptied and possibly reallocated before the copy.
void clone_into(CStr s, CString& target) {
    core::Slice<const u8> source = s.to_bytes_with_nul();
    vec::Vec<u8> v = target.into_bytes_with_nul();
    // Clearing first makes the reservation count from length 0, so a large enough buffer is not
    // reallocated here.
    v.clear();
    v.reserve_exact(source.len());
    v.extend_from_slice(source);
    target = CString::from_vec_with_nul_unchecked(core::move(v));
}

borrow::Cow<core::Str> to_string_lossy(CStr s) { return string::from_utf8_lossy(s.to_bytes()); }

core::fmt::Result display_nul_error(const NulError& e, core::fmt::Formatter& f) {
    return core::ffi::c_str::internal::pad_with_number(
        f, "nul byte found in provided data at position: ", e.nul_position());
}

core::fmt::Result debug_nul_error(const NulError& e, core::fmt::Formatter& f) {
    return f.debug_tuple_field2_finish("NulError", e.nul_position(), e.as_bytes());
}

core::fmt::Result display_from_vec_with_nul_error(const FromVecWithNulError& e, core::fmt::Formatter& f) {
    FromBytesWithNulErrorKind kind = e.error_kind();
    // Only the interior kind carries a position to print.
    if (kind.is_interior_nul())
        return core::ffi::c_str::internal::pad_with_number(f, "data provided contains an interior nul byte at pos ",
                                                           kind.position());
    return f.pad("data provided is not nul terminated");
}

core::fmt::Result debug_from_vec_with_nul_error(const FromVecWithNulError& e, core::fmt::Formatter& f) {
    return f.debug_struct_field2_finish("FromVecWithNulError", "error_kind", e.error_kind(), "bytes", e.as_bytes());
}

core::fmt::Result debug_into_string_error(const IntoStringError& e, core::fmt::Formatter& f) {
    core::str::Utf8Error error = e.utf8_error();
    return f.debug_struct_field2_finish("IntoStringError", "inner", e.inner(), "error", error);
}

}  // namespace alloc::ffi::c_str
