// expect-error: '}' without a matching '{'
#include "core/fmt/format_string.hpp"

struct Opaque {};

core::fmt::Result render(core::fmt::Write& sink);
// The closing brace has no opening partner, so this call must not compile.
core::fmt::Result render(core::fmt::Write& sink) { return core::fmt::write<"value: }">(sink); }
