// Replaces the allocation shims of the program that includes this header
// (in exactly one of its files) with recording ones.
//
// The program's definitions win over libzeph.so's, also for the library's
// own calls. Each call is counted and the last one's arguments kept; the
// blocks come from zeph::alloc::System, so the rules of the real shims apply.
// `fail_next` makes the next n allocating calls return null.
#pragma once

#include "alloc/alloc.hpp"
#include "core/alloc/layout.hpp"
#include "core/base.hpp"
#include "zeph/alloc.hpp"

namespace shim_recorder {

struct Call {
    void* ptr;
    core::usize size;  // old size for realloc
    core::usize align;
    core::usize new_size;  // realloc only
    void* result;
};

struct Record {
    core::usize allocs, zeroed_allocs, deallocs, reallocs;
    Call last_alloc, last_dealloc, last_realloc;
    int fail_next;

    core::usize calls() const { return allocs + zeroed_allocs + deallocs + reallocs; }
};

inline Record record = {};

inline void reset() { record = Record{}; }

inline bool failing() {
    if (record.fail_next <= 0) return false;
    --record.fail_next;
    return true;
}

inline core::alloc::Layout layout(core::usize size, core::usize align) {
    return core::alloc::Layout::from_size_align_unchecked(size, align);
}

}  // namespace shim_recorder

extern "C" {

void* __vesk_alloc(core::usize size, core::usize align) {
    using namespace shim_recorder;
    ++record.allocs;
    void* result = failing() ? nullptr : zeph::alloc::System::alloc(layout(size, align));
    record.last_alloc = Call{nullptr, size, align, 0, result};
    return result;
}

void* __vesk_alloc_zeroed(core::usize size, core::usize align) {
    using namespace shim_recorder;
    ++record.zeroed_allocs;
    void* result = failing() ? nullptr : zeph::alloc::System::alloc_zeroed(layout(size, align));
    record.last_alloc = Call{nullptr, size, align, 0, result};
    return result;
}

void __vesk_dealloc(void* ptr, core::usize size, core::usize align) {
    using namespace shim_recorder;
    ++record.deallocs;
    record.last_dealloc = Call{ptr, size, align, 0, nullptr};
    zeph::alloc::System::dealloc(ptr, layout(size, align));
}

void* __vesk_realloc(void* ptr, core::usize old_size, core::usize align, core::usize new_size) {
    using namespace shim_recorder;
    ++record.reallocs;
    void* result = failing() ? nullptr : zeph::alloc::System::realloc(ptr, layout(old_size, align), new_size);
    record.last_realloc = Call{ptr, old_size, align, new_size, result};
    return result;
}

}  // extern "C"
