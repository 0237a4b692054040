// alloc::ffi::c_str::CString: an owned C string, for handing paths, names
// and arguments to the C library and the kernel.
//
//     core::Result<CString, NulError> c = CString::new_("/tmp/x");
//     if (c.is_err()) ...                      // an interior nul: never truncated
//     ::unlink(c.unwrap_unchecked().as_ptr());
//
//     char* raw = CString::new_(text).unwrap().into_raw();   // to C code ...
//     CString back = CString::from_raw(raw);                 // ... and back
//
// A CString is a boxed byte array: the content, then exactly one nul, with
// no other nul and no spare capacity (two words). CString::new_ copies into
// a buffer of length + 1 allocated once, so appending the nul never
// reallocates; the overloads taking a Vec use its buffer. Conversions to and
// from String and Vec move the buffer. The view is core::ffi::CStr
// (core/ffi/c_str.hpp); a CString converts to one implicitly.
//
// Errors give the caller's bytes back intact:
//   NulError             CString::new_: the position of the first nul and
//                        the bytes (without a nul appended)
//   FromVecWithNulError  from_vec_with_nul: InteriorNul(position) or
//                        NotNulTerminated, and the vector
//   IntoStringError      into_string: the CString itself and the Utf8Error
// Their Display forms are written through Formatter::pad as one piece.
//
// The operations on a CStr that allocate are free functions here:
// to_owned, clone_into, to_string_lossy, and BoxCStr::from for the boxed
// view.
//
// Traps:
// - Move-only; copy with clone(). A moved-from CString (or one whose bytes
//   were taken by an into_ operation) holds no bytes and may only be
//   assigned or destroyed.
// - from_raw takes only a pointer from into_raw; C code may shorten the
//   text by writing a nul, never lengthen it (the length is found again
//   with strlen).
#pragma once

#include "alloc/borrow/cow.hpp"
#include "alloc/boxed.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/ffi/c_str.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "core/str/utf8.hpp"

namespace alloc::ffi::c_str {

using core::ffi::c_str::CStr;
// The same kind as the view's error: InteriorNul(position) or NotNulTerminated.
using FromBytesWithNulErrorKind = core::ffi::c_str::FromBytesWithNulErrorKind;

// CString::new_ found a nul at nul_position(). Display:
// "nul byte found in provided data at position: {position}".
class NulError {
public:
    NulError(core::usize position, vec::Vec<core::u8>&& bytes) : position_(position), bytes_(core::move(bytes)) {}

    core::usize nul_position() const { return position_; }
    core::Slice<const core::u8> as_bytes() const { return bytes_.as_slice(); }
    // Gives the bytes back; the error keeps an empty vector.
    vec::Vec<core::u8> into_vec() { return core::move(bytes_); }

    static constexpr core::Str description() { return "nul byte found in data"; }

    friend bool operator==(const NulError& a, const NulError& b) {
        return a.position_ == b.position_ && a.bytes_ == b.bytes_;
    }

private:
    core::usize position_;
    vec::Vec<core::u8> bytes_;
};

// CString::from_vec_with_nul was given a vector whose only nul is not its
// last byte. Display: "data provided contains an interior nul byte at pos
// {position}" or "data provided is not nul terminated".
class FromVecWithNulError {
public:
    FromVecWithNulError(FromBytesWithNulErrorKind kind, vec::Vec<core::u8>&& bytes)
        : error_kind_(kind), bytes_(core::move(bytes)) {}

    FromBytesWithNulErrorKind error_kind() const { return error_kind_; }
    core::Slice<const core::u8> as_bytes() const { return bytes_.as_slice(); }
    // Gives the bytes back; the error keeps an empty vector.
    vec::Vec<core::u8> into_bytes() { return core::move(bytes_); }

    friend bool operator==(const FromVecWithNulError& a, const FromVecWithNulError& b) {
        return a.error_kind_ == b.error_kind_ && a.bytes_ == b.bytes_;
    }

private:
    FromBytesWithNulErrorKind error_kind_;
    vec::Vec<core::u8> bytes_;
};

class IntoStringError;
class BoxCStr;

class CString {
public:
    // The empty C string: one allocated nul byte.
    ZEPH_EXPORT CString();

    // A copy of the bytes with a nul appended, or the first nul's position
    // and the copy.
    ZEPH_EXPORT static core::Result<CString, NulError> new_(core::Slice<const core::u8> bytes);
    static core::Result<CString, NulError> new_(core::Slice<core::u8> bytes) {
        return new_(core::Slice<const core::u8>(bytes));
    }
    static core::Result<CString, NulError> new_(core::Str text) { return new_(text.as_bytes()); }
    // The same over the vector's own buffer (grown by one byte if full).
    ZEPH_EXPORT static core::Result<CString, NulError> new_(vec::Vec<core::u8>&& bytes);

