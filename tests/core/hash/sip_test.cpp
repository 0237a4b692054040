// SipHash-2-4 and SipHash-1-3 against the vectors of a plain implementation
// of the paper (scripts/gen_siphash_vectors.py), written in one call, split
// at every point and byte by byte; the integer writes; the Debug forms.
#include "core/hash/sip.hpp"

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "tests/core/hash/sip_vectors.hpp"
#include "tests/harness/harness.hpp"

using core::Slice;
using core::u64;
using core::u8;
using core::usize;
using core::hash::sip::SipHasher;
using core::hash::sip::SipHasher13;
using core::hash::sip::SipHasher24;

namespace {

constexpr u64 K0 = 0x0706050403020100;
constexpr u64 K1 = 0x0f0e0d0c0b0a0908;

// Shared by the cases; each one that reads it calls fill_message first, so none depends on another
// having run.
u8 message[64];

void fill_message() {
    for (usize i = 0; i < 64; ++i) message[i] = static_cast<u8>(i);
}

// The hash of message[0..n) written as [0, cut) then [cut, n), and byte by byte.
template <class H> void check_vectors(const u64 (&expected)[64]) {
    fill_message();
    // Entry n of the table is the hash of the first n bytes, so lengths 0 to 63 meet each possible
    // remainder modulo 8.
    for (usize n = 0; n < 64; ++n) {
        H one(K0, K1);
        one.write(Slice<const u8>(message, n));
        CHECK_EQ(one.finish(), expected[n]);
        // Both ends are included: a cut at 0 or n makes one of the writes empty, which must not
        // change the hash.
        for (usize cut = 0; cut <= n; ++cut) {
            H split(K0, K1);
            split.write(Slice<const u8>(message, cut));
            split.write(Slice<const u8>(message + cut, n - cut));
            // CHECK_EQ is reached only on a mismatch, so the 2080 splits do not each pass through
            // it.
            if (split.finish() != expected[n]) CHECK_EQ(split.finish(), expected[n]);
        }
        H bytes(K0, K1);
        for (usize i = 0; i < n; ++i) bytes.write_u8(message[i]);
        CHECK_EQ(bytes.finish(), expected[n]);
    }
}

TEST_CASE(sip24_paper_vectors_in_one_split_and_bytewise_writes) { check_vectors<SipHasher24>(sip_vectors::SIP24); }

TEST_CASE(sip13_vectors_in_one_split_and_bytewise_writes) { check_vectors<SipHasher13>(sip_vectors::SIP13); }

TEST_CASE(sip_hasher_is_sip24_and_zero_key_values) {
    fill_message();
    SipHasher h(K0, K1);
    h.write(Slice<const u8>(message, 15));
    CHECK_EQ(h.finish(), u64{0xa129ca6149be45e5});  // the paper's worked example

    CHECK_EQ(SipHasher24(0, 0).finish(), u64{0x1e924b9d737700d7});
    CHECK_EQ(SipHasher13(0, 0).finish(), u64{0xd1fba762150c532c});
    const u8 ab[2] = {'a', 'b'};
    SipHasher24 one(0, 0), two(0, 0);
    one.write(Slice<const u8>(ab, 2));
    two.write(Slice<const u8>(ab, 1));
    two.write(Slice<const u8>(ab + 1, 1));
    CHECK_EQ(one.finish(), u64{0xe462470be73b92be});
    CHECK_EQ(two.finish(), one.finish());
}

// Integer writes are their little-endian bytes, mixed with byte writes at
// every tail offset; finish() leaves the state as it was.
TEST_CASE(integer_writes_equal_their_bytes) {
    fill_message();
    // Leads of 0 to 7 bytes cover each fill level of a partial 8-byte word, so the integers below
    // also get split across word boundaries.
    for (usize lead = 0; lead < 8; ++lead) {
        SipHasher13 ints(K0, K1), bytes(K0, K1);
        ints.write(Slice<const u8>(message, lead));
        bytes.write(Slice<const u8>(message, lead));
        // The constants are chosen so that their little-endian bytes count up: 0x0201 gives 1, 2,
        // the next gives 3 to 6, and so on to 22; -1 adds the final 0xff.
        ints.write_u16(0x0201);
        ints.write_u32(0x06050403);
        ints.write_u64(0x0e0d0c0b0a090807);
        ints.write_usize(0x161514131211100f);
        ints.write_i8(-1);
        const u8 expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 0xff};
        bytes.write(Slice<const u8>(expected, sizeof expected));
        CHECK_EQ(ints.finish(), bytes.finish());
        CHECK_EQ(ints.finish(), bytes.finish());
        // The length counts bytes, not calls: 2 + 4 + 8 + 8 + 1 = 23 on top of the lead.
        CHECK_EQ(ints.inner.length, lead + sizeof expected);
    }
}

TEST_CASE(debug_forms) {
    // The single byte 0xab is still waiting in the tail, as 171 with ntail 1, so the state has not
    // been mixed yet. It differs from the zero-key state below only by the key: v0 and v2 are
    // xored with 1, v1 and v3 with 2.
    SipHasher13 h(1, 2);
    h.write_u8(0xab);
    alloc::string::String text = alloc::fmt::format<"{:?}">(h);
    CHECK_EQ(text.as_str(),
             "SipHasher13 { hasher: Hasher { k0: 1, k1: 2, length: 1, state: State { v0: 8317987319222330740, "
             "v2: 7816392313619706464, v1: 7237128888997146479, v3: 8387220255154660721 }, tail: 171, ntail: 1, "
             "_marker: Sip13Rounds } }");
    text = alloc::fmt::format<"{:?}">(SipHasher(0, 0));
    CHECK_EQ(text.as_str(),
             "SipHasher(SipHasher24 { hasher: Hasher { k0: 0, k1: 0, length: 0, state: State { v0: "
             "8317987319222330741, v2: 7816392313619706465, v1: 7237128888997146477, v3: 8387220255154660723 }, "
             "tail: 0, ntail: 0, _marker: Sip24Rounds } })");
}

}  // namespace
