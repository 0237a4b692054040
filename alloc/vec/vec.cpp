/*
 * Out-of-line panics for Vec's index checks. The header's templates call these after a check has
 * failed, so message formatting stays out of every instantiation. Each passes the caller's
 * location on, so that the panic points at the code that used the Vec.
 */
#include "alloc/vec/vec.hpp"

#include "core/fmt/format_string.hpp"

namespace alloc::vec::internal {

void swap_remove_assert_failed(core::usize index, core::usize len, core::panic::LocationRef caller) {
    core::panicking::panic_fmt(core::fmt::format_args<"swap_remove index (is {}) should be < len (is {})">(index, len),
                               caller);
}

// Index len is allowed, since inserting there appends: with 3 elements, insert(3) works and
// insert(4) ends here.
void insert_assert_failed(core::usize index, core::usize len, core::panic::LocationRef caller) {
    core::panicking::panic_fmt(core::fmt::format_args<"insertion index (is {}) should be <= len (is {})">(index, len),
                               caller);
}

void remove_assert_failed(core::usize index, core::usize len, core::panic::LocationRef caller) {
    core::panicking::panic_fmt(core::fmt::format_args<"removal index (is {}) should be < len (is {})">(index, len),
                               caller);
}

void split_off_assert_failed(core::usize at, core::usize len, core::panic::LocationRef caller) {
    core::panicking::panic_fmt(core::fmt::format_args<"`at` split index (is {}) should be <= len (is {})">(at, len),
                               caller);
}

}  // namespace alloc::vec::internal
