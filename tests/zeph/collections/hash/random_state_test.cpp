// RandomState: fresh keys per state and per thread, copies hash alike,
// the default hasher is SipHash-1-3, and no Debug form shows the keys.
#include "zeph/collections/hash/random_state.hpp"

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/thread/builder.hpp"

using core::u64;
using zeph::collections::hash::DefaultHasher;
using zeph::collections::hash::RandomState;

namespace {

// Each call hashes one value with a fresh hasher from the state, so two results can differ only
// through the state's keys.
u64 hash_of(const RandomState& s, u64 v) { return core::hash::hash_one(s, v); }

TEST_CASE(states_differ_and_copies_agree) {
    const RandomState a = RandomState::new_();
    const RandomState b = RandomState::new_();
    const RandomState a2 = a;
    // With different keys, two 64-bit hashes of the same value could agree only by an extremely
    // rare chance.
    CHECK(hash_of(a, 7) != hash_of(b, 7));
    CHECK_EQ(hash_of(a, 7), hash_of(a2, 7));
    // The state is created inside the spawned thread and only its hash comes back through the
    // join.
    auto other = zeph::thread::spawn([] { return hash_of(RandomState::new_(), 7); });
    CHECK(other.join().unwrap() != hash_of(RandomState::new_(), 7));
}

TEST_CASE(default_hasher_is_sip13_with_zero_keys) {
    DefaultHasher d;
    core::hash::sip::SipHasher13 s(0, 0);
    d.write_u64(42);
    s.write_u64(42);
    CHECK_EQ(d.finish(), s.finish());
    CHECK(alloc::fmt::format<"{:?}">(RandomState::new_()).as_str() == "RandomState { .. }");
    alloc::string::String text = alloc::fmt::format<"{:?}">(DefaultHasher());
    // The text is compared only up to the length, so the fields after it may vary.
    CHECK(zt::contains(text.as_str(), "DefaultHasher(SipHasher13 { hasher: Hasher { k0: 0, k1: 0, length: 0,"));
}

}  // namespace
