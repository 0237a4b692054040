// The global operator new and operator delete in all the forms g++ calls.
//
// For now they are thin layers over the C library's allocator; the library's
// allocation shims and its allocation-error machinery take over later. A
// throwing form that cannot allocate writes "memory allocation of {size}
// bytes failed" to standard error and aborts: no exception is thrown and no
// new-handler is consulted. The nothrow forms return null.
#include <stdlib.h>
#include <unistd.h>

#include "core/lang/new.hpp"

namespace std {
const nothrow_t nothrow{};
}

namespace {

using core::usize;

[[noreturn]] ZEPH_COLD void allocation_failed(usize size) {
    // Formatted by hand: this path must not allocate.
    static const char head[] = "memory allocation of ";
    static const char tail[] = " bytes failed\n";
    char text[sizeof head - 1 + 20 + sizeof tail - 1];
    usize len = 0;
    for (usize i = 0; i + 1 < sizeof head; ++i) text[len++] = head[i];
    char digits[20];
    usize count = 0;
    do {
        digits[count++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    while (count > 0) text[len++] = digits[--count];
    for (usize i = 0; i + 1 < sizeof tail; ++i) text[len++] = tail[i];
    const char* p = text;
    while (len > 0) {
        ssize_t n = ::write(2, p, len);
        if (n <= 0) break;
        p += n;
        len -= static_cast<usize>(n);
    }
    ::abort();
}

// Zero-sized requests still get distinct blocks.
void* allocate(usize size) noexcept { return ::malloc(size == 0 ? 1 : size); }

void* allocate_aligned(usize size, std::align_val_t alignment) noexcept {
    usize align = static_cast<usize>(alignment);
    // posix_memalign takes multiples of the pointer size only.
    if (align < sizeof(void*)) align = sizeof(void*);
    void* block = nullptr;
    if (::posix_memalign(&block, align, size == 0 ? 1 : size) != 0) return nullptr;
    return block;
}

void* allocate_or_abort(usize size) {
    void* block = allocate(size);
    if (ZEPH_UNLIKELY(block == nullptr)) allocation_failed(size);
    return block;
}

void* allocate_aligned_or_abort(usize size, std::align_val_t alignment) {
    void* block = allocate_aligned(size, alignment);
    if (ZEPH_UNLIKELY(block == nullptr)) allocation_failed(size);
    return block;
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

// The C allocator needs neither the size nor the alignment to free a block.
ZEPH_REPLACEABLE void operator delete(void* block) noexcept { ::free(block); }
ZEPH_REPLACEABLE void operator delete(void* block, std::align_val_t) noexcept { ::free(block); }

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
