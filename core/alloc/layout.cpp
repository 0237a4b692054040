/*
 * Renders a Layout for Debug, wrapping the alignment in a private type so that its exponent is
 * shown too.
 */
#include "core/alloc/layout.hpp"

#include "core/fmt/format_string.hpp"

namespace core::alloc {
namespace {

// An alignment as "8 (1 << 3)".
struct AlignShown {
    usize align;
};

}  // namespace
}  // namespace core::alloc

template <> struct core::fmt::Debug<core::alloc::AlignShown> {
    static Result fmt(core::alloc::AlignShown a, Formatter& f) {
        // Trailing zeros equal the exponent only for a power of two; __builtin_ctzl is undefined
        // for 0.
        return f.write_fmt(format_args<"{} (1 << {})">(a.align, __builtin_ctzl(a.align)));
    }
};

namespace core::alloc {

fmt::Result debug_layout(const Layout& layout, fmt::Formatter& f) {
    return f.debug_struct_field2_finish("Layout", "size", layout.size(), "align", AlignShown{layout.align()});
}

}  // namespace core::alloc
