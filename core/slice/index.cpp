/*
 * Raises the slice panics without checking anything itself: each function formats the offending
 * numbers, or passes a fixed text when a bound has no successor in usize, and hands it to
 * core::panicking with the caller's position.
 */
#include "core/slice/index.hpp"

#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"

namespace core::slice::index {

void slice_start_index_len_fail(usize index, usize len, panic::LocationRef caller) {
    panicking::panic_fmt(fmt::format_args<"range start index {} out of range for slice of length {}">(index, len),
                         caller);
}

void slice_end_index_len_fail(usize index, usize len, panic::LocationRef caller) {
    panicking::panic_fmt(fmt::format_args<"range end index {} out of range for slice of length {}">(index, len),
                         caller);
}

void slice_index_order_fail(usize start, usize end, panic::LocationRef caller) {
    panicking::panic_fmt(fmt::format_args<"slice index starts at {} but ends at {}">(start, end), caller);
}

void slice_start_index_overflow_fail(panic::LocationRef caller) {
    panicking::panic("attempted to index slice from after maximum usize", caller);
}

void slice_end_index_overflow_fail(panic::LocationRef caller) {
    panicking::panic("attempted to index slice up to maximum usize", caller);
}

}  // namespace core::slice::index

namespace core::slice {

void copy_len_mismatch_fail(usize dst_len, usize src_len, panic::LocationRef caller) {
    // The message names the source first, so the arguments go in the opposite order to the
    // parameters: dst_len 4 and src_len 3 print 3, then 4.
    panicking::panic_fmt(
        fmt::format_args<"source slice length ({}) does not match destination slice length ({})">(src_len, dst_len),
        caller);
}

}  // namespace core::slice
