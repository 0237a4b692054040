#include "alloc/alloc.hpp"

#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"

namespace alloc::alloc {

namespace {

// The library's allocation-error handler. It is the one place between the
// heap layer and the process-wide reaction, which the operating-system layer
// owns.
[[noreturn]] void alloc_error_handler(core::alloc::Layout layout) { vesk_oom(layout); }

}  // namespace

void handle_alloc_error(core::alloc::Layout layout) { alloc_error_handler(layout); }

}  // namespace alloc::alloc

extern "C" void __vbq_oom(core::usize size, core::usize) {
    core::panicking::panic_fmt(core::fmt::format_args<"memory allocation of {} bytes failed">(size));
}
