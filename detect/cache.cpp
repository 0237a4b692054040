/*
 * Runs the detection and publishes its result in the two words that the inline test reads.
 */
#include "detect/cache.hpp"

#include "detect/os.hpp"

namespace detect::cache {

u64 CACHE[2] = {0, 0};

Initializer detect_and_initialize() {
    const Initializer found = os::detect_features(os::native_cpu());
    // Word 0: features 0-62; word 1: features 63-126 in its low bits.
    const u64 word0 = (found.bits[0] & ~INITIALIZED) | INITIALIZED;
    // Shifted by one against found.bits: feature 63 lands in bit 0, feature 64 in bit 1.
    const u64 word1 = (found.bits[0] >> 63) | (found.bits[1] << 1) | INITIALIZED;
    __atomic_store_n(&CACHE[0], word0, __ATOMIC_RELAXED);
    __atomic_store_n(&CACHE[1], word1, __ATOMIC_RELAXED);
    return found;
}

bool test_uninitialized(core::u32 bit) { return detect_and_initialize().test(bit); }

}  // namespace detect::cache
