// core::ffi::c_str::CStr: a borrowed C string, the bytes of a text followed
// by exactly one nul byte and with no nul inside.
//
//     auto r = core::ffi::CStr::from_bytes_with_nul(bytes);      // checked
//     core::ffi::CStr home = core::ffi::CStr::from_ptr(getenv("HOME"));
//     ::open(home.as_ptr(), O_RDONLY);
//     core::Result<core::Str, core::str::Utf8Error> text = home.to_str();
//
// A CStr is a pointer and a length that counts the nul, so to_bytes() is
// free; from_ptr measures the text once with strlen. It owns nothing: the
// bytes must outlive the view. The owned form, and everything that
// allocates (to_owned, to_string_lossy, clone_into, boxing), is in
// alloc/ffi/c_str.hpp.
//
// Checks and their errors:
//   from_bytes_with_nul(b)   the only nul must be the last byte, else
//                            FromBytesWithNulError with InteriorNul(pos) or
//                            NotNulTerminated
//   from_bytes_until_nul(b)  the view up to the first nul, else
//                            FromBytesUntilNulError
//   slice_from(k)            the tail from byte k, nul included, for k below
//                            the length with the nul (so k at the nul is the
//                            empty string); past it, a bounds-check panic
//                            with that length and k, at the caller
// Equality and ordering compare the content bytes (not the nul),
// lexicographically as unsigned bytes. Debug quotes the content with each
// byte through core::ascii::escape_default ("a\n\xff").
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/panicking.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "core/str/utf8.hpp"

namespace core::ffi::c_str {

// Why bytes are not a C string: a nul before the last byte, or no nul at
// the end. The owned layer's FromVecWithNulError shares this kind.
class FromBytesWithNulErrorKind {
public:
    enum class Tag : u8 { InteriorNul, NotNulTerminated };

    static constexpr FromBytesWithNulErrorKind InteriorNul(usize position) {
        return FromBytesWithNulErrorKind(Tag::InteriorNul, position);
    }
    static constexpr FromBytesWithNulErrorKind NotNulTerminated() {
        return FromBytesWithNulErrorKind(Tag::NotNulTerminated, 0);
    }

    constexpr Tag tag() const { return tag_; }
    constexpr bool is_interior_nul() const { return tag_ == Tag::InteriorNul; }
    // The position of the first nul: InteriorNul only (0 otherwise).
    constexpr usize position() const { return position_; }

    friend constexpr bool operator==(FromBytesWithNulErrorKind a, FromBytesWithNulErrorKind b) {
        return a.tag_ == b.tag_ && a.position_ == b.position_;
    }

private:
    constexpr FromBytesWithNulErrorKind(Tag tag, usize position) : tag_(tag), position_(position) {}

    Tag tag_;
    usize position_;
};

// The error of CStr::from_bytes_with_nul. Display: its description, and for
// an interior nul " at byte pos {position}" after it.
class FromBytesWithNulError {
public:
    explicit constexpr FromBytesWithNulError(FromBytesWithNulErrorKind kind) : kind_(kind) {}

    constexpr FromBytesWithNulErrorKind kind() const { return kind_; }
    constexpr Str description() const {
        return kind_.is_interior_nul() ? Str("data provided contains an interior nul byte")
                                       : Str("data provided is not nul terminated");
    }

    friend constexpr bool operator==(FromBytesWithNulError a, FromBytesWithNulError b) { return a.kind_ == b.kind_; }

private:
    FromBytesWithNulErrorKind kind_;
};

// The error of CStr::from_bytes_until_nul: the bytes hold no nul. Display:
// "data provided does not contain a nul".
class FromBytesUntilNulError {
public:
    friend constexpr bool operator==(FromBytesUntilNulError, FromBytesUntilNulError) { return true; }
};

class CStr {
public:
    // The empty C string: a static nul byte.
    constexpr CStr() : ptr_(""), len_(1) {}

    // The bytes up to the first nul of `ptr` (which must have one), nul
    // included.
    static CStr from_ptr(const char* ptr) { return CStr(ptr, __builtin_strlen(ptr) + 1); }

    ZEPH_EXPORT static Result<CStr, FromBytesWithNulError> from_bytes_with_nul(Slice<const u8> bytes);
    ZEPH_EXPORT static Result<CStr, FromBytesUntilNulError> from_bytes_until_nul(Slice<const u8> bytes);
    // No check at run time: `bytes` must end with the only nul.
    static CStr from_bytes_with_nul_unchecked(Slice<const u8> bytes) {
        return CStr(reinterpret_cast<const char*>(bytes.data()), bytes.len());
    }

