// The global allocation functions' vocabulary, which the compiler requires
// under these exact names in namespace std: `std::align_val_t` (the
// alignment argument of over-aligned `new`), `std::nothrow_t` and
// `std::nothrow` (the tag of the forms that return null instead of
// failing), with the declarations of the forms that take them. The forms
// without a tag the compiler declares by itself; placement new is in
// placement_new.hpp, included here.
//
// The definitions are in alloc/new_delete.cpp. The throwing forms never
// throw: when memory runs out they report the failed size and abort.
#pragma once

#include <stddef.h>

#include "core/base.hpp"
#include "core/lang/placement_new.hpp"

namespace std {

enum class align_val_t : size_t {};

struct nothrow_t {
    explicit nothrow_t() = default;
};
ZEPH_EXPORT extern const nothrow_t nothrow;

}  // namespace std

ZEPH_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept;
ZEPH_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept;
ZEPH_EXPORT void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept;
ZEPH_EXPORT void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept;
ZEPH_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept;
ZEPH_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept;
ZEPH_EXPORT void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept;
ZEPH_EXPORT void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept;
