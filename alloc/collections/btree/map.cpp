/*
 * Ends a range() call whose bounds check_range rejected, with a panic at the caller's location.
 */
#include "alloc/collections/btree/map.hpp"

#include "core/panicking.hpp"

namespace alloc::collections::btree::internal {

void range_start_after_end(core::panic::LocationRef caller) {
    core::panicking::panic("range start is greater than range end in BTreeMap", caller);
}

// Equal means neither key orders before the other: Excluded(3) to Excluded(3) lands here, while
// Included(3) to Excluded(3) passes the check.
void range_equal_and_excluded(core::panic::LocationRef caller) {
    core::panicking::panic("range start and end are equal and excluded in BTreeMap", caller);
}

}  // namespace alloc::collections::btree::internal
