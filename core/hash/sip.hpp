// core::hash::sip: streaming SipHash, keyed with two 64-bit halves.
//
//     core::hash::sip::SipHasher13 h(k0, k1);     // SipHash-1-3
//     h.write(bytes);  h.write_u64(42);
//     core::u64 out = h.finish();                 // the published SipHash output
//
// SipHasher13 is SipHash-1-3 (one compression round, three finalization
// rounds), SipHasher24 SipHash-2-4, and SipHasher the same as SipHasher24.
// Writes of any sizes are buffered: bytes that do not complete a 64-bit word
// wait in `tail` until the next write, so split writes give the result of
// one write of the concatenation. Integers are written as their native
// (little-endian) bytes. finish() does not change the state: more may be
// written after it.
//
// SipHash is a keyed pseudo-random function: without the key, an adversary
// cannot choose keys that collide in a hash table. It is not a
// cryptographic digest and must not be used as one.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/fmt/traits.hpp"
#include "core/hash/hash.hpp"
#include "core/slice/slice.hpp"

namespace core::hash::sip {

// The four lanes, in the order the compression reads them.
struct State {
    u64 v0;
    u64 v2;
    u64 v1;
    u64 v3;
};

namespace internal {

ZEPH_ALWAYS_INLINE constexpr u64 rotl(u64 x, unsigned b) { return (x << b) | (x >> (64 - b)); }

ZEPH_ALWAYS_INLINE constexpr void sip_round(State& s) {
    s.v0 += s.v1;
    s.v1 = rotl(s.v1, 13);
    s.v1 ^= s.v0;
    s.v0 = rotl(s.v0, 32);
    s.v2 += s.v3;
    s.v3 = rotl(s.v3, 16);
    s.v3 ^= s.v2;
    s.v0 += s.v3;
    s.v3 = rotl(s.v3, 21);
    s.v3 ^= s.v0;
    s.v2 += s.v1;
    s.v1 = rotl(s.v1, 17);
    s.v1 ^= s.v2;
    s.v2 = rotl(s.v2, 32);
}

// Up to 7 bytes as the low bytes of a little-endian word.
ZEPH_ALWAYS_INLINE u64 load_partial(const u8* p, usize n) {
    u64 out = 0;
    usize i = 0;
    if (n >= 4) {
        u32 w;
        __builtin_memcpy(&w, p, 4);
        out = w;
        i = 4;
    }
    if (i + 2 <= n) {
        u16 w;
        __builtin_memcpy(&w, p + i, 2);
        out |= static_cast<u64>(w) << (8 * i);
        i += 2;
    }
    if (i < n) out |= static_cast<u64>(p[i]) << (8 * i);
    return out;
}

ZEPH_ALWAYS_INLINE u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, 8);
    return w;
}

}  // namespace internal

// The round policies: c compression rounds per word, d finalization rounds.
struct Sip13Rounds {
    static constexpr int C = 1;
    static constexpr int D = 3;
};
struct Sip24Rounds {
    static constexpr int C = 2;
    static constexpr int D = 4;
};

