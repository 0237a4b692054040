// Slice ranges and the slice-index panics.
//
// A range of a slice is given by two bounds, each included, excluded or
// unbounded:
//
//     using core::slice::index::Bound;
//     s.slice(Bound::Included(2), Bound::Unbounded());   // s[2..]
//     s.slice(Bound::Unbounded(), Bound::Included(4));   // s[..=4]
//
// `into_slice_range` turns such a pair into a start and an exclusive end,
// panicking only when one of them does not fit in a usize; `into_range` does
// the same but returns None. Neither compares the bounds with each other or
// with the length: the slicing operations do that, raising the panics below.
#pragma once

#include "core/base.hpp"
#include "core/lang/source_location.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"

namespace core::slice::index {

// "range start index {index} out of range for slice of length {len}"
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void slice_start_index_len_fail(
    usize index, usize len, panic::LocationRef caller = std::source_location::current());
// "range end index {index} out of range for slice of length {len}"
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void slice_end_index_len_fail(
    usize index, usize len, panic::LocationRef caller = std::source_location::current());
// "slice index starts at {start} but ends at {end}"
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void slice_index_order_fail(
    usize start, usize end, panic::LocationRef caller = std::source_location::current());
// "attempted to index slice from after maximum usize"
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void slice_start_index_overflow_fail(
    panic::LocationRef caller = std::source_location::current());
// "attempted to index slice up to maximum usize"
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void slice_end_index_overflow_fail(
    panic::LocationRef caller = std::source_location::current());

// One end of a range.
struct Bound {
    enum class Kind : u8 { Included, Excluded, Unbounded };
    Kind kind;
    usize value;  // unused when unbounded

    static constexpr Bound Included(usize value) { return Bound{Kind::Included, value}; }
    static constexpr Bound Excluded(usize value) { return Bound{Kind::Excluded, value}; }
    static constexpr Bound Unbounded() { return Bound{Kind::Unbounded, 0}; }
};

// The half-open range [start, end).
struct Range {
    usize start;
    usize end;

    friend constexpr bool operator==(Range a, Range b) { return a.start == b.start && a.end == b.end; }
};

// The range two bounds describe within a slice of `len` elements: an
// excluded start counts from the next element, an included end up to and
// with its element. An excluded start or included end of USIZE_MAX panics
// (slice_start_index_overflow_fail, slice_end_index_overflow_fail).
constexpr Range into_slice_range(usize len, Bound start, Bound end,
                                 std::source_location caller = std::source_location::current()) {
    usize first = 0;
    if (start.kind == Bound::Kind::Included) {
        first = start.value;
    } else if (start.kind == Bound::Kind::Excluded) {
        if (ZEPH_UNLIKELY(start.value == USIZE_MAX)) slice_start_index_overflow_fail(caller);
        first = start.value + 1;
    }
    usize last = len;
    if (end.kind == Bound::Kind::Included) {
        if (ZEPH_UNLIKELY(end.value == USIZE_MAX)) slice_end_index_overflow_fail(caller);
        last = end.value + 1;
    } else if (end.kind == Bound::Kind::Excluded) {
        last = end.value;
    }
    return Range{first, last};
}

// The same, with None where into_slice_range panics.
constexpr Option<Range> into_range(usize len, Bound start, Bound end) {
    if (start.kind == Bound::Kind::Excluded && start.value == USIZE_MAX) return None;
    if (end.kind == Bound::Kind::Included && end.value == USIZE_MAX) return None;
    return into_slice_range(len, start, end);
}

// An index with the position of the expression that supplies it.
//
// Overloaded operators take no default arguments, so operator[] takes this
// instead of a bare usize: the conversion from the index runs this
// constructor at the caller's expression, where its default argument records
// the caller's position. It costs nothing until a check fails.
struct TrackedIndex {
    usize index;
    std::source_location caller;

    constexpr TrackedIndex(usize i, std::source_location where = std::source_location::current())
        : index(i), caller(where) {}
};

}  // namespace core::slice::index

namespace core::slice {

// "source slice length ({src_len}) does not match destination slice length ({dst_len})"
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void copy_len_mismatch_fail(
    usize dst_len, usize src_len, panic::LocationRef caller = std::source_location::current());

}  // namespace core::slice
