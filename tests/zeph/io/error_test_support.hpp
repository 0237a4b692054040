// Rendering for checks: text that outlives the String it was made in.
//
// CHECK_EQ binds its operands by reference, so a view of a temporary String
// would dangle inside the check. render and text_of copy the text into one
// of eight static slots and return a view of that: it stays valid until
// eight more texts have been made.
#pragma once

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "core/str/str.hpp"

namespace error_test_support {

inline core::Str keep(core::Str text) {
    static char slots[8][1024];
    static unsigned next = 0;
    char* slot = slots[next++ % 8];
    core::usize n = text.len() < sizeof slots[0] ? text.len() : sizeof slots[0];
    __builtin_memcpy(slot, text.data(), n);
    return core::Str(slot, n);
}

}  // namespace error_test_support

inline core::Str text_of(const alloc::string::String& s) { return error_test_support::keep(s.as_str()); }

template <core::fmt::FixedString S, class... T> core::Str render(const T&... values) {
    return text_of(alloc::fmt::format<S>(values...));
}
