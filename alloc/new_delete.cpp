// The global operator new and operator delete in all the forms g++ calls.
//
// They allocate through the library's allocation shims, so a program that
// counts or replaces __vesk_alloc sees `new` too. A throwing form that cannot
// allocate calls handle_alloc_error: the allocation-error hook runs (by
// default it writes "memory allocation of {size} bytes failed") and the
// process aborts; no exception is thrown and no new-handler is consulted. The
// nothrow forms return null.
#include "alloc/alloc.hpp"
#include "core/alloc/layout.hpp"
#include "core/lang/new.hpp"

namespace std {
const nothrow_t nothrow{};
}

namespace {

using core::usize;

// The alignment of a plain `new` of `size` bytes: what any object of that
// size can need, at most the default new alignment (16). Never above the
// size, so these requests take malloc's path in the system allocator.
ZEPH_ALWAYS_INLINE usize default_alignment(usize size) {
    if (size >= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    return usize{1} << (63 - __builtin_clzl(size));
}

// Zero-sized requests still get distinct blocks; the shims never see size 0.
ZEPH_ALWAYS_INLINE usize block_size(usize size) { return size == 0 ? 1 : size; }

void* allocate(usize size) noexcept {
    size = block_size(size);
    return __vesk_alloc(size, default_alignment(size));
}

void* allocate_aligned(usize size, std::align_val_t alignment) noexcept {
    return __vesk_alloc(block_size(size), static_cast<usize>(alignment));
}

void* allocate_or_abort(usize size) {
    void* block = allocate(size);
    if (ZEPH_UNLIKELY(block == nullptr)) {
        size = block_size(size);
        alloc::alloc::handle_alloc_error(core::alloc::Layout::from_size_align_unchecked(size, default_alignment(size)));
    }
    return block;
}

void* allocate_aligned_or_abort(usize size, std::align_val_t alignment) {
    void* block = allocate_aligned(size, alignment);
    if (ZEPH_UNLIKELY(block == nullptr))
        alloc::alloc::handle_alloc_error(
            core::alloc::Layout::from_size_align_unchecked(block_size(size), static_cast<usize>(alignment)));
    return block;
}

// The unsized forms cannot tell the shim the block's size: they pass 0
// (see __vesk_dealloc). Null is not handed on.
ZEPH_ALWAYS_INLINE void deallocate(void* block, usize alignment) noexcept {
    if (block != nullptr) __vesk_dealloc(block, 0, alignment);
}

}  // namespace

// A program may replace any of these. Defined weak, so that calls inside the
// library are not bound to these definitions (the library is compiled with
// -fno-semantic-interposition) and a replacement takes them over too.
//
// As the language defines the defaults, the array, sized and nothrow-delete
// forms forward to the plain single-object forms, so that a program that
// replaces only `operator new(size_t)` and `operator delete(void*)` gets
// every `new` and `delete` expression paired with its own functions (g++
// calls the sized delete for `delete p`). The nothrow new forms cannot
// forward (nothing can catch a failure of the throwing form), so they
// allocate here: a program that replaces the throwing forms replaces these
// too.
#define ZEPH_REPLACEABLE ZEPH_EXPORT __attribute__((weak))

ZEPH_REPLACEABLE void* operator new(size_t size) { return allocate_or_abort(size); }
ZEPH_REPLACEABLE void* operator new[](size_t size) { return ::operator new(size); }
ZEPH_REPLACEABLE void* operator new(size_t size, std::align_val_t alignment) {
    return allocate_aligned_or_abort(size, alignment);
}
ZEPH_REPLACEABLE void* operator new[](size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
}

ZEPH_REPLACEABLE void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
ZEPH_REPLACEABLE void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
ZEPH_REPLACEABLE void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}
ZEPH_REPLACEABLE void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}

ZEPH_REPLACEABLE void operator delete(void* block) noexcept { deallocate(block, __STDCPP_DEFAULT_NEW_ALIGNMENT__); }
ZEPH_REPLACEABLE void operator delete(void* block, std::align_val_t alignment) noexcept {
    deallocate(block, static_cast<usize>(alignment));
}

ZEPH_REPLACEABLE void operator delete[](void* block) noexcept { ::operator delete(block); }
ZEPH_REPLACEABLE void operator delete(void* block, size_t) noexcept { ::operator delete(block); }
ZEPH_REPLACEABLE void operator delete[](void* block, size_t) noexcept { ::operator delete[](block); }
ZEPH_REPLACEABLE void operator delete[](void* block, std::align_val_t alignment) noexcept {
    ::operator delete(block, alignment);
}
ZEPH_REPLACEABLE void operator delete(void* block, size_t, std::align_val_t alignment) noexcept {
    ::operator delete(block, alignment);
}
ZEPH_REPLACEABLE void operator delete[](void* block, size_t, std::align_val_t alignment) noexcept {
    ::operator delete[](block, alignment);
}
ZEPH_REPLACEABLE void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
ZEPH_REPLACEABLE void operator delete[](void* block, const std::nothrow_t&) noexcept { ::operator delete[](block); }
ZEPH_REPLACEABLE void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ::operator delete(block, alignment);
}
ZEPH_REPLACEABLE void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ::operator delete[](block, alignment);
}
