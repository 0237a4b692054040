// alloc::fmt::format: formatting into a new String.
//
//     ::alloc::string::String s = alloc::fmt::format<"{} + {} = {}">(1, 2, 3);
//     ::alloc::string::String t = alloc::fmt::format(args);   // a core::fmt::Arguments
//
// A request that is constant text (no arguments, at most one piece) is
// copied into a String of exactly its length without running the driver.
// Otherwise format_inner sizes the String once from
// Arguments::estimated_capacity() and renders into it. A renderer that
// returns an error although the String never refuses text is a bug, and
// format panics with "a formatting trait implementation returned an error".
#pragma once

#include "alloc/string.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/format_string.hpp"
#include "core/option/option.hpp"
#include "core/str/str.hpp"

namespace alloc::fmt {

// Renders `args` into a new String sized by its estimated capacity.
ZEPH_EXPORT string::String format_inner(const core::fmt::Arguments& args);

inline string::String format(const core::fmt::Arguments& args) {
    core::Option<core::Str> constant = args.as_str();
    if (constant.is_some()) return string::String::from(constant.unwrap_unchecked());
    return format_inner(args);
}

// Renders format string S over `args` (checked at compile time, see
// core/fmt/format_string.hpp) into a new String.
template <core::fmt::FixedString S, class... Args> string::String format(const Args&... args) {
    return format(core::fmt::format_args<S>(args...));
}

}  // namespace alloc::fmt
