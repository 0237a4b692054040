// std::initializer_list: braced lists of values compile into this exact type,
// so it must live in namespace std with this layout (pointer, length).
#pragma once

#include <stddef.h>

namespace std {

template <class T> class initializer_list {
public:
    using value_type = T;
    using size_type = size_t;
    using iterator = const T*;
    using const_iterator = const T*;

    constexpr initializer_list() noexcept : begin_(nullptr), size_(0) {}
    constexpr size_t size() const noexcept { return size_; }
    constexpr const T* begin() const noexcept { return begin_; }
    constexpr const T* end() const noexcept { return begin_ + size_; }

private:
    // The compiler calls this private constructor when it materialises a list.
    constexpr initializer_list(const T* begin, size_t size) noexcept : begin_(begin), size_(size) {}

    const T* begin_;
    size_t size_;
};

}  // namespace std