    // The vector as it is when its only nul is its last byte (spare capacity
    // given back), else the reason and the vector.
    ZEPH_EXPORT static core::Result<CString, FromVecWithNulError> from_vec_with_nul(vec::Vec<core::u8>&& bytes);
    // Appends the nul without looking for others: `bytes` must hold none.
    static CString from_vec_unchecked(vec::Vec<core::u8>&& bytes) { return _from_vec_unchecked(core::move(bytes)); }
    ZEPH_EXPORT static CString _from_vec_unchecked(vec::Vec<core::u8>&& bytes);
    // Takes the vector as it is: it must end with its only nul.
    static CString from_vec_with_nul_unchecked(vec::Vec<core::u8>&& bytes) {
        return CString(boxed::Box<core::u8[]>::from(core::move(bytes)));
    }

    // Takes back a buffer from into_raw, measuring it again with strlen.
    ZEPH_EXPORT static CString from_raw(char* ptr);
    // Gives the buffer to the caller (for C code), to come back by from_raw.
    char* into_raw() { return reinterpret_cast<char*>(inner_.into_vec().into_raw_parts().ptr); }

    // A copy of a view.
    static CString from(CStr s) { return CString(boxed::Box<core::u8[]>::from(s.to_bytes_with_nul())); }
    // The boxed view's buffer, as it is.
    static inline CString from(BoxCStr&& boxed);

    CString(CString&&) = default;
    CString& operator=(CString&&) = default;
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;
    ~CString() = default;

    CString clone() const { return CString(inner_.clone()); }

    // The content as a String (the buffer moves, the nul is dropped), or
    // this C string back with the reason.
    ZEPH_EXPORT core::Result<string::String, IntoStringError> into_string();
    // The content without / with the nul (the buffer moves).
    vec::Vec<core::u8> into_bytes() {
        vec::Vec<core::u8> v = inner_.into_vec();
        v.set_len(v.len() - 1);
        return v;
    }
    vec::Vec<core::u8> into_bytes_with_nul() { return inner_.into_vec(); }
    inline BoxCStr into_boxed_c_str();

    CStr as_c_str() const { return CStr::from_bytes_with_nul_unchecked(inner_.as_slice()); }
    operator CStr() const { return as_c_str(); }
    const char* as_ptr() const { return reinterpret_cast<const char*>(inner_.as_ptr()); }
    core::Slice<const core::u8> as_bytes() const { return as_c_str().to_bytes(); }
    core::Slice<const core::u8> as_bytes_with_nul() const { return inner_.as_slice(); }

    friend bool operator==(const CString& a, const CString& b) { return a.as_c_str() == b.as_c_str(); }
    friend bool operator==(const CString& a, CStr b) { return a.as_c_str() == b; }
    friend bool operator<(const CString& a, const CString& b) { return a.as_c_str() < b.as_c_str(); }
    friend bool operator<=(const CString& a, const CString& b) { return a.as_c_str() <= b.as_c_str(); }
    friend bool operator>(const CString& a, const CString& b) { return a.as_c_str() > b.as_c_str(); }
    friend bool operator>=(const CString& a, const CString& b) { return a.as_c_str() >= b.as_c_str(); }

private:
    friend class BoxCStr;
    explicit CString(boxed::Box<core::u8[]>&& bytes) : inner_(core::move(bytes)) {}

    boxed::Box<core::u8[]> inner_;  // the content and the nul
};

// CString::into_string found bytes that are not UTF-8. Display:
// "C string contained non-utf8 bytes".
class IntoStringError {
public:
    IntoStringError(CString&& inner, core::str::Utf8Error error) : inner_(core::move(inner)), error_(error) {}

    // Gives the C string back; the error keeps a moved-from one.
    CString into_cstring() { return core::move(inner_); }
    const CString& inner() const { return inner_; }
    core::str::Utf8Error utf8_error() const { return error_; }
    // The error behind this one.
    const core::str::Utf8Error& source() const { return error_; }

    static constexpr core::Str description() { return "C string contained non-utf8 bytes"; }

private:
    CString inner_;
    core::str::Utf8Error error_;
};

// An owned, fixed C string: the boxed form of a CStr.
class BoxCStr {
public:
    // The empty C string: one allocated nul byte.
    BoxCStr() : inner_(CString().inner_) {}
    // A copy of a view.
    static BoxCStr from(CStr s) { return BoxCStr(boxed::Box<core::u8[]>::from(s.to_bytes_with_nul())); }

