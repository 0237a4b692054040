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

// Copies n bytes from src to dst > src, where the ranges may overlap: the
// gap a buffer opens for an insertion. musl's memmove copies this direction
// a byte at a time (`std; rep movsb`, some 16 times slower than forwards),
// so the bytes move here in 16-byte blocks from the top down. Each block is
// loaded before it is stored and lies below every byte stored so far, so no
// byte is overwritten before it is read; the lowest block, which may overlap
// the one above it, is loaded first and stored last. Shorter copies load
// everything before they store.
ZEPH_ALWAYS_INLINE void move_bytes_up(void* dst, const void* src, core::usize n) {
    auto* to = static_cast<unsigned char*>(dst);
    const auto* from = static_cast<const unsigned char*>(src);
    // Fixed-size copies through a local compile to one load and one store.
    auto copy_via = [](auto& block, unsigned char* at, const unsigned char* from_at) {
        __builtin_memcpy(&block, from_at, sizeof block);
        __builtin_memcpy(at, &block, sizeof block);
    };
    if (n >= 16) {
        unsigned char lowest[16], block[16];
        __builtin_memcpy(lowest, from, 16);
        for (core::usize end = n; end > 16; end -= 16) copy_via(block, to + end - 16, from + end - 16);
        __builtin_memcpy(to, lowest, 16);
    } else if (n >= 8) {
        core::u64 low, high;
        __builtin_memcpy(&low, from, 8);
        copy_via(high, to + n - 8, from + n - 8);
        __builtin_memcpy(to, &low, 8);
    } else if (n >= 4) {
        core::u32 low, high;
        __builtin_memcpy(&low, from, 4);
        copy_via(high, to + n - 4, from + n - 4);
        __builtin_memcpy(to, &low, 4);
    } else if (n > 0) {
        const unsigned char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[n - 1] = last;
        to[n / 2] = middle;
        to[0] = first;
    }
}

// Relocates n elements from src to dst, highest first: right for dst above
// src when the ranges overlap.
template <class T> void relocate_backward(T* dst, T* src, core::usize n) {
    if constexpr (is_bitwise_relocatable_v<T>) {
        move_bytes_up(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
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
