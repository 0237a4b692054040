// A small reproducible random generator for tests (splitmix64): the same
// seed gives the same sequence on every run.
//
//     zt_support::Rng rng{42};
//     u64 bits = rng.next();
//     u64 index = rng.below(10);   // 0..9
//
// Tests that need more derive from it and inherit the constructor.
#pragma once

#include "core/base.hpp"

namespace zt_support {

struct Rng {
    constexpr Rng(core::u64 seed) : state(seed) {}

    core::u64 next() {
        core::u64 z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    core::u64 below(core::u64 n) { return next() % n; }

    core::u64 state;
};

}  // namespace zt_support
