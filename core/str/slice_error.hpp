// The panics of string slicing: an index past the end, a reversed range, or
// an index inside a character.
//
// These are the cold paths of checked string indexing; they never return.
// The message names the offending index and the string (at most its first
// 256 bytes, cut at a character boundary and followed by "[...]").
#pragma once

#include "core/base.hpp"
#include "core/lang/source_location.hpp"
#include "core/panic/location_ref.hpp"
#include "core/str/str.hpp"

// core::str::slice_error_fail(s, begin, end, caller) is declared with Str in
// core/str/str.hpp; it panics with why s[begin..end] is not a valid slice:
//   "byte index {i} is out of bounds of `{s}`{ellipsis}"
//   "begin <= end ({begin} <= {end}) when slicing `{s}`{ellipsis}"
//   "byte index {i} is not a char boundary; it is inside {c:?} (bytes {r:?}) of `{s}`{ellipsis}"

namespace core::str::traits {

// Panics with "attempted to index str up to maximum usize" (an inclusive
// range ending at the largest index).
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void str_index_overflow_fail(
    panic::LocationRef caller = std::source_location::current());

}  // namespace core::str::traits
