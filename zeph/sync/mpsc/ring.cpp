/*
 * Allocates and frees a ring's raw, unconstructed storage, sending size overflow and exhausted
 * memory to separate handlers.
 */
#include "zeph/sync/mpsc/ring.hpp"

#include "alloc/raw_vec.hpp"

namespace zeph::sync::mpsc::internal {

void* ring_allocate(core::usize size, core::usize align, core::usize count) {
    core::Result<core::alloc::Layout, core::alloc::LayoutError> layout =
        core::alloc::Layout::array_of(size, align, count);
    if (layout.is_err()) ::alloc::raw_vec::capacity_overflow();
    void* p = ::alloc::alloc::Global::allocate(layout.unwrap_unchecked());
    if (p == nullptr) ::alloc::alloc::handle_alloc_error(layout.unwrap_unchecked());
    return p;
}

// Size, alignment and count must match the allocation; the product is unchecked because array_of
// already accepted it.
void ring_free(void* ptr, core::usize size, core::usize align, core::usize count) {
    ::alloc::alloc::Global::deallocate(ptr, core::alloc::Layout::from_size_align_unchecked(size * count, align));
}

}  // namespace zeph::sync::mpsc::internal
