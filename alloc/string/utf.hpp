// Owned strings from UTF-8 bytes and from UTF-16 units.
//
//     core::Result<String, FromUtf8Error> s = alloc::string::from_utf8(core::move(bytes));
//     if (s.is_err()) bytes = s.unwrap_err_unchecked().into_bytes();  // given back intact
//     alloc::borrow::Cow<core::Str> text = alloc::string::from_utf8_lossy(bytes);
//
// from_utf8 takes the vector over without copying; on failure the error holds
// it. from_utf8_lossy replaces each ill-formed sequence (1 to 3 bytes, see
// core/str/lossy.hpp) with one U+FFFD, and returns valid input borrowed,
// allocating nothing. from_utf16 stops at the first unpaired surrogate;
// from_utf16_lossy replaces each with U+FFFD.
//
// These are the conversions `String::from_utf8`, `String::from_utf8_lossy`,
// `String::from_utf16` and `String::from_utf16_lossy`.
#pragma once

#include "alloc/borrow/cow.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "core/str/utf8.hpp"

namespace alloc::string {

// The bytes that were not UTF-8, returned intact, and why. Display: that of
// its Utf8Error.
class FromUtf8Error {
public:
    FromUtf8Error(vec::Vec<core::u8>&& bytes, core::str::Utf8Error error) : bytes_(core::move(bytes)), error_(error) {}

    core::Slice<const core::u8> as_bytes() const { return bytes_.as_slice(); }
    // Gives the bytes back; the error keeps an empty vector.
    vec::Vec<core::u8> into_bytes() { return core::move(bytes_); }
    core::str::Utf8Error utf8_error() const { return error_; }

    static constexpr core::Str description() { return "invalid utf-8"; }

private:
    vec::Vec<core::u8> bytes_;
    core::str::Utf8Error error_;
};

// An unpaired surrogate stopped the conversion. Display:
// "invalid utf-16: lone surrogate found".
class FromUtf16Error {
public:
    static constexpr core::Str description() { return "invalid utf-16"; }
    friend constexpr bool operator==(FromUtf16Error, FromUtf16Error) { return true; }
};

ZEPH_EXPORT core::Result<String, FromUtf8Error> from_utf8(vec::Vec<core::u8>&& bytes);
ZEPH_EXPORT borrow::Cow<core::Str> from_utf8_lossy(core::Slice<const core::u8> bytes);
ZEPH_EXPORT core::Result<String, FromUtf16Error> from_utf16(core::Slice<const core::u16> units);
ZEPH_EXPORT String from_utf16_lossy(core::Slice<const core::u16> units);

ZEPH_EXPORT core::fmt::Result display_from_utf16_error(core::fmt::Formatter& f);

}  // namespace alloc::string

template <> struct core::fmt::Display<::alloc::string::FromUtf8Error> {
    static Result fmt(const ::alloc::string::FromUtf8Error& e, Formatter& f) {
        return Display<core::str::Utf8Error>::fmt(e.utf8_error(), f);
    }
};
template <> struct core::fmt::Display<::alloc::string::FromUtf16Error> {
    static Result fmt(::alloc::string::FromUtf16Error, Formatter& f) {
        return ::alloc::string::display_from_utf16_error(f);
    }
};
template <> struct core::fmt::Debug<::alloc::string::FromUtf8Error> {
    static Result fmt(const ::alloc::string::FromUtf8Error& e, Formatter& f) {
        return f.debug_struct_field2_finish("FromUtf8Error", "bytes", e.as_bytes(), "error", e.utf8_error());
    }
};
template <> struct core::fmt::Debug<::alloc::string::FromUtf16Error> {
    static Result fmt(::alloc::string::FromUtf16Error, Formatter& f) {
        return f.debug_tuple_field1_finish("FromUtf16Error", DebugValue(nullptr, &internal::debug_unit));
    }
};
