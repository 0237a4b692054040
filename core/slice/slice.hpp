// core::Slice<T>: a borrowed view of `len` contiguous values of T.
//
// Constness lives in T: Slice<const u8> is a read-only byte view, Slice<u8> a
// mutable one. Checked indexing and sub-slicing raise the slice-index panics;
// the unchecked forms here are for code that has already checked.
#pragma once

#include "core/base.hpp"
#include "core/lang/initializer_list.hpp"

namespace core {

template <class T> class Slice {
public:
    constexpr Slice() : ptr_(nullptr), len_(0) {}
    constexpr Slice(T* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N> constexpr Slice(T (&array)[N]) : ptr_(array), len_(N) {}
    // A read-only view converts from a mutable one.
    template <class U>
        requires(__is_same(const U, T) && !__is_same(U, T))
    constexpr Slice(Slice<U> other) : ptr_(other.data()), len_(other.len()) {}

    constexpr T* data() const { return ptr_; }
    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr T* begin() const { return ptr_; }
    constexpr T* end() const { return ptr_ + len_; }

    constexpr T& get_unchecked(usize i) const { return ptr_[i]; }
    constexpr Slice sub_unchecked(usize start, usize end) const { return Slice(ptr_ + start, end - start); }

private:
    T* ptr_;
    usize len_;
};

}  // namespace core
