// Helpers shared by the BTreeMap and BTreeSet tests: a reproducible
// generator for keys and operations, and a check of a value's formatted text.
#pragma once

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/base.hpp"
#include "tests/harness/harness.hpp"

// Renders `value` with format string `spec` and compares the text (kept in
// a local: a view of a temporary String would outlive it).
#define CHECK_RENDERS(spec, value, expected)                               \
    do {                                                                   \
        alloc::string::String rendered_ = alloc::fmt::format<spec>(value); \
        CHECK_EQ(rendered_.as_str(), expected);                            \
    } while (0)

namespace btree_test {

// splitmix64.
struct Rng {
    core::u64 state;
    core::u64 next() {
        core::u64 z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    core::u64 below(core::u64 n) { return next() % n; }
};

}  // namespace btree_test
