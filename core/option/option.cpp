/*
 * Out-of-line failure paths for the option accessors: each turns its text into a panic at the
 * position handed in.
 */
#include "core/option/option.hpp"

#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"

namespace core::option {

void unwrap_failed(panic::LocationRef caller) {
    panicking::panic("called `Option::unwrap()` on a `None` value", caller);
}

void expect_failed(Str message, panic::LocationRef caller) {
    panicking::panic_fmt(fmt::format_args<"{}">(message), caller);
}

}  // namespace core::option
