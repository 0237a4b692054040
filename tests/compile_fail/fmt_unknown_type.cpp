// expect-error: unknown format type
#include "core/fmt/format_string.hpp"

struct Opaque {};

core::fmt::Result render(core::fmt::Write& sink);
// The letter q names no format type, so this call must not compile.
core::fmt::Result render(core::fmt::Write& sink) { return core::fmt::write<"{:q}">(sink, 1); }
