#include "zeph/alloc.hpp"

#include <stdlib.h>
#include <string.h>

#include "alloc/alloc.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/process.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace zeph::alloc {

namespace {

using core::usize;
using core::alloc::Layout;

// The alignment that malloc guarantees on x86-64 with musl.
constexpr usize MIN_ALIGN = 16;

ZEPH_ALWAYS_INLINE bool malloc_suffices(usize align, usize size) { return align <= MIN_ALIGN && align <= size; }

// posix_memalign accepts only multiples of the pointer size.
void* aligned_malloc(usize size, usize align) {
    void* block = nullptr;
    usize alignment = align < sizeof(void*) ? sizeof(void*) : align;
    if (::posix_memalign(&block, alignment, size) != 0) return nullptr;
    return block;
}

ZEPH_ALWAYS_INLINE void* system_alloc(usize size, usize align) {
    if (ZEPH_LIKELY(malloc_suffices(align, size))) return ::malloc(size);
    return aligned_malloc(size, align);
}

ZEPH_ALWAYS_INLINE void* system_alloc_zeroed(usize size, usize align) {
    if (ZEPH_LIKELY(malloc_suffices(align, size))) return ::calloc(size, 1);
    void* block = aligned_malloc(size, align);
    if (block != nullptr) ::memset(block, 0, size);
    return block;
}

ZEPH_ALWAYS_INLINE void system_dealloc(void* ptr) { ::free(ptr); }

ZEPH_NOINLINE void* realloc_fallback(void* ptr, usize old_size, usize align, usize new_size) {
    void* block = aligned_malloc(new_size, align);
    if (block == nullptr) return nullptr;
    ::memcpy(block, ptr, old_size < new_size ? old_size : new_size);
    ::free(ptr);
    return block;
}

ZEPH_ALWAYS_INLINE void* system_realloc(void* ptr, usize old_size, usize align, usize new_size) {
    if (ZEPH_LIKELY(malloc_suffices(align, new_size))) return ::realloc(ptr, new_size);
    return realloc_fallback(ptr, old_size, align, new_size);
}

// Written with the panic-output writer: this runs when memory is gone, so it
// must not allocate. A failed write has nowhere to be reported.
void default_alloc_error_hook(Layout layout) {
    zeph::sys::unix_::stdio::RawStderr err;
    (void)core::fmt::write<"memory allocation of {} bytes failed\n">(err, layout.size());
}

// Empty (null) means the default hook. Constant-initialized, never destroyed.
AllocErrorHook hook_slot = nullptr;

}  // namespace

void* System::alloc(Layout layout) { return system_alloc(layout.size(), layout.align()); }
void* System::alloc_zeroed(Layout layout) { return system_alloc_zeroed(layout.size(), layout.align()); }
void System::dealloc(void* ptr, Layout) { system_dealloc(ptr); }
void* System::realloc(void* ptr, Layout layout, usize new_size) {
    return system_realloc(ptr, layout.size(), layout.align(), new_size);
}

void set_alloc_error_hook(AllocErrorHook hook) { (void)__atomic_exchange_n(&hook_slot, hook, __ATOMIC_SEQ_CST); }

AllocErrorHook take_alloc_error_hook() {
    AllocErrorHook hook = __atomic_exchange_n(&hook_slot, nullptr, __ATOMIC_SEQ_CST);
    return hook != nullptr ? hook : &default_alloc_error_hook;
}

}  // namespace zeph::alloc

// The shims. They have default visibility and are defined weak, so that the
// compiler binds no call of the library to them directly: libzeph.so calls
// them through the dynamic linker, and a program's own definitions replace
// them everywhere.
extern "C" {

__attribute__((weak)) void* __vesk_alloc(core::usize size, core::usize align) {
    return zeph::alloc::system_alloc(size, align);
}

__attribute__((weak)) void __vesk_dealloc(void* ptr, core::usize, core::usize) { zeph::alloc::system_dealloc(ptr); }

__attribute__((weak)) void* __vesk_realloc(void* ptr, core::usize old_size, core::usize align, core::usize new_size) {
    return zeph::alloc::system_realloc(ptr, old_size, align, new_size);
}

__attribute__((weak)) void* __vesk_alloc_zeroed(core::usize size, core::usize align) {
    return zeph::alloc::system_alloc_zeroed(size, align);
}

void vesk_oom(core::alloc::Layout layout) {
    zeph::alloc::AllocErrorHook hook = __atomic_load_n(&zeph::alloc::hook_slot, __ATOMIC_SEQ_CST);
    if (hook == nullptr) hook = &zeph::alloc::default_alloc_error_hook;
    hook(layout);
    // Even when the hook returns: there is no memory to go on with.
    zeph::process::abort();
}

}  // extern "C"
