// core::Slice<T>: a borrowed view of `len` contiguous values of T.
//
//     int values[] = {1, 2, 3, 4};
//     core::Slice<int> s(values);
//     s[1] = 20;                               // panics past the end
//     core::Slice<int> mid = s.slice(1, 3);    // {20, 3}
//     core::Option<int&> last = s.last();
//     for (int v : s.slice_from(2)) use(v);
//
// Constness lives in T: Slice<const u8> is a read-only byte view, Slice<u8> a
// mutable one, and the latter converts to the former. Checked indexing and
// sub-slicing panic at the caller's position:
//   s[i]                 panic_bounds_check (the len, then the index)
//   slice(start, end)    slice_index_order_fail when start > end, else
//                        slice_end_index_len_fail when end > len
//   slice_from(start)    slice_start_index_len_fail when start > len
//   slice_to(end)        slice_end_index_len_fail when end > len
//   slice(Bound, Bound)  the above, after into_slice_range (core/slice/index.hpp);
//                        with an unbounded end, as slice_from
//   split_at(mid)        slice_end_index_len_fail when mid > len
// The `get` forms return None instead. The _unchecked forms are for code that
// has already checked.
#pragma once

#include "core/base.hpp"
#include "core/lang/compare.hpp"
#include "core/lang/initializer_list.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panicking.hpp"
#include "core/slice/index.hpp"
#include "core/str/str.hpp"

namespace core {

template <class T> class Slice {
public:
    using value_type = T;

    constexpr Slice() : ptr_(nullptr), len_(0) {}
    constexpr Slice(T* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N> constexpr Slice(T (&array)[N]) : ptr_(array), len_(N) {}
    // A read-only view converts from a mutable one.
    template <class U>
    requires(__is_same(const U, T) && !__is_same(U, T)) constexpr Slice(Slice<U> other)
        : ptr_(other.data()), len_(other.len()) {}

    constexpr T* data() const { return ptr_; }
    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr T* begin() const { return ptr_; }
    constexpr T* end() const { return ptr_ + len_; }

    // The element at `i`; panics when i >= len().
    constexpr T& operator[](slice::index::TrackedIndex i) const {
        if (ZEPH_UNLIKELY(i.index >= len_)) panicking::panic_bounds_check(i.index, len_, i.caller);
        return ptr_[i.index];
    }

    // The element at `i`, or None.
    constexpr Option<T&> get(usize i) const { return i < len_ ? Option<T&>(ptr_[i]) : Option<T&>(); }
    // The elements [start, end), or None when the range is reversed or
    // reaches past the end.
    constexpr Option<Slice> get(usize start, usize end) const {
        if (start > end || end > len_) return None;
        return Slice(ptr_ + start, end - start);
    }
    constexpr Option<T&> first() const { return len_ != 0 ? Option<T&>(ptr_[0]) : Option<T&>(); }
    constexpr Option<T&> last() const { return len_ != 0 ? Option<T&>(ptr_[len_ - 1]) : Option<T&>(); }

    // The elements [start, end), [start, len) and [0, end).
    constexpr Slice slice(usize start, usize end, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(start > end)) slice::index::slice_index_order_fail(start, end, caller);
        if (ZEPH_UNLIKELY(end > len_)) slice::index::slice_end_index_len_fail(end, len_, caller);
        return Slice(ptr_ + start, end - start);
    }
    constexpr Slice slice_from(usize start, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(start > len_)) slice::index::slice_start_index_len_fail(start, len_, caller);
        return Slice(ptr_ + start, len_ - start);
    }
    constexpr Slice slice_to(usize end, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(end > len_)) slice::index::slice_end_index_len_fail(end, len_, caller);
        return Slice(ptr_, end);
    }
    // The range two bounds describe.
    constexpr Slice slice(slice::index::Bound start, slice::index::Bound end,
                          std::source_location caller = std::source_location::current()) const {
        slice::index::Range range = slice::index::into_slice_range(len_, start, end, caller);
        // A range open at one end checks only its other bound: s[5..] of a
        // 3-element slice fails on the start, not on the order.
        if (end.kind == slice::index::Bound::Kind::Unbounded) return slice_from(range.start, caller);
        return slice(range.start, range.end, caller);
    }

    // The elements before `mid` and from `mid` on.
    struct Halves {
        Slice first;
        Slice second;
    };
    constexpr Halves split_at(usize mid, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(mid > len_)) slice::index::slice_end_index_len_fail(mid, len_, caller);
        return Halves{Slice(ptr_, mid), Slice(ptr_ + mid, len_ - mid)};
    }

    // Copies all of `source`, which must have the same length, into this
    // slice; the two may overlap.
    constexpr void copy_from_slice(Slice<const typename remove_cv<T>::type> source,
                                   std::source_location caller = std::source_location::current()) const
        requires(!__is_same(T, const typename remove_cv<T>::type)) {
        if (ZEPH_UNLIKELY(source.len() != len_)) slice::copy_len_mismatch_fail(len_, source.len(), caller);
        if constexpr (is_trivially_copyable_v<T>) {
            if (!__builtin_is_constant_evaluated()) {
                if (len_ != 0) __builtin_memmove(ptr_, source.data(), len_ * sizeof(T));
                return;
            }
        }
        if (ptr_ <= source.data()) {
            for (usize i = 0; i < len_; ++i) ptr_[i] = source.data()[i];
        } else {
            for (usize i = len_; i-- > 0;) ptr_[i] = source.data()[i];
        }
    }

    constexpr T& get_unchecked(usize i) const { return ptr_[i]; }
    constexpr Slice sub_unchecked(usize start, usize end) const { return Slice(ptr_ + start, end - start); }

private:
    T* ptr_;
    usize len_;
};

namespace slice::internal {

// Types whose equality is equality of their bytes: integers, characters,
// enumerations, pointers (not floating point, nor classes with an
// operator== of their own).
template <class T> inline constexpr bool bytewise_equal = __has_unique_object_representations(T) && !__is_class(T) &&
                                                          !__is_union(T);

}  // namespace slice::internal

// Element-wise equality of two slices of the same element type.
template <class A, class B>
requires __is_same(typename remove_cv<A>::type, typename remove_cv<B>::type) constexpr bool operator==(Slice<A> a,
                                                                                                       Slice<B> b) {
    if (a.len() != b.len()) return false;
    if constexpr (slice::internal::bytewise_equal<typename remove_cv<A>::type>) {
        if (!__builtin_is_constant_evaluated())
            return a.len() == 0 || __builtin_memcmp(a.data(), b.data(), a.len() * sizeof(A)) == 0;
    }
    for (usize i = 0; i < a.len(); ++i)
        if (!(a.data()[i] == b.data()[i])) return false;
    return true;
}

// Lexicographic order of two slices of the same element type.
template <class A, class B>
requires __is_same(typename remove_cv<A>::type, typename remove_cv<B>::type) &&
    cmp::Ordered<typename remove_cv<A>::type> constexpr auto operator<=>(Slice<A> a, Slice<B> b) {
    using T = const typename remove_cv<A>::type;
    return cmp::lexicographic<T>(a.data(), a.len(), b.data(), b.len());
}

// Str::as_bytes is defined here, with the type it returns.
inline Slice<const u8> Str::as_bytes() const { return Slice<const u8>(bytes(), len()); }

}  // namespace core