template <class R> class Hasher : public HasherWrites<Hasher<R>> {
public:
    constexpr Hasher(u64 key0, u64 key1) : k0(key0), k1(key1), length(0), state{}, tail(0), ntail(0) { reset(); }

    void write(Slice<const u8> bytes) {
        const u8* p = bytes.data();
        usize n = bytes.len();
        length += n;
        usize i = 0;
        if (ntail != 0) {
            const usize needed = 8 - ntail;
            const usize fill = n < needed ? n : needed;
            tail |= internal::load_partial(p, fill) << (8 * ntail);
            if (n < needed) {
                ntail += n;
                return;
            }
            compress(tail);
            i = needed;
            ntail = 0;
        }
        const usize words_end = i + ((n - i) & ~usize{7});
        for (; i < words_end; i += 8) compress(internal::load_word(p + i));
        ntail = n - i;
        tail = internal::load_partial(p + i, ntail);
    }

    // Integers go through the tail word with shifts, without a byte loop.
    void write_u8(u8 v) { short_write(v, 1); }
    void write_u16(u16 v) { short_write(v, 2); }
    void write_u32(u32 v) { short_write(v, 4); }
    void write_u64(u64 v) { short_write(v, 8); }
    void write_usize(usize v) { short_write(v, 8); }

    u64 finish() const {
        State s = state;
        const u64 b = ((static_cast<u64>(length) & 0xff) << 56) | tail;
        s.v3 ^= b;
        for (int r = 0; r < R::C; ++r) internal::sip_round(s);
        s.v0 ^= b;
        s.v2 ^= 0xff;
        for (int r = 0; r < R::D; ++r) internal::sip_round(s);
        return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    }

    u64 k0;
    u64 k1;
    usize length;
    State state;
    u64 tail;
    usize ntail;
    [[no_unique_address]] R _marker;

private:
    constexpr void reset() {
        state.v0 = k0 ^ 0x736f6d6570736575;
        state.v1 = k1 ^ 0x646f72616e646f6d;
        state.v2 = k0 ^ 0x6c7967656e657261;
        state.v3 = k1 ^ 0x7465646279746573;
    }

    ZEPH_ALWAYS_INLINE void compress(u64 m) {
        state.v3 ^= m;
        for (int r = 0; r < R::C; ++r) internal::sip_round(state);
        state.v0 ^= m;
    }

    // `size` bytes of x (x has no bits above them).
    ZEPH_ALWAYS_INLINE void short_write(u64 x, usize size) {
        length += size;
        const usize needed = 8 - ntail;
        tail |= x << (8 * ntail);
        if (size < needed) {
            ntail += size;
            return;
        }
        compress(tail);
        ntail = size - needed;
        tail = needed < 8 ? x >> (8 * needed) : 0;
    }
};

class SipHasher13 : public ForwardingHasher<SipHasher13, Hasher<Sip13Rounds>> {
public:
    using ForwardingHasher::ForwardingHasher;
    // Keyed with (0, 0).
    constexpr SipHasher13() : ForwardingHasher(0, 0) {}
};

class SipHasher24 : public ForwardingHasher<SipHasher24, Hasher<Sip24Rounds>> {
public:
    using ForwardingHasher::ForwardingHasher;
    constexpr SipHasher24() : ForwardingHasher(0, 0) {}
};

// SipHash-2-4 under its historical name.
class SipHasher : public ForwardingHasher<SipHasher, SipHasher24> {
public:
    using ForwardingHasher::ForwardingHasher;
    constexpr SipHasher() : ForwardingHasher(0, 0) {}
};

ZEPH_EXPORT fmt::Result debug_state(const State& s, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_hasher(const Hasher<Sip13Rounds>& h, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_hasher(const Hasher<Sip24Rounds>& h, fmt::Formatter& f);

}  // namespace core::hash::sip

template <> struct core::fmt::Debug<::core::hash::sip::State> {
    static Result fmt(const ::core::hash::sip::State& s, Formatter& f) { return ::core::hash::sip::debug_state(s, f); }
};
template <> struct core::fmt::Debug<::core::hash::sip::Sip13Rounds> {
    static Result fmt(::core::hash::sip::Sip13Rounds, Formatter& f) { return f.write_str("Sip13Rounds"); }
};
template <> struct core::fmt::Debug<::core::hash::sip::Sip24Rounds> {
    static Result fmt(::core::hash::sip::Sip24Rounds, Formatter& f) { return f.write_str("Sip24Rounds"); }
};
template <class R> struct core::fmt::Debug<::core::hash::sip::Hasher<R>> {
    static Result fmt(const ::core::hash::sip::Hasher<R>& h, Formatter& f) {
        return ::core::hash::sip::debug_hasher(h, f);
    }
};
template <> struct core::fmt::Debug<::core::hash::sip::SipHasher13> {
    static Result fmt(const ::core::hash::sip::SipHasher13& h, Formatter& f) {
        return f.debug_struct_field1_finish("SipHasher13", "hasher", h.inner);
    }
};
template <> struct core::fmt::Debug<::core::hash::sip::SipHasher24> {
    static Result fmt(const ::core::hash::sip::SipHasher24& h, Formatter& f) {
        return f.debug_struct_field1_finish("SipHasher24", "hasher", h.inner);
    }
};
template <> struct core::fmt::Debug<::core::hash::sip::SipHasher> {
    static Result fmt(const ::core::hash::sip::SipHasher& h, Formatter& f) {
        return f.debug_tuple_field1_finish("SipHasher", h.inner);
    }
};
