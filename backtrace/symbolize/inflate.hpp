// The DEFLATE decoder for compressed debug sections: a zlib stream (its
// 2-byte header, the DEFLATE blocks, the Adler-32 trailer) inflated into a
// buffer of known size. Success only when the stream ends, all input is
// consumed, the checksum matches and the buffer is filled exactly; any
// malformed input is a failure, never a read or write out of bounds.
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"

namespace zeph::stacktrace::symbolize::inflate {

ZEPH_EXPORT bool zlib_decompress(core::Slice<const core::u8> input, core::Slice<core::u8> output);

}  // namespace zeph::stacktrace::symbolize::inflate
