/*
 * Prints SipHash states and hashers as debug structs. Both debug_hasher overloads, one for each
 * round policy, lead to a single template, which hands the nested state to the formatter as a
 * field of its own.
 */
#include "core/hash/sip.hpp"

#include "core/fmt/builders.hpp"

namespace core::hash::sip {

fmt::Result debug_state(const State& s, fmt::Formatter& f) {
    // Lanes print in the order State declares them, v2 before v1.
    return f.debug_struct_field4_finish("State", "v0", s.v0, "v2", s.v2, "v1", s.v1, "v3", s.v3);
}

namespace {

template <class R> fmt::Result debug_any_hasher(const Hasher<R>& h, fmt::Formatter& f) {
    return f.debug_struct("Hasher")
        .field("k0", h.k0)
        .field("k1", h.k1)
        .field("length", h.length)
        .field("state", h.state)
        .field("tail", h.tail)
        .field("ntail", h.ntail)
        .field("_marker", h._marker)
        .finish();
}

}  // namespace

fmt::Result debug_hasher(const Hasher<Sip13Rounds>& h, fmt::Formatter& f) { return debug_any_hasher(h, f); }
fmt::Result debug_hasher(const Hasher<Sip24Rounds>& h, fmt::Formatter& f) { return debug_any_hasher(h, f); }

}  // namespace core::hash::sip
