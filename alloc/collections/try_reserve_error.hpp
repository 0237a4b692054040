// ::alloc::collections::TryReserveError: why a fallible reservation
// (try_reserve, try_reserve_exact) did not grow a buffer.
//
// Its kind is either CapacityOverflow (the requested capacity, in bytes, would
// exceed ISIZE_MAX or the element count overflowed a machine word) or
// AllocError (the allocator returned null for the layout it carries). The
// buffer that failed to grow is left as it was.
#pragma once

#include "core/alloc/layout.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/str/str.hpp"

namespace alloc::collections {

class TryReserveErrorKind {
public:
    enum class Tag : core::u8 { CapacityOverflow, AllocError };

    static constexpr TryReserveErrorKind CapacityOverflow() {
        return TryReserveErrorKind(Tag::CapacityOverflow, core::alloc::Layout::from_size_align_unchecked(0, 1));
    }
    static constexpr TryReserveErrorKind AllocError(core::alloc::Layout layout) {
        return TryReserveErrorKind(Tag::AllocError, layout);
    }

    constexpr Tag tag() const { return tag_; }
    constexpr bool is_capacity_overflow() const { return tag_ == Tag::CapacityOverflow; }
    constexpr bool is_alloc_error() const { return tag_ == Tag::AllocError; }
    // The request that failed; meaningful for AllocError only.
    constexpr core::alloc::Layout layout() const { return layout_; }

    friend constexpr bool operator==(TryReserveErrorKind a, TryReserveErrorKind b) {
        return a.tag_ == b.tag_ && (a.tag_ == Tag::CapacityOverflow || a.layout_ == b.layout_);
    }

private:
    constexpr TryReserveErrorKind(Tag tag, core::alloc::Layout layout) : tag_(tag), layout_(layout) {}

    Tag tag_;
    core::alloc::Layout layout_;
};

class TryReserveError {
public:
    constexpr TryReserveError(TryReserveErrorKind kind) : kind_(kind) {}

    constexpr TryReserveErrorKind kind() const { return kind_; }

    // The Display text.
    constexpr core::Str description() const {
        if (kind_.is_capacity_overflow())
            return "memory allocation failed because the computed capacity exceeded the collection's maximum";
        return "memory allocation failed because the memory allocator returned a error";
    }

    friend constexpr bool operator==(TryReserveError a, TryReserveError b) { return a.kind_ == b.kind_; }

private:
    TryReserveErrorKind kind_;
};

}  // namespace alloc::collections

template <> struct core::fmt::Display<::alloc::collections::TryReserveError> {
    static Result fmt(const ::alloc::collections::TryReserveError& e, Formatter& f) { return f.pad(e.description()); }
};

namespace alloc::collections {
ZEPH_EXPORT core::fmt::Result debug_try_reserve_error_kind(const TryReserveErrorKind& kind, core::fmt::Formatter& f);
}  // namespace alloc::collections

// CapacityOverflow, or AllocError { layout: Layout { .. }, non_exhaustive: () }
template <> struct core::fmt::Debug<::alloc::collections::TryReserveErrorKind> {
    static Result fmt(const ::alloc::collections::TryReserveErrorKind& kind, Formatter& f) {
        return ::alloc::collections::debug_try_reserve_error_kind(kind, f);
    }
};
template <> struct core::fmt::Debug<::alloc::collections::TryReserveError> {
    static Result fmt(const ::alloc::collections::TryReserveError& e, Formatter& f) {
        return f.debug_struct_field1_finish("TryReserveError", "kind", e.kind());
    }
};
