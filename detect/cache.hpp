// The process-wide cache of detected CPU features, and the feature test.
//
//     bool fast = detect::is_x86_feature_detected(Feature::avx2);
//
// Two atomic words hold the answer; bit 63 of each is its "initialized"
// mark:
//
// | word | bits 0-62             | bit 63      |
// |------|-----------------------|-------------|
// | 0    | features 0 to 62      | initialized |
// | 1    | features 63 and up    | initialized |
//
// Both are 0 until the first test, which runs the detection
// (detect_and_initialize) and stores them. After that a test is one load
// and a bit test, inline in the caller. Threads racing on the first test
// each detect and store the same words, so relaxed accesses suffice.
#pragma once

#include "core/base.hpp"
#include "detect/arch/x86.hpp"

namespace detect::cache {

using core::u64;

// A detected set of features; bit i is the feature numbered i.
struct Initializer {
    u64 bits[2] = {0, 0};

    bool test(core::usize bit) const { return (bits[bit / 64] >> (bit % 64)) & 1; }
    void set(core::usize bit) { bits[bit / 64] |= u64{1} << (bit % 64); }
};

inline constexpr u64 INITIALIZED = u64{1} << 63;

ZEPH_EXPORT extern u64 CACHE[2];

// Runs the detection on this processor and stores the cache words.
ZEPH_EXPORT Initializer detect_and_initialize();

// The slow path of test(): detects, then answers.
ZEPH_EXPORT ZEPH_NOINLINE bool test_uninitialized(core::u32 bit);

// Whether feature `bit` is present.
ZEPH_ALWAYS_INLINE bool test(core::u32 bit) {
    const core::u32 word = bit < 63 ? 0 : 1;
    const core::u32 shift = bit < 63 ? bit : bit - 63;
    const u64 w = __atomic_load_n(&CACHE[word], __ATOMIC_RELAXED);
    if (ZEPH_LIKELY(w & INITIALIZED)) return (w >> shift) & 1;
    return test_uninitialized(bit);
}

}  // namespace detect::cache

namespace detect {

ZEPH_ALWAYS_INLINE bool is_x86_feature_detected(arch::x86::Feature f) { return cache::test(static_cast<core::u32>(f)); }

}  // namespace detect
