// WTF-8: UTF-8 that may also hold surrogate code points (U+D800..U+DFFF),
// each encoded as three bytes ED A0 80 .. ED BF BF, for platforms whose
// strings are potentially ill-formed UTF-16. Linux strings are bytes (see
// zeph/sys/unix/os_str.hpp), so the library's own strings never use this;
// it is offered for code that carries UTF-16 text (from_wide) through UTF-8.
//
//     Wtf8Buf w = Wtf8Buf::from_str("a");
//     w.push(CodePoint::from_u32_unchecked(0xD800));   // a lone surrogate
//     core::fmt::write<"{:?}">(out, w.as_slice());     // "a\u{d800}"
//     core::fmt::write<"{}">(out, w.as_slice());       // a and U+FFFD
//
// A lead surrogate followed by a trail surrogate is never stored as two
// code points: push and push_wtf8 join such a pair into the one
// supplementary character it encodes; push_code_point_unchecked does not.
//
// Renderers of a Wtf8:
//   Debug    quoted; every character through the character debug escape,
//            each surrogate as \u{...} in lower-case hexadecimal
//   Display  each surrogate replaced by U+FFFD; text without surrogates goes
//            through Formatter::pad, otherwise the text after the last
//            surrogate is written without padding
// Slicing (slice, slice_from, slice_to) takes byte offsets that must be
// code-point boundaries within the text; otherwise it panics at the caller
// with "index {begin} and/or {end} in `{text:?}` do not lie on character
// boundary", after "assertion failed: begin <= end" for a reversed range.
#pragma once

#include "alloc/borrow/cow.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace zeph::sys_common::wtf8 {

// A Unicode code point: a scalar value or a surrogate. Debug: U+XXXX (at
// least four upper-case hexadecimal digits).
class CodePoint {
public:
    // `value` must be at most 0x10FFFF.
    static constexpr CodePoint from_u32_unchecked(core::u32 value) { return CodePoint(value); }
    static constexpr core::Option<CodePoint> from_u32(core::u32 value) {
        if (value > 0x10FFFF) return core::None;
        return CodePoint(value);
    }
    static constexpr CodePoint from_char(core::char_ c) { return CodePoint(static_cast<core::u32>(c)); }

    constexpr core::u32 to_u32() const { return value_; }
    constexpr bool is_surrogate() const { return value_ >= 0xD800 && value_ <= 0xDFFF; }
    // The character, absent for a surrogate.
    constexpr core::Option<core::char_> to_char() const {
        if (is_surrogate()) return core::None;
        return static_cast<core::char_>(value_);
    }
    // The character, U+FFFD for a surrogate.
    constexpr core::char_ to_char_lossy() const {
        return is_surrogate() ? U'\uFFFD' : static_cast<core::char_>(value_);
    }

    friend constexpr bool operator==(CodePoint a, CodePoint b) { return a.value_ == b.value_; }

private:
    explicit constexpr CodePoint(core::u32 value) : value_(value) {}

    core::u32 value_;
};

class Wtf8 {
public:
    constexpr Wtf8() : bytes_() {}
    static Wtf8 from_str(core::Str text) { return Wtf8(text.as_bytes()); }
    // `bytes` must be well-formed WTF-8 (no surrogate pair stored as two
    // surrogates).
    static constexpr Wtf8 from_bytes_unchecked(core::Slice<const core::u8> bytes) { return Wtf8(bytes); }

    constexpr core::Slice<const core::u8> as_bytes() const { return bytes_; }
    constexpr core::usize len() const { return bytes_.len(); }
    constexpr bool is_empty() const { return bytes_.is_empty(); }

    // Whether byte offset `index` starts a code point or is the end.
    constexpr bool is_code_point_boundary(core::usize index) const {
        if (index == bytes_.len()) return true;
        if (index > bytes_.len()) return false;
        core::u8 b = bytes_.get_unchecked(index);
        return b < 0x80 || b >= 0xC0;
    }

    // Bytes [begin, end), [begin, len) and [0, end), on code-point boundaries.
    Wtf8 slice(core::usize begin, core::usize end,
               std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(begin > end || !is_code_point_boundary(begin) || !is_code_point_boundary(end)))
            slice_error_fail(*this, begin, end, caller);
        return Wtf8(bytes_.sub_unchecked(begin, end));
    }
    Wtf8 slice_from(core::usize begin, std::source_location caller = std::source_location::current()) const {
        return slice(begin, len(), caller);
    }
    Wtf8 slice_to(core::usize end, std::source_location caller = std::source_location::current()) const {
        return slice(0, end, caller);
    }

    // An encoded surrogate: its byte offset and its value.
    struct Surrogate {
        core::usize position;
        core::u32 value;
    };
    // The first surrogate at or after byte offset `from`.
    ZEPH_EXPORT core::Option<Surrogate> next_surrogate(core::usize from) const;

    // The text as a string view when it holds no surrogate.
    ZEPH_EXPORT core::Option<core::Str> as_str() const;
    // The text with each surrogate replaced by U+FFFD; borrowed when there
    // is none.
    ZEPH_EXPORT ::alloc::borrow::Cow<core::Str> to_string_lossy() const;

    friend bool operator==(Wtf8 a, Wtf8 b) { return a.bytes_ == b.bytes_; }

    // The panic of a slice off a code-point boundary or out of range.
    [[noreturn]] ZEPH_EXPORT ZEPH_COLD static void slice_error_fail(Wtf8 s, core::usize begin, core::usize end,
                                                                    core::panic::LocationRef caller);

