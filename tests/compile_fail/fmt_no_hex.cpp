// expect-error: has no LowerHex form
#include "core/fmt/format_string.hpp"

struct Opaque {};

core::fmt::Result render(core::fmt::Write& sink);
core::fmt::Result render(core::fmt::Write& sink) { return core::fmt::write<"{:x}">(sink, core::Str("text")); }
