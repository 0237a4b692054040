// Helpers shared by the BTreeMap and BTreeSet tests: a reproducible
// generator for keys and operations.
#pragma once

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/base.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

namespace btree_test {

using Rng = zt_support::Rng;

}  // namespace btree_test
