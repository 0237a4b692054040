// SipHash-1-3 of 8, 16, 64 bytes and 64 KiB: the library's streaming
// hasher (one write, then finish) against a one-shot C implementation
// written from the SipHash paper in this file.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "core/hash/sip.hpp"
#include "zeph/rt/entry.hpp"

namespace {

// Needs a 64-bit x and 0 < b < 64, as a shift by 64 - b is undefined for b = 0. x is evaluated
// twice.
#define ROTL(x, b) (uint64_t)(((x) << (b)) | ((x) >> (64 - (b))))
#define SIPROUND           \
    do {                   \
        v0 += v1;          \
        v1 = ROTL(v1, 13); \
        v1 ^= v0;          \
        v0 = ROTL(v0, 32); \
        v2 += v3;          \
        v3 = ROTL(v3, 16); \
        v3 ^= v2;          \
        v0 += v3;          \
        v3 = ROTL(v3, 21); \
        v3 ^= v0;          \
        v2 += v1;          \
        v1 = ROTL(v1, 17); \
        v1 ^= v2;          \
        v2 = ROTL(v2, 32); \
    } while (0)

// SipHash-1-3 of in[0..len) under (k0, k1), as the paper defines it.
uint64_t ref_siphash13(const uint8_t* in, size_t len, uint64_t k0, uint64_t k1) {
    uint64_t v0 = 0x736f6d6570736575ull ^ k0;
    uint64_t v1 = 0x646f72616e646f6dull ^ k1;
    uint64_t v2 = 0x6c7967656e657261ull ^ k0;
    uint64_t v3 = 0x7465646279746573ull ^ k1;
    // Rounds len down to whole words: for len 20, end is in + 16. The loop leaves in at the tail,
    // so the switch below indexes the leftover bytes from 0.
    const uint8_t* end = in + len - (len % 8);
    for (; in != end; in += 8) {
        uint64_t m;
        // Copying avoids a misaligned read. The word comes in host byte order, which matches the
        // tail's explicit order on little-endian machines.
        memcpy(&m, in, 8);
        v3 ^= m;
        SIPROUND;
        v0 ^= m;
    }
    // The top byte holds len mod 256, so 65536 gives 0. At most seven tail bytes fill the rest,
    // never reaching it.
    uint64_t b = (uint64_t)len << 56;
    // Entering at the tail's length and falling through picks up each lower byte: 3 gives in[2] <<
    // 16 | in[1] << 8 | in[0].
    switch (len & 7) {
        case 7: b |= (uint64_t)in[6] << 48; [[fallthrough]];
        case 6: b |= (uint64_t)in[5] << 40; [[fallthrough]];
        case 5: b |= (uint64_t)in[4] << 32; [[fallthrough]];
        case 4: b |= (uint64_t)in[3] << 24; [[fallthrough]];
        case 3: b |= (uint64_t)in[2] << 16; [[fallthrough]];
        case 2: b |= (uint64_t)in[1] << 8; [[fallthrough]];
        case 1: b |= (uint64_t)in[0]; break;
        case 0: break;
    }
    v3 ^= b;
    SIPROUND;
    v0 ^= b;
    // Marks the end of input before the three finishing rounds.
    v2 ^= 0xff;
    SIPROUND;
    SIPROUND;
    SIPROUND;
    return v0 ^ v1 ^ v2 ^ v3;
}

uint8_t data[65536];

}  // namespace

int zeph_main() {
    // 131 is odd, so the bytes (7, 138, 13, ...) repeat only after 256.
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    const size_t sizes[] = {8, 16, 64, 65536};
    ::printf("SipHash-1-3, ns per hash (ratio: C reference / zeph)\n");
    for (size_t n : sizes) {
        // Both sides must agree on this size before it is timed; a mismatch ends the program with
        // status 1.
        core::hash::sip::SipHasher13 check(1, 2);
        check.write(core::Slice<const core::u8>(data, n));
        if (check.finish() != ref_siphash13(data, n, 1, 2)) {
            ::printf("mismatch at %zu bytes\n", n);
            return 1;
        }
        char name[32];
        ::snprintf(name, sizeof name, "%zu bytes", n);
        uint64_t k0 = 1;
        zb::compare(
            name, "zeph",
            [&] {
                zb::clobber_memory();
                core::hash::sip::SipHasher13 h(k0, 2);
                h.write(core::Slice<const core::u8>(data, n));
                zb::do_not_optimize(h.finish());
            },
            "C reference",
            [&] {
                zb::clobber_memory();
                zb::do_not_optimize(ref_siphash13(data, n, k0, 2));
            });
    }
    // The hash of one u64 key, as a hash map computes it.
    uint64_t key = 12345;
    // Both bodies advance the same key, so successive calls hash different values and no result
    // can be reused.
    zb::compare(
        "u64 key", "zeph write_u64",
        [&] {
            core::hash::sip::SipHasher13 h(1, 2);
            h.write_u64(key++);
            zb::do_not_optimize(h.finish());
        },
        "C reference",
        [&] {
            // The reference reads bytes through a pointer, so the key needs an addressable copy.
            uint64_t k = key++;
            zb::do_not_optimize(ref_siphash13(reinterpret_cast<const uint8_t*>(&k), 8, 1, 2));
        });
    return 0;
}
