// Byte views of test texts, and the text of a byte view.
//
//     Slice<const u8> b = zt_support::bytes_of("a\0b", 3);   // embedded NULs kept
//     Slice<const u8> c = zt_support::bytes_of("text");      // up to the NUL
//     Slice<const u8> d = zt_support::bytes_of(core::Str("text"));
//     CHECK_EQ(zt_support::str_of(b), "a\0b");               // the bytes as a Str, unchecked
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace zt_support {

inline core::Slice<const core::u8> bytes_of(const char* s, core::usize n) {
    return core::Slice<const core::u8>(reinterpret_cast<const core::u8*>(s), n);
}
inline core::Slice<const core::u8> bytes_of(core::Str s) { return s.as_bytes(); }
inline core::Slice<const core::u8> bytes_of(const char* s) { return bytes_of(core::Str::from_c_str(s)); }

// The bytes as a Str, valid UTF-8 or not (for comparing and showing them).
inline core::Str str_of(core::Slice<const core::u8> b) {
    return core::Str(reinterpret_cast<const char*>(b.data()), b.len());
}

}  // namespace zt_support
