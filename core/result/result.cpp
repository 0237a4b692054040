#include "core/result/result.hpp"

#include "core/fmt/format_string.hpp"

namespace core::result {
namespace {

// An argument that already carries its renderer, shown with "{}".
struct Rendered {
    fmt::ArgumentV1 arg;
};

}  // namespace
}  // namespace core::result

template <> struct core::fmt::Display<core::result::Rendered> {
    static Result fmt(const result::Rendered& r, Formatter& f) { return r.arg.formatter(r.arg.value, f); }
};

namespace core::result {

fmt::Result internal::debug_unit(const void*, fmt::Formatter& f) { return f.write_str("()"); }

void unwrap_failed(Str message, fmt::ArgumentV1 value, panic::LocationRef caller) {
    panicking::panic_fmt(fmt::format_args<"{}: {}">(message, Rendered{value}), caller);
}

}  // namespace core::result
