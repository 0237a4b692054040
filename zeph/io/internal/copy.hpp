// Byte copies for the buffered fast paths.
#pragma once

#include "core/base.hpp"

namespace zeph::io::internal {

// Copies n bytes between non-overlapping regions. Short copies, the common
// case of formatted output (a few digits, a separator, a word), use two
// overlapping loads and stores instead of a call to memcpy, whose start-up
// dominates at these sizes; one byte is stored directly.
ZEPH_ALWAYS_INLINE void copy_bytes(core::u8* dst, const core::u8* src, core::usize n) {
    if (n <= 16) {
        if (n >= 8) {
            core::u64 a, b;
            __builtin_memcpy(&a, src, 8);
            __builtin_memcpy(&b, src + n - 8, 8);
            __builtin_memcpy(dst, &a, 8);
            __builtin_memcpy(dst + n - 8, &b, 8);
        } else if (n >= 4) {
            core::u32 a, b;
            __builtin_memcpy(&a, src, 4);
            __builtin_memcpy(&b, src + n - 4, 4);
            __builtin_memcpy(dst, &a, 4);
            __builtin_memcpy(dst + n - 4, &b, 4);
        } else if (n != 0) {
            core::u8 first = src[0], middle = src[n / 2], last = src[n - 1];
            dst[0] = first;
            dst[n / 2] = middle;
            dst[n - 1] = last;
        }
        return;
    }
    __builtin_memcpy(dst, src, n);
}

}  // namespace zeph::io::internal
