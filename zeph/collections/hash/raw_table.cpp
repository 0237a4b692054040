/*
 * Handles the parts of the hash table that need no element type: placing buckets and control bytes
 * in one memory block, choosing sizes and scanning control bytes. allocate and free both take the
 * block's shape from place(), so a table must be freed with the TableLayout it was allocated with.
 * A table without buckets points at the shared EMPTY_GROUP, so free and clear_ctrl return early
 * for it.
 */
#include "zeph/collections/hash/raw_table.hpp"

#include <string.h>

#include "alloc/alloc.hpp"
#include "alloc/raw_vec.hpp"
#include "core/alloc/layout.hpp"

namespace zeph::collections::hash::raw {

using ::alloc::collections::TryReserveError;
using ::alloc::collections::TryReserveErrorKind;

// RawTable::insert finds an EMPTY byte here with growth_left_ at 0, so it reserves real buckets
// before it writes.
alignas(16) const u8 EMPTY_GROUP[GROUP_WIDTH] = {EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY,
                                                 EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY};

namespace {

// The buckets first, then the control bytes at a multiple of 16.
struct Placement {
    usize ctrl_offset;
    core::alloc::Layout layout;
};

// None when a size wraps or the total exceeds ISIZE_MAX. For 4 buckets of 6 bytes, data is 24, the
// control bytes start at 32 and the total is 32 + 4 + 16 = 52.
core::Option<Placement> place(TableLayout layout, usize buckets) {
    if (buckets > ~usize{0} / layout.size) return core::None;
    const usize data = buckets * layout.size;
    const usize ctrl_offset = (data + GROUP_WIDTH - 1) & ~(GROUP_WIDTH - 1);
    if (ctrl_offset < data) return core::None;
    const usize total = ctrl_offset + buckets + GROUP_WIDTH;
    if (total < ctrl_offset || total > static_cast<usize>(core::ISIZE_MAX)) return core::None;
    const usize align = layout.align > GROUP_WIDTH ? layout.align : GROUP_WIDTH;
    return core::Some(Placement{ctrl_offset, core::alloc::Layout::from_size_align_unchecked(total, align)});
}

}  // namespace

core::Result<RawTableInner, TryReserveError> RawTableInner::allocate(TableLayout layout, usize buckets) {
    const core::Option<Placement> p = place(layout, buckets);
    if (p.is_none()) return core::Err(TryReserveError(TryReserveErrorKind::CapacityOverflow()));
    const Placement& at = p.unwrap_unchecked();
    u8* base = static_cast<u8*>(::alloc::alloc::Global::allocate(at.layout));
    if (base == nullptr) return core::Err(TryReserveError(TryReserveErrorKind::AllocError(at.layout)));
    RawTableInner t;
    t.data_ = base;
    t.ctrl_ = base + at.ctrl_offset;
    t.bucket_mask_ = buckets - 1;
    t.items_ = 0;
    t.growth_left_ = bucket_mask_to_capacity(buckets - 1);
    ::memset(t.ctrl_, EMPTY, buckets + GROUP_WIDTH);
    return core::Ok(t);
}

void RawTableInner::free(TableLayout layout) {
    if (is_unallocated()) return;
    // Cannot be None, since allocate already placed a table from the same numbers.
    const Placement at = place(layout, bucket_mask_ + 1).unwrap_unchecked();
    ::alloc::alloc::Global::deallocate(data_, at.layout);
    *this = RawTableInner();
}

// Larger tables fill to 7/8: 14 elements give 14 * 8 / 7 = 16 buckets, but 15 give 17, rounded up
// to 32. Small ones keep one bucket free, so 3 elements fit in 4 and 7 in 8.
core::Option<usize> RawTableInner::capacity_to_buckets(usize capacity) {
    if (capacity < 8) return core::Some(capacity < 4 ? usize{4} : usize{8});
    if (capacity > ~usize{0} / 8) return core::None;
    const usize adjusted = capacity * 8 / 7;
    // The next power of two at or above `adjusted`.
    const usize shift = 64 - static_cast<usize>(__builtin_clzl(adjusted - 1));
    if (shift >= 63) return core::None;
    return core::Some(usize{1} << shift);
}

void RawTableInner::clear_ctrl() {
    if (is_unallocated()) return;
    ::memset(ctrl_, EMPTY, bucket_mask_ + 1 + GROUP_WIDTH);
    items_ = 0;
    // Tombstones were wiped too, so the whole capacity is available again.
    growth_left_ = bucket_mask_to_capacity(bucket_mask_);
}

usize RawTableInner::next_full(usize from) const {
    const usize buckets = bucket_mask_ + 1;
    if (is_unallocated()) return NOT_FOUND;
    // Scanning starts at a group boundary: from 18 gives base 16 and skip 2.
    usize base = from & ~(GROUP_WIDTH - 1);
    // The bytes of the first group before `from` are not wanted.
    unsigned skip = static_cast<unsigned>(from - base);
    while (base < buckets) {
        BitMask m = Group::load(ctrl_ + base).match_full();
        for (; m; m.remove_lowest()) {
            const usize i = m.lowest();
            if (i >= skip) return base + i;
        }
        skip = 0;
        base += GROUP_WIDTH;
    }
    return NOT_FOUND;
}

RawTableInner::Census RawTableInner::census() const {
    Census c{0, 0, 0};
    // Stops before the repeated control bytes, so no bucket is counted twice.
    for (usize i = 0; i < buckets(); ++i) {
        if (is_full(ctrl_[i]))
            c.full += 1;
        else if (ctrl_[i] == DELETED)
            c.deleted += 1;
        else
            c.empty += 1;
    }
    return c;
}

void reserve_failed(TryReserveError error) { ::alloc::raw_vec::handle_reserve_error(error); }

}  // namespace zeph::collections::hash::raw
