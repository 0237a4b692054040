// The Linux representation of operating-system strings: plain bytes, with
// no encoding imposed and nul bytes allowed. zeph::ffi::os_str::OsString
// and OsStr (zeph/ffi/os_str.hpp) hold these types and forward to them.
//
//   Buf       owned: an ::alloc::vec::Vec<u8>
//   Slice     borrowed: a byte view
//   BoxSlice  owned, fixed length: a Box<u8[]>
//
// Conversions from and to String, Vec<u8> and Box<u8[]> move the buffer;
// into_string hands the Buf back unchanged when its bytes are not UTF-8.
//
// Display renders the bytes lossily: each ill-formed UTF-8 sequence (see
// core/str/lossy.hpp) becomes U+FFFD. Bytes that are all valid are padded as
// one text; otherwise only the text after the last ill-formed sequence goes
// through Formatter::pad, so width and fill apply to that tail alone. Debug
// quotes the bytes with the lossy Debug escape: characters through the
// character debug escape (both quotes escaped), ill-formed bytes as \xHH in
// upper-case hexadecimal.
#pragma once

#include "alloc/borrow/cow.hpp"
#include "alloc/boxed.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/ascii_case.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace zeph::sys::unix_::os_str {

class Buf;
class BoxSlice;

class Slice {
public:
    constexpr Slice() : inner_() {}
    static constexpr Slice from_u8_slice(core::Slice<const core::u8> bytes) { return Slice(bytes); }
    static Slice from_str(core::Str text) { return Slice(text.as_bytes()); }

    constexpr core::Slice<const core::u8> as_inner() const { return inner_; }
    constexpr core::usize len() const { return inner_.len(); }
    constexpr bool is_empty() const { return inner_.is_empty(); }

    // The bytes as a string view when they are UTF-8.
    ZEPH_EXPORT core::Option<core::Str> to_str() const;
    // The bytes as text, each ill-formed sequence replaced by U+FFFD;
    // borrowed when there is none.
    ZEPH_EXPORT ::alloc::borrow::Cow<core::Str> to_string_lossy() const;

    // A copy in a new buffer, or into an existing one (reusing its capacity).
    inline Buf to_owned() const;
    inline void clone_into(Buf& target) const;
    // A copy in a box of exactly the length.
    inline BoxSlice into_box() const;
    // The empty box (owning no memory).
    static inline BoxSlice empty_box();

    // Copies with A-Z mapped to a-z (respectively a-z to A-Z).
    inline Buf to_ascii_lowercase() const;
    inline Buf to_ascii_uppercase() const;
    bool eq_ignore_ascii_case(Slice other) const { return core::slice::eq_ignore_ascii_case(inner_, other.inner_); }
    bool is_ascii() const { return core::slice::is_ascii(inner_); }

    friend bool operator==(Slice a, Slice b) { return a.inner_ == b.inner_; }

private:
    explicit constexpr Slice(core::Slice<const core::u8> bytes) : inner_(bytes) {}

    core::Slice<const core::u8> inner_;
};

class Buf {
public:
    Buf() = default;
    static Buf with_capacity(core::usize capacity) { return Buf(::alloc::vec::Vec<core::u8>::with_capacity(capacity)); }
    // The string's bytes, without copying.
    static Buf from_string(::alloc::string::String&& s) { return Buf(s.into_bytes()); }
    static Buf from_inner(::alloc::vec::Vec<core::u8>&& bytes) { return Buf(core::move(bytes)); }
    // The boxed bytes, without copying.
    static inline Buf from_box(BoxSlice&& boxed);

    Buf(Buf&&) = default;
    Buf& operator=(Buf&&) = default;
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    ~Buf() = default;

    Buf clone() const { return Buf(inner_.clone()); }

    const ::alloc::vec::Vec<core::u8>& as_inner() const { return inner_; }
    ::alloc::vec::Vec<core::u8>& as_mut_vec() { return inner_; }
    // Gives up the bytes; this Buf becomes empty.
    ::alloc::vec::Vec<core::u8> into_inner() { return core::move(inner_); }

    Slice as_slice() const { return Slice::from_u8_slice(inner_.as_slice()); }
    operator Slice() const { return as_slice(); }

    // The bytes as a String when they are UTF-8 (no copy), else this Buf
    // unchanged.
    ZEPH_EXPORT core::Result<::alloc::string::String, Buf> into_string();
    // The bytes in a box, the spare capacity given back.
    inline BoxSlice into_box();

