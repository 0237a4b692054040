// zeph::alloc: the system allocator behind the allocation shims, and the
// allocation-error hook.
//
// System is the C library's malloc family with alignment handling: requests
// that malloc's own 16-byte alignment satisfies (align ≤ 16 and align ≤
// size) go to malloc, calloc and realloc; all others to posix_memalign with
// at least the pointer size as alignment. libzeph.so's __vesk_alloc and its
// siblings forward to it unless a program defines them itself.
//
// When an allocation fails for good, the process runs the hook with the
// failed layout and aborts, even if the hook returns. The default hook writes
// "memory allocation of {size} bytes failed\n" to standard error without
// allocating. The hook slot is one atomic word.
#pragma once

#include "core/alloc/layout.hpp"
#include "core/base.hpp"

namespace zeph::alloc {

struct ZEPH_EXPORT System {
    static void* alloc(core::alloc::Layout layout);
    static void* alloc_zeroed(core::alloc::Layout layout);
    static void dealloc(void* ptr, core::alloc::Layout layout);
    // On null the old block is unchanged.
    static void* realloc(void* ptr, core::alloc::Layout layout, core::usize new_size);
};

using AllocErrorHook = void (*)(core::alloc::Layout layout);

// Installs `hook`, replacing the previous one.
ZEPH_EXPORT void set_alloc_error_hook(AllocErrorHook hook);
// Empties the slot and returns what it held, or the default hook if it was
// empty.
ZEPH_EXPORT AllocErrorHook take_alloc_error_hook();

}  // namespace zeph::alloc
