// Placement new. The compiler requires it under this exact global name; the
// library is its only provider since no C++ standard library is present.
#pragma once

#include <stddef.h>

[[nodiscard]] inline void* operator new(size_t, void* place) noexcept { return place; }
[[nodiscard]] inline void* operator new[](size_t, void* place) noexcept { return place; }
inline void operator delete(void*, void*) noexcept {}
inline void operator delete[](void*, void*) noexcept {}
