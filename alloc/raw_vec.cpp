/*
 * Ends a reservation that cannot be met, by panicking or by handing the failed layout to
 * handle_alloc_error.
 */
#include "alloc/raw_vec.hpp"

#include "core/panicking.hpp"

namespace alloc::raw_vec {

void capacity_overflow() { core::panicking::panic("capacity overflow"); }

void handle_reserve_error(TryReserveError error) {
    if (error.kind().is_capacity_overflow()) capacity_overflow();
    ::alloc::alloc::handle_alloc_error(error.kind().layout());
}

}  // namespace alloc::raw_vec