private:
    explicit constexpr Wtf8(core::Slice<const core::u8> bytes) : bytes_(bytes) {}

    core::Slice<const core::u8> bytes_;
};

class Wtf8Buf {
public:
    Wtf8Buf() = default;
    static Wtf8Buf new_() { return Wtf8Buf(); }
    static Wtf8Buf with_capacity(core::usize capacity) {
        return Wtf8Buf(::alloc::vec::Vec<core::u8>::with_capacity(capacity));
    }
    static Wtf8Buf from_str(core::Str text) { return Wtf8Buf(::alloc::vec::Vec<core::u8>::from(text)); }
    // The string's buffer, without copying.
    static Wtf8Buf from_string(::alloc::string::String&& s) { return Wtf8Buf(s.into_bytes()); }
    // UTF-16 units, each unpaired surrogate kept as a surrogate code point.
    ZEPH_EXPORT static Wtf8Buf from_wide(core::Slice<const core::u16> units);

    Wtf8Buf(Wtf8Buf&&) = default;
    Wtf8Buf& operator=(Wtf8Buf&&) = default;
    Wtf8Buf(const Wtf8Buf&) = delete;
    Wtf8Buf& operator=(const Wtf8Buf&) = delete;
    ~Wtf8Buf() = default;

    Wtf8Buf clone() const { return Wtf8Buf(bytes_.clone()); }

    Wtf8 as_slice() const { return Wtf8::from_bytes_unchecked(bytes_.as_slice()); }
    operator Wtf8() const { return as_slice(); }
    core::usize len() const { return bytes_.len(); }
    bool is_empty() const { return bytes_.is_empty(); }
    core::usize capacity() const { return bytes_.capacity(); }
    void reserve(core::usize additional) { bytes_.reserve(additional); }
    void clear() { bytes_.clear(); }

    // Appends a code point in the 1-to-4-byte UTF-8 layout, surrogates
    // included, without joining it to a lead surrogate before it.
    ZEPH_EXPORT void push_code_point_unchecked(CodePoint code_point);
    // Appends a code point; a trail surrogate after a lead surrogate becomes
    // the supplementary character of the pair.
    ZEPH_EXPORT void push(CodePoint code_point);
    void push_char(core::char_ c) { push_code_point_unchecked(CodePoint::from_char(c)); }
    void push_str(core::Str text) { bytes_.extend_from_slice(text.as_bytes()); }
    // Appends WTF-8, joining a lead surrogate at the end of this text with a
    // trail surrogate at the start of `other`.
    ZEPH_EXPORT void push_wtf8(Wtf8 other);

    // The text as a String when it holds no surrogate (no copy), else this
    // buffer unchanged.
    ZEPH_EXPORT core::Result<::alloc::string::String, Wtf8Buf> into_string();
    // The text with each surrogate replaced by U+FFFD, in place.
    ZEPH_EXPORT ::alloc::string::String into_string_lossy();
    ::alloc::vec::Vec<core::u8> into_bytes() { return core::move(bytes_); }

    friend bool operator==(const Wtf8Buf& a, const Wtf8Buf& b) { return a.as_slice() == b.as_slice(); }

private:
    explicit Wtf8Buf(::alloc::vec::Vec<core::u8>&& bytes) : bytes_(core::move(bytes)) {}

    // The lead surrogate that the text ends with, if any.
    core::Option<core::u32> final_lead_surrogate() const;

    ::alloc::vec::Vec<core::u8> bytes_;
};

// Renderers (zeph/sys_common/wtf8.cpp).
ZEPH_EXPORT core::fmt::Result debug_wtf8(Wtf8 s, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result display_wtf8(Wtf8 s, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_code_point(CodePoint c, core::fmt::Formatter& f);

}  // namespace zeph::sys_common::wtf8

namespace core::fmt {

template <> struct Debug<::zeph::sys_common::wtf8::Wtf8> {
    static Result fmt(::zeph::sys_common::wtf8::Wtf8 s, Formatter& f) {
        return ::zeph::sys_common::wtf8::debug_wtf8(s, f);
    }
};
template <> struct Display<::zeph::sys_common::wtf8::Wtf8> {
    static Result fmt(::zeph::sys_common::wtf8::Wtf8 s, Formatter& f) {
        return ::zeph::sys_common::wtf8::display_wtf8(s, f);
    }
};
template <> struct Debug<::zeph::sys_common::wtf8::Wtf8Buf> {
    static Result fmt(const ::zeph::sys_common::wtf8::Wtf8Buf& s, Formatter& f) {
        return ::zeph::sys_common::wtf8::debug_wtf8(s.as_slice(), f);
    }
};
template <> struct Display<::zeph::sys_common::wtf8::Wtf8Buf> {
    static Result fmt(const ::zeph::sys_common::wtf8::Wtf8Buf& s, Formatter& f) {
        return ::zeph::sys_common::wtf8::display_wtf8(s.as_slice(), f);
    }
};
template <> struct Debug<::zeph::sys_common::wtf8::CodePoint> {
    static Result fmt(::zeph::sys_common::wtf8::CodePoint c, Formatter& f) {
        return ::zeph::sys_common::wtf8::debug_code_point(c, f);
    }
};

}  // namespace core::fmt
