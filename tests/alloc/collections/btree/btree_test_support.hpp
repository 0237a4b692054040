// Helpers shared by the BTreeMap and BTreeSet tests: a reproducible
// generator for keys and operations, and a check of a value's formatted text.
#pragma once

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/base.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

// Renders `value` with format string `spec` and compares the text (kept in
// a local: a view of a temporary String would outlive it).
#define CHECK_RENDERS(spec, value, expected)                               \
    do {                                                                   \
        alloc::string::String rendered_ = alloc::fmt::format<spec>(value); \
        CHECK_EQ(rendered_.as_str(), expected);                            \
    } while (0)

namespace btree_test {

using Rng = zt_support::Rng;

}  // namespace btree_test
