// The heap layer's allocation entry points.
//
// Every allocation of the library goes through the four shims below, which
// libzeph.so defines (over the C library's allocator, see zeph/alloc.hpp) and
// calls through the dynamic linker: a program that defines a shim itself
// replaces it for the library too. Callers pass to __vesk_dealloc and
// __vesk_realloc the size and alignment the block was allocated with; a size
// is never 0 (empty buffers own no memory) and an alignment is a power of two.
// One exception: the global operator delete cannot know the size of a block
// from operator new and passes size 0 to __vesk_dealloc (alloc/new_delete.cpp).
//
// A null result of a shim is never passed on: the fallible operations report
// it as an error value, the others call handle_alloc_error, which ends the
// process through the allocation-error hook and an abort, without unwinding.
#pragma once

#include "core/alloc/layout.hpp"
#include "core/base.hpp"

extern "C" {

// A new block of `size` bytes aligned to `align`, or null.
ZEPH_EXPORT void* __vesk_alloc(core::usize size, core::usize align);
// Frees a block from the shims (size 0: unknown, from operator delete).
ZEPH_EXPORT void __vesk_dealloc(void* ptr, core::usize size, core::usize align);
// Resizes a block to `new_size` bytes, moving it if needed. On null the old
// block is still valid and unchanged.
ZEPH_EXPORT void* __vesk_realloc(void* ptr, core::usize old_size, core::usize align, core::usize new_size);
// As __vesk_alloc, with the block filled with zeros.
ZEPH_EXPORT void* __vesk_alloc_zeroed(core::usize size, core::usize align);

// The process's reaction to a failed allocation: runs the allocation-error
// hook (zeph::alloc::set_alloc_error_hook) and aborts, even if the hook
// returns. Defined by the operating-system layer.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void vesk_oom(core::alloc::Layout layout);

// The heap layer's own fallback handler: panics with "memory allocation of
// {size} bytes failed". The library's handler path does not use it.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void __vbq_oom(core::usize size, core::usize align);

}  // extern "C"

namespace alloc::alloc {

// The allocator of the heap layer: the shims, with layouts.
struct Global {
    static void* allocate(core::alloc::Layout layout) { return __vesk_alloc(layout.size(), layout.align()); }
    static void* allocate_zeroed(core::alloc::Layout layout) {
        return __vesk_alloc_zeroed(layout.size(), layout.align());
    }
    static void deallocate(void* ptr, core::alloc::Layout layout) {
        __vesk_dealloc(ptr, layout.size(), layout.align());
    }
    static void* reallocate(void* ptr, core::alloc::Layout layout, core::usize new_size) {
        return __vesk_realloc(ptr, layout.size(), layout.align(), new_size);
    }
};

// Ends the process after an allocation of `layout` failed. Never returns and
// never unwinds.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void handle_alloc_error(core::alloc::Layout layout);

}  // namespace alloc::alloc
