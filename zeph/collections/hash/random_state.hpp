// The default hashing of the hash-based collections: RandomState builds
// DefaultHashers, SipHash-1-3 keyed with random keys.
//
//     RandomState s = RandomState::new_();
//     DefaultHasher h = s.build_hasher();
//     core::hash::hash(key, h);
//     core::u64 out = h.finish();
//
// Each thread draws one random key pair from the kernel the first time it
// makes a RandomState (zeph/sys/unix/rand.hpp); each later RandomState of
// that thread gets the pair with its first half increased by one more, so
// two maps never share keys and an adversary who learns one map's order
// learns nothing of another's. Copies of one RandomState hash alike.
//
// A default-constructed DefaultHasher is keyed with (0, 0): deterministic,
// for hashes that must be the same in every run.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/hash/hash.hpp"
#include "core/hash/sip.hpp"

namespace zeph::collections::hash::map {

using core::u64;

class DefaultHasher : public core::hash::ForwardingHasher<DefaultHasher, core::hash::sip::SipHasher13> {
public:
    using ForwardingHasher::ForwardingHasher;
    constexpr DefaultHasher() : ForwardingHasher(0, 0) {}
};

class RandomState {
public:
    // Keys from this thread's cache, different from every earlier
    // RandomState's of the thread.
    ZEPH_EXPORT static RandomState new_();
    RandomState() : RandomState(new_()) {}

    DefaultHasher build_hasher() const { return DefaultHasher(k0_, k1_); }

private:
    constexpr RandomState(u64 k0, u64 k1) : k0_(k0), k1_(k1) {}

    u64 k0_;
    u64 k1_;
};

}  // namespace zeph::collections::hash::map

namespace zeph::collections::hash {
using map::DefaultHasher;
using map::RandomState;
}  // namespace zeph::collections::hash

template <> struct core::fmt::Debug<::zeph::collections::hash::map::DefaultHasher> {
    static Result fmt(const ::zeph::collections::hash::map::DefaultHasher& h, Formatter& f) {
        return f.debug_tuple_field1_finish("DefaultHasher", h.inner);
    }
};
// The keys are never shown.
template <> struct core::fmt::Debug<::zeph::collections::hash::map::RandomState> {
    static Result fmt(const ::zeph::collections::hash::map::RandomState&, Formatter& f) {
        return f.debug_struct("RandomState").finish_non_exhaustive();
    }
};
