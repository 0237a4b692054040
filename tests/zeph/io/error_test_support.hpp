// Rendering for checks: the text of values formatted into a String.
//
//     CHECK_EQ(render<"{:>8}">(error), "    oops");   // the String lives to the end of the check
#pragma once

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"

template <core::fmt::FixedString S, class... T> alloc::string::String render(const T&... values) {
    return alloc::fmt::format<S>(values...);
}
