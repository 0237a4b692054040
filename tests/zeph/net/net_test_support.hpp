// Shared helpers of the networking tests.
#pragma once

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "core/str/str.hpp"
#include "tests/harness/harness.hpp"

namespace net_test {

inline core::Slice<const core::u8> bytes(core::Str s) { return s.as_bytes(); }

inline core::Str as_text(core::Str s) { return s; }
inline core::Str as_text(const char* s) { return core::Str::from_c_str(s); }
inline core::Str as_text(const ::alloc::string::String& s) { return s.as_str(); }

}  // namespace net_test

// CHECK_TEXT(expected, expression giving a String): keeps both sides alive
// while they are compared (expected may be text or a String).
#define CHECK_TEXT(expected, ...)                                       \
    do {                                                                \
        const auto& zt_expected_ = (expected);                          \
        const ::alloc::string::String zt_text_ = (__VA_ARGS__);         \
        CHECK_EQ(zt_text_.as_str(), ::net_test::as_text(zt_expected_)); \
    } while (0)
