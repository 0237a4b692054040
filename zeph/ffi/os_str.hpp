// zeph::ffi::os_str::OsString and OsStr: the strings the operating system
// uses for names, paths, arguments and environment entries.
//
//     zeph::ffi::OsString name = zeph::ffi::OsString::from(::alloc::string::String::from("log"));
//     name.push(".txt");
//     core::Option<core::Str> text = name.as_os_str().to_str();    // None unless UTF-8
//     core::fmt::write<"{}">(out, name);                           // lossy, U+FFFD
//
// On Linux these are arbitrary byte strings: no encoding is imposed and nul
// bytes are allowed (a C string is made from one only when it is handed to
// the kernel, see alloc/ffi/c_str.hpp). OsString owns a byte vector, OsStr
// views bytes, BoxOsStr owns a fixed-length copy; each holds the platform
// type of zeph/sys/unix/os_str.hpp, so conversions between the two are free,
// and conversions to and from String and Vec<u8> move the buffer.
//
// An OsString is a formatting sink like a String: write_str appends the
// text's bytes and never fails. Display and Debug are those of the platform
// types: lossy text (only the tail after the last ill-formed sequence is
// padded) and a quoted form with ill-formed bytes as \xHH.
//
// Traps: OsString and BoxOsStr are move-only (copy with clone()); an OsStr
// borrows its bytes, which must outlive it.
#pragma once

#include "alloc/borrow/cow.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "zeph/sys/unix/os_str.hpp"

namespace zeph::ffi::os_str {

class OsString;
class BoxOsStr;

class OsStr {
public:
    constexpr OsStr() : inner_() {}
    // Text is an operating-system string as it is.
    OsStr(core::Str text) : inner_(sys::unix_::os_str::Slice::from_str(text)) {}
    template <core::usize N> OsStr(const char (&literal)[N]) : OsStr(core::Str(literal)) {}
    static OsStr new_(core::Str text) { return OsStr(text); }
    static constexpr OsStr from_bytes(core::Slice<const core::u8> bytes) {
        return OsStr(sys::unix_::os_str::Slice::from_u8_slice(bytes));
    }
    static constexpr OsStr from_inner(sys::unix_::os_str::Slice inner) { return OsStr(inner); }

    constexpr sys::unix_::os_str::Slice as_inner() const { return inner_; }
    constexpr core::Slice<const core::u8> as_bytes() const { return inner_.as_inner(); }
    constexpr core::usize len() const { return inner_.len(); }
    constexpr bool is_empty() const { return inner_.is_empty(); }

    // A string view when the bytes are UTF-8.
    core::Option<core::Str> to_str() const { return inner_.to_str(); }
    // Text with U+FFFD for each ill-formed sequence; borrowed when valid.
    ::alloc::borrow::Cow<core::Str> to_string_lossy() const { return inner_.to_string_lossy(); }

    inline OsString to_os_string() const;
    inline OsString to_owned() const;
    // Copies into `target`, reusing its capacity.
    inline void clone_into(OsString& target) const;

    // Copies with A-Z mapped to a-z (respectively a-z to A-Z); every other
    // byte unchanged.
    inline OsString to_ascii_lowercase() const;
    inline OsString to_ascii_uppercase() const;
    bool eq_ignore_ascii_case(OsStr other) const { return inner_.eq_ignore_ascii_case(other.inner_); }
    bool is_ascii() const { return inner_.is_ascii(); }

    // Text compares through the implicit conversion.
    friend bool operator==(OsStr a, OsStr b) { return a.inner_ == b.inner_; }

private:
    explicit constexpr OsStr(sys::unix_::os_str::Slice inner) : inner_(inner) {}

    sys::unix_::os_str::Slice inner_;
};

class OsString {
public:
    OsString() = default;
    static OsString new_() { return OsString(); }
    static OsString with_capacity(core::usize capacity) {
        return OsString(sys::unix_::os_str::Buf::with_capacity(capacity));
    }
    // The string's buffer, without copying.
    static OsString from(::alloc::string::String&& s) {
        return OsString(sys::unix_::os_str::Buf::from_string(core::move(s)));
    }
    // A copy of the bytes of a view.
    static OsString from(OsStr s) { return OsString(s.as_inner().to_owned()); }
    // The vector's buffer, without copying.
    static OsString from_vec(::alloc::vec::Vec<core::u8>&& bytes) {
        return OsString(sys::unix_::os_str::Buf::from_inner(core::move(bytes)));
    }
    static OsString from_inner(sys::unix_::os_str::Buf&& inner) { return OsString(core::move(inner)); }

    OsString(OsString&&) = default;
    OsString& operator=(OsString&&) = default;
    OsString(const OsString&) = delete;
    OsString& operator=(const OsString&) = delete;
    ~OsString() = default;

    OsString clone() const { return OsString(inner_.clone()); }

    OsStr as_os_str() const { return OsStr::from_inner(inner_.as_slice()); }
    operator OsStr() const { return as_os_str(); }
    const sys::unix_::os_str::Buf& as_inner() const { return inner_; }
    sys::unix_::os_str::Buf& as_inner_mut() { return inner_; }
    // Gives up the bytes; this OsString becomes empty.
    sys::unix_::os_str::Buf into_inner() { return core::move(inner_); }
    ::alloc::vec::Vec<core::u8> into_vec() { return inner_.into_inner(); }