    BoxCStr clone() const { return BoxCStr(inner_.clone()); }

    // The buffer as a CString, as it is.
    CString into_c_string() { return CString(core::move(inner_)); }

    CStr as_c_str() const { return CStr::from_bytes_with_nul_unchecked(inner_.as_slice()); }
    operator CStr() const { return as_c_str(); }

    friend bool operator==(const BoxCStr& a, const BoxCStr& b) { return a.as_c_str() == b.as_c_str(); }
    friend bool operator==(const BoxCStr& a, CStr b) { return a.as_c_str() == b; }

private:
    friend class CString;
    explicit BoxCStr(boxed::Box<core::u8[]>&& bytes) : inner_(core::move(bytes)) {}

    boxed::Box<core::u8[]> inner_;
};

inline CString CString::from(BoxCStr&& boxed) { return boxed.into_c_string(); }
inline BoxCStr CString::into_boxed_c_str() { return BoxCStr(core::move(inner_)); }

// A new CString holding a copy of `s`.
inline CString to_owned(CStr s) { return CString::from(s); }
// Copies `s` into `target`, reusing target's buffer (resized to fit).
ZEPH_EXPORT void clone_into(CStr s, CString& target);
// The content as text: borrowed when it is UTF-8, else a String with each
// ill-formed sequence replaced by U+FFFD.
ZEPH_EXPORT borrow::Cow<core::Str> to_string_lossy(CStr s);

// Renderers (alloc/ffi/c_str.cpp).
ZEPH_EXPORT core::fmt::Result display_nul_error(const NulError& e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_nul_error(const NulError& e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result display_from_vec_with_nul_error(const FromVecWithNulError& e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_from_vec_with_nul_error(const FromVecWithNulError& e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_into_string_error(const IntoStringError& e, core::fmt::Formatter& f);

}  // namespace alloc::ffi::c_str

namespace alloc::ffi {

using c_str::BoxCStr;
using c_str::CString;
using c_str::FromVecWithNulError;
using c_str::IntoStringError;
using c_str::NulError;

}  // namespace alloc::ffi

namespace core::fmt {

// Debug: that of the view, "a\n\xff".
template <> struct Debug<::alloc::ffi::c_str::CString> {
    static Result fmt(const ::alloc::ffi::c_str::CString& s, Formatter& f) {
        return ffi::c_str::debug_c_str(s.as_c_str(), f);
    }
};
template <> struct Debug<::alloc::ffi::c_str::BoxCStr> {
    static Result fmt(const ::alloc::ffi::c_str::BoxCStr& s, Formatter& f) {
        return ffi::c_str::debug_c_str(s.as_c_str(), f);
    }
};

template <> struct Display<::alloc::ffi::c_str::NulError> {
    static Result fmt(const ::alloc::ffi::c_str::NulError& e, Formatter& f) {
        return ::alloc::ffi::c_str::display_nul_error(e, f);
    }
};
// NulError(1, [97, 0, 98])
template <> struct Debug<::alloc::ffi::c_str::NulError> {
    static Result fmt(const ::alloc::ffi::c_str::NulError& e, Formatter& f) {
        return ::alloc::ffi::c_str::debug_nul_error(e, f);
    }
};

template <> struct Display<::alloc::ffi::c_str::FromVecWithNulError> {
    static Result fmt(const ::alloc::ffi::c_str::FromVecWithNulError& e, Formatter& f) {
        return ::alloc::ffi::c_str::display_from_vec_with_nul_error(e, f);
    }
};
// FromVecWithNulError { error_kind: InteriorNul(1), bytes: [97, 0, 98, 0] }
template <> struct Debug<::alloc::ffi::c_str::FromVecWithNulError> {
    static Result fmt(const ::alloc::ffi::c_str::FromVecWithNulError& e, Formatter& f) {
        return ::alloc::ffi::c_str::debug_from_vec_with_nul_error(e, f);
    }
};

template <> struct Display<::alloc::ffi::c_str::IntoStringError> {
    static Result fmt(const ::alloc::ffi::c_str::IntoStringError&, Formatter& f) {
        return f.pad(::alloc::ffi::c_str::IntoStringError::description());
    }
};
// IntoStringError { inner: "\xff", error: Utf8Error { valid_up_to: 0, error_len: Some(1) } }
template <> struct Debug<::alloc::ffi::c_str::IntoStringError> {
    static Result fmt(const ::alloc::ffi::c_str::IntoStringError& e, Formatter& f) {
        return ::alloc::ffi::c_str::debug_into_string_error(e, f);
    }
};

}  // namespace core::fmt
