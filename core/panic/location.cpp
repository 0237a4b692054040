/*
 * Passes a Location's three accessors to one write_fmt request and returns its Result unchanged.
 */
#include "core/panic/location.hpp"

#include "core/fmt/format_string.hpp"

namespace core::panic {

fmt::Result display_location(const Location& location, fmt::Formatter& f) {
    return f.write_fmt(fmt::format_args<"{}:{}:{}">(location.file(), location.line(), location.column()));
}

}  // namespace core::panic
