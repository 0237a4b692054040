// An index that remembers where it was written, for checked operator[].
//
// operator[] takes no default arguments, so the caller's position cannot be
// passed as one. A TrackedIndex is built implicitly from the index in the
// caller's expression, and its constructor's default argument records that
// expression's call-site record (one pointer to constant data); a failed
// bounds check then reports the caller's line.
#pragma once

#include "core/base.hpp"
#include "core/lang/source_location.hpp"

namespace alloc::internal {

struct TrackedIndex {
    core::usize index;
    std::source_location caller;

    constexpr TrackedIndex(core::usize i, std::source_location site = std::source_location::current())
        : index(i), caller(site) {}
};

}  // namespace alloc::internal
