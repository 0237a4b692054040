/*
 * Formats a reservation error's kind for the header's Debug specialization, which only forwards
 * here.
 */
#include "alloc/collections/try_reserve_error.hpp"

#include "core/fmt/debug_impls.hpp"

namespace alloc::collections {

core::fmt::Result debug_try_reserve_error_kind(const TryReserveErrorKind& kind, core::fmt::Formatter& f) {
    if (kind.is_capacity_overflow()) return f.write_str("CapacityOverflow");
    // Only AllocError remains, so layout() is the failed request, not CapacityOverflow's size 0,
    // align 1 filler.
    return f.debug_struct("AllocError")
        .field("layout", kind.layout())
        .field("non_exhaustive", core::fmt::DebugValue(nullptr, &core::fmt::internal::debug_unit))
        .finish();
}

}  // namespace alloc::collections
