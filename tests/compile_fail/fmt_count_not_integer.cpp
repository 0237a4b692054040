// expect-error: must be an integer
#include "core/fmt/format_string.hpp"

struct Opaque {};

core::fmt::Result render(core::fmt::Write& sink);
core::fmt::Result render(core::fmt::Write& sink) { return core::fmt::write<"{:1$}">(sink, 1, core::Str("w")); }
