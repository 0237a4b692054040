#include "zeph/collections/hash/random_state.hpp"

#include "zeph/sys/unix/rand.hpp"
#include "zeph/thread/local.hpp"

namespace zeph::collections::hash::map {

namespace {

using Keys = sys::unix_::rand::RandomKeys;

// Filled from the kernel on a thread's first use; trivially destructible,
// so it needs no destructor registration.
ZEPH_THREAD_LOCAL(KEYS, Keys, sys::unix_::rand::hashmap_random_keys());

}  // namespace

RandomState RandomState::new_() {
    return KEYS.with([](Keys& keys) {
        RandomState s(keys.k0, keys.k1);
        keys.k0 += 1;
        return s;
    });
}

}  // namespace zeph::collections::hash::map
