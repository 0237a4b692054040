// Byte search in a byte view: the first (`memchr`) or last (`memrchr`)
// index of a byte, or None.
//
// Views shorter than 16 bytes are scanned byte by byte. Longer ones are read
// 16 bytes per load with SSE2 (64 bytes per step in the body), aligned in
// the body, with the first and last 16 bytes read unaligned so that no load
// leaves the view. Neither function allocates.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace core::slice::memchr {

ZEPH_EXPORT Option<usize> memchr(u8 x, Slice<const u8> text);
ZEPH_EXPORT Option<usize> memrchr(u8 x, Slice<const u8> text);

}  // namespace core::slice::memchr
