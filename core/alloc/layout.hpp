// core::alloc::Layout: the size and alignment of one allocation request, and
// core::alloc::LayoutError, the refusal to build an impossible one.
//
//     core::Result<Layout, LayoutError> r = Layout::from_size_align(24, 8);
//     Layout one = Layout::new_<Node>();
//     core::Result<Layout, LayoutError> many = Layout::array<Node>(n);
//
// Invariant of every Layout: the alignment is a non-zero power of two and the
// size, rounded up to a multiple of it, does not exceed ISIZE_MAX. Keeping
// sizes below 2^63 lets pointer offsets within a block be signed words.
// Layouts are plain values and constant-evaluable.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"

namespace core::alloc {

// The parameters given to Layout::from_size_align (or an array length) break
// the invariant.
struct LayoutError {
    friend constexpr bool operator==(LayoutError, LayoutError) { return true; }

    static constexpr Str description() { return "invalid parameters to Layout::from_size_align"; }
};

class Layout {
public:
    // The largest size whose rounding up to `align` stays at most ISIZE_MAX.
    static constexpr usize max_size_for_align(usize align) { return static_cast<usize>(ISIZE_MAX) - (align - 1); }

    static constexpr bool is_valid_align(usize align) { return align != 0 && (align & (align - 1)) == 0; }

    static constexpr Result<Layout, LayoutError> from_size_align(usize size, usize align) {
        if (!is_valid_align(align) || size > max_size_for_align(align)) return Err(LayoutError{});
        return Ok(Layout(size, align));
    }

    // The caller guarantees the invariant.
    static constexpr Layout from_size_align_unchecked(usize size, usize align) { return Layout(size, align); }

    // The layout of one value of T.
    template <class T> static constexpr Layout new_() { return Layout(sizeof(T), alignof(T)); }

    // The layout of `n` consecutive values of T; LayoutError when n × sizeof(T)
    // would exceed ISIZE_MAX.
    template <class T> static constexpr Result<Layout, LayoutError> array(usize n) {
        return array_of(sizeof(T), alignof(T), n);
    }

    // The same for an element described by its size (a multiple of `align`).
    static constexpr Result<Layout, LayoutError> array_of(usize element_size, usize align, usize n) {
        if (element_size != 0 && n > max_size_for_align(align) / element_size) return Err(LayoutError{});
        return Ok(Layout(element_size * n, align));
    }

    constexpr usize size() const { return size_; }
    constexpr usize align() const { return align_; }

    // The alignment used as an address: a well-aligned pointer that is never
    // null and never dereferenced, the pointer of buffers that own nothing.
    template <class T = void> T* dangling() const { return reinterpret_cast<T*>(align_); }

    // Bytes to add after `size()` to reach a multiple of `align`.
    constexpr usize padding_needed_for(usize align) const {
        usize rounded = (size_ + align - 1) & ~(align - 1);
        return rounded - size_;
    }

    // This layout with its size rounded up to a multiple of its alignment.
    constexpr Layout pad_to_align() const { return Layout(size_ + padding_needed_for(align_), align_); }

    friend constexpr bool operator==(Layout a, Layout b) { return a.size_ == b.size_ && a.align_ == b.align_; }

private:
    constexpr Layout(usize size, usize align) : size_(size), align_(align) {}

    usize size_;
    usize align_;
};

}  // namespace core::alloc

template <> struct core::fmt::Display<core::alloc::LayoutError> {
    static Result fmt(core::alloc::LayoutError, Formatter& f) { return f.pad(core::alloc::LayoutError::description()); }
};

namespace core::alloc {
ZEPH_EXPORT fmt::Result debug_layout(const Layout& layout, fmt::Formatter& f);
}  // namespace core::alloc

// Layout { size: 16, align: 8 (1 << 3) }
template <> struct core::fmt::Debug<core::alloc::Layout> {
    static Result fmt(const core::alloc::Layout& layout, Formatter& f) { return core::alloc::debug_layout(layout, f); }
};
template <> struct core::fmt::Debug<core::alloc::LayoutError> {
    static Result fmt(core::alloc::LayoutError, Formatter& f) { return f.write_str("LayoutError"); }
};