    void push_slice(Slice s) { inner_.extend_from_slice(s.as_inner()); }

    core::usize capacity() const { return inner_.capacity(); }
    void clear() { inner_.clear(); }
    void reserve(core::usize additional) { inner_.reserve(additional); }
    void reserve_exact(core::usize additional) { inner_.reserve_exact(additional); }
    void shrink_to_fit() { inner_.shrink_to_fit(); }

    void make_ascii_lowercase() { core::slice::make_ascii_lowercase(inner_.as_mut_slice()); }
    void make_ascii_uppercase() { core::slice::make_ascii_uppercase(inner_.as_mut_slice()); }

    friend bool operator==(const Buf& a, const Buf& b) { return a.as_slice() == b.as_slice(); }

private:
    explicit Buf(::alloc::vec::Vec<core::u8>&& bytes) : inner_(core::move(bytes)) {}

    ::alloc::vec::Vec<core::u8> inner_;
};

class BoxSlice {
public:
    // Empty, owning no memory.
    BoxSlice() = default;
    static BoxSlice from_box(::alloc::boxed::Box<core::u8[]>&& bytes) { return BoxSlice(core::move(bytes)); }

    BoxSlice clone() const { return BoxSlice(inner_.clone()); }

    Slice as_slice() const { return Slice::from_u8_slice(inner_.as_slice()); }
    operator Slice() const { return as_slice(); }
    ::alloc::boxed::Box<core::u8[]> into_inner() { return core::move(inner_); }
    // The bytes as a Buf whose capacity is the length.
    Buf into_buf() { return Buf::from_inner(inner_.into_vec()); }

    void make_ascii_lowercase() { core::slice::make_ascii_lowercase(inner_.as_mut_slice()); }
    void make_ascii_uppercase() { core::slice::make_ascii_uppercase(inner_.as_mut_slice()); }

private:
    explicit BoxSlice(::alloc::boxed::Box<core::u8[]>&& bytes) : inner_(core::move(bytes)) {}

    ::alloc::boxed::Box<core::u8[]> inner_;
};

inline Buf Slice::to_owned() const { return Buf::from_inner(::alloc::vec::Vec<core::u8>::from(inner_)); }
inline void Slice::clone_into(Buf& target) const {
    ::alloc::vec::Vec<core::u8>& v = target.as_mut_vec();
    v.clear();
    v.extend_from_slice(inner_);
}
inline BoxSlice Slice::into_box() const { return BoxSlice::from_box(::alloc::boxed::Box<core::u8[]>::from(inner_)); }
inline BoxSlice Slice::empty_box() { return BoxSlice(); }
inline Buf Slice::to_ascii_lowercase() const {
    Buf out = to_owned();
    out.make_ascii_lowercase();
    return out;
}
inline Buf Slice::to_ascii_uppercase() const {
    Buf out = to_owned();
    out.make_ascii_uppercase();
    return out;
}

inline Buf Buf::from_box(BoxSlice&& boxed) { return boxed.into_buf(); }
inline BoxSlice Buf::into_box() {
    return BoxSlice::from_box(::alloc::boxed::Box<core::u8[]>::from(core::move(inner_)));
}

// Renderers (zeph/sys/unix/os_str.cpp).
ZEPH_EXPORT core::fmt::Result display_slice(Slice s, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_slice(Slice s, core::fmt::Formatter& f);

}  // namespace zeph::sys::unix_::os_str

namespace core::fmt {

template <> struct Display<::zeph::sys::unix_::os_str::Slice> {
    static Result fmt(::zeph::sys::unix_::os_str::Slice s, Formatter& f) {
        return ::zeph::sys::unix_::os_str::display_slice(s, f);
    }
};
template <> struct Debug<::zeph::sys::unix_::os_str::Slice> {
    static Result fmt(::zeph::sys::unix_::os_str::Slice s, Formatter& f) {
        return ::zeph::sys::unix_::os_str::debug_slice(s, f);
    }
};
template <> struct Display<::zeph::sys::unix_::os_str::Buf> {
    static Result fmt(const ::zeph::sys::unix_::os_str::Buf& b, Formatter& f) {
        return ::zeph::sys::unix_::os_str::display_slice(b.as_slice(), f);
    }
};
template <> struct Debug<::zeph::sys::unix_::os_str::Buf> {
    static Result fmt(const ::zeph::sys::unix_::os_str::Buf& b, Formatter& f) {
        return ::zeph::sys::unix_::os_str::debug_slice(b.as_slice(), f);
    }
};

}  // namespace core::fmt
