// expect-error: this value has no Debug form
#include "core/fmt/format_string.hpp"

struct Opaque {};

core::fmt::Result render(core::fmt::Formatter& f);
core::fmt::Result render(core::fmt::Formatter& f) { return f.debug_tuple_field1_finish("Wrapper", Opaque{}); }
