/*
 * Out-of-line panic paths for the slice-advance checks; each reports the source position handed to
 * it, not its own.
 */
#include "zeph/io/io_slice.hpp"

#include "core/panicking.hpp"

namespace zeph::io::internal {

void advance_io_slice_failed(core::panic::LocationRef caller) {
    core::panicking::panic("advancing IoSlice beyond its length", caller);
}

void advance_io_slices_failed(core::panic::LocationRef caller) {
    core::panicking::panic("advancing io slices beyond their length", caller);
}

}  // namespace zeph::io::internal
