// expect-error: refers to an argument that was not passed
#include "core/fmt/format_string.hpp"

struct Opaque {};

core::fmt::Result render(core::fmt::Write& sink);
core::fmt::Result render(core::fmt::Write& sink) { return core::fmt::write<"{} and {}">(sink, 1); }