    // The String when the bytes are UTF-8 (no copy), else this OsString
    // with its bytes unchanged.
    core::Result<::alloc::string::String, OsString> into_string() {
        core::Result<::alloc::string::String, sys::unix_::os_str::Buf> r = inner_.into_string();
        if (r.is_ok()) return core::Ok(core::move(r).unwrap_unchecked());
        return core::Err(OsString(core::move(r).unwrap_err_unchecked()));
    }
    // The bytes in a box, the spare capacity given back.
    inline BoxOsStr into_boxed_os_str();

    void push(OsStr s) { inner_.push_slice(s.as_inner()); }

    core::usize len() const { return inner_.as_inner().len(); }
    bool is_empty() const { return inner_.as_inner().is_empty(); }
    core::usize capacity() const { return inner_.capacity(); }
    void clear() { inner_.clear(); }
    void reserve(core::usize additional) { inner_.reserve(additional); }
    void reserve_exact(core::usize additional) { inner_.reserve_exact(additional); }
    void shrink_to_fit() { inner_.shrink_to_fit(); }

    void make_ascii_lowercase() { inner_.make_ascii_lowercase(); }
    void make_ascii_uppercase() { inner_.make_ascii_uppercase(); }

    // The sink operations: append the text's bytes and succeed.
    core::fmt::Result write_str(core::Str text) {
        push(OsStr(text));
        return core::fmt::Ok;
    }
    core::fmt::Result write_char(core::char_ c) {
        char bytes[4];
        return write_str(core::Str(bytes, core::fmt::encode_utf8_raw(c, bytes)));
    }
    core::fmt::Result write_fmt(const core::fmt::Arguments& args) { return core::fmt::write(*this, args); }

    friend bool operator==(const OsString& a, const OsString& b) { return a.as_os_str() == b.as_os_str(); }
    friend bool operator==(const OsString& a, OsStr b) { return a.as_os_str() == b; }

private:
    explicit OsString(sys::unix_::os_str::Buf&& inner) : inner_(core::move(inner)) {}

    sys::unix_::os_str::Buf inner_;
};

// The boxed form of an OsStr.
class BoxOsStr {
public:
    // Empty, owning no memory.
    BoxOsStr() : inner_(sys::unix_::os_str::Slice::empty_box()) {}
    // A copy of a view in a box of exactly its length.
    static BoxOsStr from(OsStr s) { return BoxOsStr(s.as_inner().into_box()); }
    static BoxOsStr from_inner(sys::unix_::os_str::BoxSlice&& inner) { return BoxOsStr(core::move(inner)); }

    BoxOsStr clone() const { return BoxOsStr(inner_.clone()); }

    OsStr as_os_str() const { return OsStr::from_inner(inner_.as_slice()); }
    operator OsStr() const { return as_os_str(); }
    // The bytes as an OsString whose capacity is the length (no copy).
    OsString into_os_string() { return OsString::from_inner(inner_.into_buf()); }
    sys::unix_::os_str::BoxSlice into_inner() { return core::move(inner_); }

    void make_ascii_lowercase() { inner_.make_ascii_lowercase(); }
    void make_ascii_uppercase() { inner_.make_ascii_uppercase(); }

private:
    explicit BoxOsStr(sys::unix_::os_str::BoxSlice&& inner) : inner_(core::move(inner)) {}

    sys::unix_::os_str::BoxSlice inner_;
};

inline OsString OsStr::to_os_string() const { return OsString::from(*this); }
inline OsString OsStr::to_owned() const { return OsString::from(*this); }
inline void OsStr::clone_into(OsString& target) const { inner_.clone_into(target.as_inner_mut()); }
inline OsString OsStr::to_ascii_lowercase() const { return OsString::from_inner(inner_.to_ascii_lowercase()); }
inline OsString OsStr::to_ascii_uppercase() const { return OsString::from_inner(inner_.to_ascii_uppercase()); }
inline BoxOsStr OsString::into_boxed_os_str() { return BoxOsStr::from_inner(inner_.into_box()); }

}  // namespace zeph::ffi::os_str

namespace zeph::ffi {

using os_str::BoxOsStr;
using os_str::OsStr;
using os_str::OsString;

}  // namespace zeph::ffi

namespace core::fmt {

template <> struct Display<::zeph::ffi::os_str::OsStr> {
    static Result fmt(::zeph::ffi::os_str::OsStr s, Formatter& f) {
        return ::zeph::sys::unix_::os_str::display_slice(s.as_inner(), f);
    }
};
template <> struct Debug<::zeph::ffi::os_str::OsStr> {
    static Result fmt(::zeph::ffi::os_str::OsStr s, Formatter& f) {
        return ::zeph::sys::unix_::os_str::debug_slice(s.as_inner(), f);
    }
};
template <> struct Display<::zeph::ffi::os_str::OsString> {
    static Result fmt(const ::zeph::ffi::os_str::OsString& s, Formatter& f) {
        return ::zeph::sys::unix_::os_str::display_slice(s.as_inner().as_slice(), f);
    }
};
template <> struct Debug<::zeph::ffi::os_str::OsString> {
    static Result fmt(const ::zeph::ffi::os_str::OsString& s, Formatter& f) {
        return ::zeph::sys::unix_::os_str::debug_slice(s.as_inner().as_slice(), f);
    }
};
template <> struct Debug<::zeph::ffi::os_str::BoxOsStr> {
    static Result fmt(const ::zeph::ffi::os_str::BoxOsStr& s, Formatter& f) {
        return ::zeph::sys::unix_::os_str::debug_slice(s.as_os_str().as_inner(), f);
    }
};

}  // namespace core::fmt
