// core::Str: a borrowed view of UTF-8 text (pointer and length in bytes).
//
// A Str never owns its bytes and is not NUL-terminated. Constructing one from
// a string literal is free and constant-evaluable. The byte-level helpers here
// do no UTF-8 checks; validation and decoding live in core/str/.
#pragma once

#include "core/base.hpp"

namespace core {

class Str {
public:
    constexpr Str() : ptr_(""), len_(0) {}
    constexpr Str(const char* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N> constexpr Str(const char (&literal)[N]) : ptr_(literal), len_(N - 1) {}

    // The bytes up to the first NUL of a C string.
    static constexpr Str from_c_str(const char* s) {
        usize n = 0;
        while (s[n] != '\0') ++n;
        return Str(s, n);
    }

    constexpr const char* data() const { return ptr_; }
    const u8* bytes() const { return reinterpret_cast<const u8*>(ptr_); }
    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr const char* begin() const { return ptr_; }
    constexpr const char* end() const { return ptr_ + len_; }

    // Unchecked byte-range views; callers keep `start <= end <= len()`.
    constexpr Str prefix_unchecked(usize n) const { return Str(ptr_, n); }
    constexpr Str suffix_from_unchecked(usize start) const { return Str(ptr_ + start, len_ - start); }

    friend constexpr bool operator==(Str a, Str b) {
        if (a.len_ != b.len_) return false;
        for (usize i = 0; i < a.len_; ++i)
            if (a.ptr_[i] != b.ptr_[i]) return false;
        return true;
    }

private:
    const char* ptr_;
    usize len_;
};

}  // namespace core
