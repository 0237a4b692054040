// core::Str: a borrowed view of UTF-8 text (pointer and length in bytes).
//
//     core::Str s = "héllo";
//     core::Str tail = s.slice_from(3);          // "llo"
//     core::Option<core::Str> bad = s.get(0, 2);  // None: byte 2 is inside 'é'
//
// A Str never owns its bytes and is not NUL-terminated. Constructing one from
// a string literal is free and constant-evaluable. Checked slicing takes byte
// offsets that must lie on character boundaries and within the text, and
// panics (at the caller's position) otherwise; `get` returns None instead.
// The byte-level helpers ending in _unchecked do no checks. Validation and
// decoding live in core/str/utf8.hpp.
//
// This header is at the bottom of the include graph, so two members are
// defined with the types they return: `as_bytes` in core/slice/slice.hpp and
// `get` in core/option/option.hpp. Include those to use them.
#pragma once

#include "core/base.hpp"
#include "core/lang/compare.hpp"
#include "core/lang/source_location.hpp"
#include "core/panic/location_ref.hpp"

namespace core {

class Str;
template <class T> class Slice;
namespace option {
template <class T> class Option;
}

namespace str {

// Panics for s[begin..end] when that range is out of bounds, reversed or off
// a character boundary, with a message naming the offending index and the
// (truncated) text.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void slice_error_fail(Str s, usize begin, usize end, panic::LocationRef caller);

}  // namespace str

class Str {
public:
    constexpr Str() : ptr_(""), len_(0) {}
    constexpr Str(const char* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N> constexpr Str(const char (&literal)[N]) : ptr_(literal), len_(N - 1) {}

    // The bytes up to the first NUL of a C string.
    static constexpr Str from_c_str(const char* s) {
        if (__builtin_is_constant_evaluated()) {
            usize n = 0;
            while (s[n] != '\0') ++n;
            return Str(s, n);
        }
        return Str(s, __builtin_strlen(s));
    }

    constexpr const char* data() const { return ptr_; }
    const u8* bytes() const { return reinterpret_cast<const u8*>(ptr_); }
    // The bytes as a slice (defined in core/slice/slice.hpp).
    inline Slice<const u8> as_bytes() const;
    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr const char* begin() const { return ptr_; }
    constexpr const char* end() const { return ptr_ + len_; }

    // Whether byte offset `index` starts a character or is the end; false
    // past the end.
    constexpr bool is_char_boundary(usize index) const {
        if (index == 0) return true;
        if (index >= len_) return index == len_;
        // Continuation bytes are 0b10xxxxxx, i.e. -64..-128 as signed.
        return static_cast<i8>(ptr_[index]) >= -0x40;
    }

    // Checked slicing: bytes [begin, end), [begin, len) and [0, end).
    constexpr Str slice(usize begin, usize end, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(!is_valid_range(begin, end))) str::slice_error_fail(*this, begin, end, caller);
        return Str(ptr_ + begin, end - begin);
    }
    constexpr Str slice_from(usize begin, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(!is_char_boundary(begin))) str::slice_error_fail(*this, begin, len_, caller);
        return Str(ptr_ + begin, len_ - begin);
    }
    constexpr Str slice_to(usize end, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(!is_char_boundary(end))) str::slice_error_fail(*this, 0, end, caller);
        return Str(ptr_, end);
    }
    // The bytes [begin, end) if that is a valid range (defined in
    // core/option/option.hpp).
    constexpr option::Option<Str> get(usize begin, usize end) const;

    // Unchecked byte-range views; callers keep `start <= end <= len()`.
    constexpr Str prefix_unchecked(usize n) const { return Str(ptr_, n); }
    constexpr Str suffix_from_unchecked(usize start) const { return Str(ptr_ + start, len_ - start); }

    friend constexpr bool operator==(Str a, Str b) {
        if (a.len_ != b.len_) return false;
        // Short texts (often literals, whose length the compiler knows) are
        // compared in line; long ones by the C library's vector code.
        if (__builtin_is_constant_evaluated() || a.len_ < 16) {
            for (usize i = 0; i < a.len_; ++i)
                if (a.ptr_[i] != b.ptr_[i]) return false;
            return true;
        }
        return __builtin_memcmp(a.ptr_, b.ptr_, a.len_) == 0;
    }
    // Byte-wise lexicographic order (for UTF-8, the order of code points).
    friend constexpr std::strong_ordering operator<=>(Str a, Str b) {
        return cmp::lexicographic(a.ptr_, a.len_, b.ptr_, b.len_);
    }

private:
    constexpr bool is_valid_range(usize begin, usize end) const {
        return begin <= end && is_char_boundary(begin) && is_char_boundary(end);
    }

    const char* ptr_;
    usize len_;
};

}  // namespace core
