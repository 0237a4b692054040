#include "zeph/sys/unix/memchr.hpp"

#include <string.h>

namespace zeph::sys::unix_::memchr {

// An empty view may have a null pointer, which the C functions must not be
// given; it has no match anyway.
core::Option<core::usize> memchr(core::u8 x, core::Slice<const core::u8> text) {
    if (text.is_empty()) return core::None;
    const void* found = ::memchr(text.data(), x, text.len());
    if (found == nullptr) return core::None;
    return static_cast<core::usize>(static_cast<const core::u8*>(found) - text.data());
}

core::Option<core::usize> memrchr(core::u8 x, core::Slice<const core::u8> text) {
    if (text.is_empty()) return core::None;
    const void* found = ::memrchr(text.data(), x, text.len());
    if (found == nullptr) return core::None;
    return static_cast<core::usize>(static_cast<const core::u8*>(found) - text.data());
}

}  // namespace zeph::sys::unix_::memchr
