// Moving elements between slots of raw memory, for the buffers of the heap
// layer.
//
// Relocating an element constructs it at its destination from the source
// with its move constructor and then destroys the source, which is left as
// raw memory. Only trivially copyable types are moved as bytes: any other
// type may hold pointers into itself or be registered elsewhere by address.
#pragma once

#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"

namespace alloc::internal {

template <class T> inline constexpr bool is_bitwise_relocatable_v = __is_trivially_copyable(T);

// Relocates n elements from src to dst, lowest first: right for disjoint
// ranges and for dst below src.
template <class T> void relocate_forward(T* dst, T* src, core::usize n) {
    if constexpr (is_bitwise_relocatable_v<T>) {
        if (n != 0) __builtin_memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else {
        for (core::usize i = 0; i < n; ++i) {
            new (static_cast<void*>(dst + i)) T(core::move(src[i]));
            src[i].~T();
        }
    }
}

// Relocates n elements from src to dst, highest first: right for dst above
// src when the ranges overlap.
template <class T> void relocate_backward(T* dst, T* src, core::usize n) {
    if constexpr (is_bitwise_relocatable_v<T>) {
        if (n != 0) __builtin_memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else {
        for (core::usize i = n; i > 0; --i) {
            new (static_cast<void*>(dst + i - 1)) T(core::move(src[i - 1]));
            src[i - 1].~T();
        }
    }
}

template <class T> void destroy_range(T* first, core::usize n) {
    if constexpr (!core::is_trivially_destructible_v<T>) {
        for (core::usize i = 0; i < n; ++i) first[i].~T();
    }
}

// A copy of `value` for a new buffer: types without copy constructors copy
// through an explicit clone() (Vec, String, Box), others copy-construct.
template <class T> T clone_value(const T& value) {
    if constexpr (requires { {value.clone()}; })
        return value.clone();
    else
        return T(value);
}

}  // namespace alloc::internal
