// Byte search through the C library's memchr and memrchr, for the
// operating-system layer. Same results as core::slice::memchr.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace zeph::sys::unix_::memchr {

// Empty views are answered without calling the C library.
ZEPH_EXPORT core::Option<core::usize> memchr(core::u8 x, core::Slice<const core::u8> text);
ZEPH_EXPORT core::Option<core::usize> memrchr(core::u8 x, core::Slice<const core::u8> text);

}  // namespace zeph::sys::unix_::memchr