    constexpr const char* as_ptr() const { return ptr_; }
    // The content, without the nul.
    Slice<const u8> to_bytes() const { return Slice<const u8>(reinterpret_cast<const u8*>(ptr_), len_ - 1); }
    Slice<const u8> to_bytes_with_nul() const { return Slice<const u8>(reinterpret_cast<const u8*>(ptr_), len_); }
    // The length of the content, without the nul.
    constexpr usize count_bytes() const { return len_ - 1; }
    constexpr bool is_empty() const { return len_ == 1; }

    // The content as a string view, or why it is not UTF-8.
    Result<Str, str::Utf8Error> to_str() const { return str::from_utf8(to_bytes()); }

    // The tail from byte `start`; panics unless start < count_bytes() + 1.
    CStr slice_from(usize start, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(start >= len_)) panicking::panic_bounds_check(start, len_, caller);
        return CStr(ptr_ + start, len_ - start);
    }

    // Negative, zero or positive as a sorts before, with or after b.
    ZEPH_EXPORT static int compare(CStr a, CStr b);

    friend bool operator==(CStr a, CStr b) {
        return a.len_ == b.len_ && __builtin_memcmp(a.ptr_, b.ptr_, a.len_ - 1) == 0;
    }
    friend bool operator<(CStr a, CStr b) { return compare(a, b) < 0; }
    friend bool operator<=(CStr a, CStr b) { return compare(a, b) <= 0; }
    friend bool operator>(CStr a, CStr b) { return compare(a, b) > 0; }
    friend bool operator>=(CStr a, CStr b) { return compare(a, b) >= 0; }

private:
    constexpr CStr(const char* ptr, usize len) : ptr_(ptr), len_(len) {}

    const char* ptr_;
    usize len_;  // with the nul, so never 0
};

// Renderers (core/ffi/c_str.cpp).
ZEPH_EXPORT fmt::Result debug_c_str(CStr s, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result display_from_bytes_with_nul_error(FromBytesWithNulError e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_from_bytes_with_nul_error_kind(FromBytesWithNulErrorKind kind, fmt::Formatter& f);

namespace internal {

// Pads `text` followed by the decimal digits of `number` as one piece, for
// the C-string error messages that end in a position (`text` is at most 64
// bytes). Nothing is allocated.
ZEPH_EXPORT fmt::Result pad_with_number(fmt::Formatter& f, Str text, usize number);

}  // namespace internal

}  // namespace core::ffi::c_str

namespace core::ffi {

using c_str::CStr;
using c_str::FromBytesUntilNulError;
using c_str::FromBytesWithNulError;

}  // namespace core::ffi

namespace core::fmt {

template <> struct Debug<ffi::c_str::CStr> {
    static Result fmt(ffi::c_str::CStr s, Formatter& f) { return ffi::c_str::debug_c_str(s, f); }
};

// InteriorNul(3), NotNulTerminated
template <> struct Debug<ffi::c_str::FromBytesWithNulErrorKind> {
    static Result fmt(ffi::c_str::FromBytesWithNulErrorKind kind, Formatter& f) {
        return ffi::c_str::debug_from_bytes_with_nul_error_kind(kind, f);
    }
};

template <> struct Display<ffi::c_str::FromBytesWithNulError> {
    static Result fmt(ffi::c_str::FromBytesWithNulError e, Formatter& f) {
        return ffi::c_str::display_from_bytes_with_nul_error(e, f);
    }
};
// FromBytesWithNulError { kind: InteriorNul(3) }
template <> struct Debug<ffi::c_str::FromBytesWithNulError> {
    static Result fmt(ffi::c_str::FromBytesWithNulError e, Formatter& f) {
        return f.debug_struct_field1_finish("FromBytesWithNulError", "kind", e.kind());
    }
};

template <> struct Display<ffi::c_str::FromBytesUntilNulError> {
    static Result fmt(ffi::c_str::FromBytesUntilNulError, Formatter& f) {
        return f.pad("data provided does not contain a nul");
    }
};
// FromBytesUntilNulError(())
template <> struct Debug<ffi::c_str::FromBytesUntilNulError> {
    static Result fmt(ffi::c_str::FromBytesUntilNulError, Formatter& f) {
        return f.debug_tuple_field1_finish("FromBytesUntilNulError", DebugValue(nullptr, &internal::debug_unit));
    }
};

}  // namespace core::fmt
