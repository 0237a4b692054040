// HashMap<u64, u64> with the default hasher (SipHash-1-3, random keys) and
// 10^6 random keys: insertion, lookups that hit and miss, removal and
// iteration, and the bytes the table takes per pair.
//
// References in the same run: a plain C open-addressing table (linear
// probing, at most half full, backward-shift deletion) hashing with the
// same SipHash-1-3, and the library's BTreeMap. Lookups and iteration are
// timed by the harness; insertion and removal over whole runs (median of
// three), since they allocate.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "alloc/collections/btree/map.hpp"
#include "bench/harness/bench.hpp"
#include "core/hash/sip.hpp"
#include "zeph/collections/hash/map.hpp"
#include "zeph/rt/entry.hpp"

using alloc::collections::BTreeMap;
using core::u64;
using core::usize;
using zeph::collections::HashMap;

namespace {

// Pairs in each container and the divisor behind the per-operation figures. The C table ends with
// 2^21 = 2097152 buckets for it, because 2^20 buckets may hold at most 524288 entries.
constexpr usize N = 1000000;

// ---------------------------------------------- the plain C table

u64 c_hash(u64 key) {
    // The two key words are constants, so a key lands in the same home bucket on each run and for
    // each call; find and erase depend on that to retrace the path insert took.
    core::hash::sip::SipHasher13 h(0x0123456789abcdefull, 0xfedcba9876543210ull);
    h.write_u64(key);
    return h.finish();
}

// Three parallel arrays indexed by bucket. The bucket count is a power of two and mask is that
// count less one, so `& mask` wraps an index. At least half the buckets stay unused, which is what
// ends the probe loops.
struct CTable {
    u64* keys;
    u64* vals;
    unsigned char* used;
    usize mask;
    usize len;
};

// `buckets` must be a power of two. Only `used` is zeroed; a key or value is indeterminate until
// its `used` byte is set, so readers test that byte first.
void c_init(CTable* t, usize buckets) {
    t->keys = static_cast<u64*>(::malloc(buckets * sizeof(u64)));
    t->vals = static_cast<u64*>(::malloc(buckets * sizeof(u64)));
    t->used = static_cast<unsigned char*>(::calloc(buckets, 1));
    if (t->keys == nullptr || t->vals == nullptr || t->used == nullptr) ::abort();
    t->mask = buckets - 1;
    t->len = 0;
}
void c_free(CTable* t) {
    ::free(t->keys);
    ::free(t->vals);
    ::free(t->used);
}

// Declared ahead because c_grow and c_insert call each other.
void c_insert(CTable* t, u64 key, u64 val);

// Keeps the old array pointers in a copy before c_init overwrites them, then rehashes each entry
// under the wider mask. The inserts made here cannot grow again: B buckets held at most B/2
// entries, and the new table has room for B.
void c_grow(CTable* t) {
    CTable old = *t;
    c_init(t, (old.mask + 1) * 2);
    for (usize i = 0; i <= old.mask; ++i)
        if (old.used[i]) c_insert(t, old.keys[i], old.vals[i]);
    c_free(&old);
}

void c_insert(CTable* t, u64 key, u64 val) {
    // Keeps the table at most half full. With 16 buckets the 8th insert passes (16 > 16 is false)
    // and the 9th doubles the table (18 > 16). The test runs before the key is looked up, so
    // overwriting a present key can also grow it. It must come before the index is computed, since
    // growing changes the mask.
    if ((t->len + 1) * 2 > t->mask + 1) c_grow(t);
    usize i = c_hash(key) & t->mask;
    while (t->used[i]) {
        if (t->keys[i] == key) {
            t->vals[i] = val;
            return;
        }
        i = (i + 1) & t->mask;
    }
    t->used[i] = 1;
    t->keys[i] = key;
    t->vals[i] = val;
    t->len++;
}

// Returns a pointer into `vals`, or null when the probe reaches an unused bucket. The pointer goes
// stale once an insert grows the table or an erase shifts entries.
const u64* c_find(const CTable* t, u64 key) {
    usize i = c_hash(key) & t->mask;
    while (t->used[i]) {
        if (t->keys[i] == key) return &t->vals[i];
        i = (i + 1) & t->mask;
    }
    return nullptr;
}

bool c_erase(CTable* t, u64 key) {
    usize i = c_hash(key) & t->mask;
    while (t->used[i] && t->keys[i] != key) i = (i + 1) & t->mask;
    if (!t->used[i]) return false;
    // Backward shift: pull later entries of the run into the hole.
    usize hole = i;
    for (usize j = (i + 1) & t->mask; t->used[j]; j = (j + 1) & t->mask) {
        // No hash is stored, so each entry examined after the hole is hashed again; that work is
        // part of the erase figure.
        const usize home = c_hash(t->keys[j]) & t->mask;
        // Move j into the hole unless its home lies cyclically in (hole, j].
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        // An entry moved in front of its home could not be found, as probes start at the home and
        // go forward. With 16 buckets, hole 14 and j = 1, home 15 stays (14 < 15), while home 14
        // fails both tests and moves into the hole.
        if (stays) continue;
        t->keys[hole] = t->keys[j];
        t->vals[hole] = t->vals[j];
        hole = j;
    }
    // Only the final hole is cleared. Earlier holes were refilled and keep their `used` byte, so
    // no gap cuts the run.
    t->used[hole] = 0;
    t->len--;
    return true;
}

u64* keys;
u64* probe_hits;
u64* probe_misses;

}  // namespace

int zeph_main() {
    keys = static_cast<u64*>(::malloc(N * sizeof(u64)));
    probe_hits = static_cast<u64*>(::malloc(N * sizeof(u64)));
    probe_misses = static_cast<u64*>(::malloc(N * sizeof(u64)));
    if (keys == nullptr || probe_hits == nullptr || probe_misses == nullptr) ::abort();
    zb::Rng rng{777};
    // Clearing the low bit makes the stored keys even, while the miss probes have it set and are
    // odd, so a miss probe can never match a stored key.
    for (usize i = 0; i < N; ++i) keys[i] = rng.next() & ~u64{1};
    for (usize i = 0; i < N; ++i) probe_hits[i] = keys[i];
    // Shuffled so that lookups and removals do not follow insertion order.
    zb::shuffle(probe_hits, N, rng);
    for (usize i = 0; i < N; ++i) probe_misses[i] = rng.next() | 1;

    ::printf("hash map, %lu random u64 keys -> u64 values; ns per operation (ratio: C table / zeph)\n",
             static_cast<unsigned long>(N));

    double zi[3], ze[3], ci[3], ce[3], bi[3];
    // Each round builds fresh containers and runs the contenders in turn. The emptiness checks and
    // the freeing come after the last clock reading, so they are not timed.
    for (int round = 0; round < 3; ++round) {
        {
            HashMap<u64, u64> m;
            u64 t0 = zb::now_ns();
            for (usize i = 0; i < N; ++i) m.insert(keys[i], i);
            u64 t1 = zb::now_ns();
            for (usize i = 0; i < N; ++i) zb::do_not_optimize(m.remove(probe_hits[i]));
            u64 t2 = zb::now_ns();
            if (!m.is_empty()) ::abort();
            zi[round] = static_cast<double>(t1 - t0) / N;
            ze[round] = static_cast<double>(t2 - t1) / N;
        }
        {
            CTable t;
            // Starting at 16 buckets puts 17 doublings, up to 2^21, inside the timed inserts.
            c_init(&t, 16);
            u64 t0 = zb::now_ns();
            for (usize i = 0; i < N; ++i) c_insert(&t, keys[i], i);
            u64 t1 = zb::now_ns();
            for (usize i = 0; i < N; ++i) zb::do_not_optimize(c_erase(&t, probe_hits[i]));
            u64 t2 = zb::now_ns();
            if (t.len != 0) ::abort();
            ci[round] = static_cast<double>(t1 - t0) / N;
            ce[round] = static_cast<double>(t2 - t1) / N;
            c_free(&t);
        }
        {
            BTreeMap<u64, u64> b;
            u64 t0 = zb::now_ns();
            for (usize i = 0; i < N; ++i) b.insert(keys[i], i);
            u64 t1 = zb::now_ns();
            bi[round] = static_cast<double>(t1 - t0) / N;
        }
    }
    const double zins = zb::median(zi, 3), cins = zb::median(ci, 3);
    const double zera = zb::median(ze, 3), cera = zb::median(ce, 3);
    ::printf("insert (grows from empty)   zeph %7.1f   C table %7.1f   ratio %5.2fx   btree %7.1f\n", zins, cins,
             cins / zins, zb::median(bi, 3));
    ::printf("erase, random order         zeph %7.1f   C table %7.1f   ratio %5.2fx\n", zera, cera, cera / zera);

    // The lookup and iteration tests need full containers, and the timed rounds emptied or
    // destroyed theirs. All three get the same pairs.
    HashMap<u64, u64> m;
    CTable t;
    c_init(&t, 16);
    BTreeMap<u64, u64> b;
    for (usize i = 0; i < N; ++i) {
        m.insert(keys[i], i);
        c_insert(&t, keys[i], i);
        b.insert(keys[i], i);
    }
    // One cursor shared by the lookup lambdas, by reference. It carries on from wherever the
    // previous one stopped and wraps at N by a comparison, which avoids a division in the timed
    // code.
    usize i = 0;
    zb::compare(
        "find hit", "zeph",
        [&] {
            // Unchecked unwrapping is valid because each hit probe is a copy of an inserted key.
            // The C lambda dereferences c_find's result on the same grounds.
            zb::do_not_optimize(m.get(probe_hits[i]).unwrap_unchecked());
            i = i + 1 == N ? 0 : i + 1;
        },
        "C table",
        [&] {
            zb::do_not_optimize(*c_find(&t, probe_hits[i]));
            i = i + 1 == N ? 0 : i + 1;
        });
    zb::compare(
        "find miss", "zeph",
        [&] {
            zb::do_not_optimize(m.get(probe_misses[i]).is_some());
            i = i + 1 == N ? 0 : i + 1;
        },
        "C table",
        [&] {
            zb::do_not_optimize(c_find(&t, probe_misses[i]) != nullptr);
            i = i + 1 == N ? 0 : i + 1;
        });
    zb::run("find hit, btree", [&] {
        zb::do_not_optimize(b.get(probe_hits[i]).unwrap_unchecked());
        i = i + 1 == N ? 0 : i + 1;
    });
    // One operation here is a pass over a whole map, hence the later division by N to get the cost
    // per pair.
    zb::Comparison it = zb::compare(
        "iterate all (per map)", "zeph",
        [&] {
            u64 sum = 0;
            for (auto kv : m) sum += kv.value;
            zb::do_not_optimize(sum);
        },
        "C table",
        [&] {
            u64 sum = 0;
            // Visits all 2^21 buckets, used or not, so the cost follows the bucket count more than
            // the number of pairs.
            for (usize j = 0; j <= t.mask; ++j)
                if (t.used[j]) sum += t.vals[j];
            zb::do_not_optimize(sum);
        });
    zb::Measurement bit = zb::run("iterate all, btree (per map)", [&] {
        u64 sum = 0;
        for (auto kv : b) sum += kv.value;
        zb::do_not_optimize(sum);
    });
    ::printf("iterate, ns per pair        zeph %7.2f   C table %7.2f   btree %7.2f\n", it.first.ns_per_op / N,
             it.second.ns_per_op / N, bit.ns_per_op / N);

    const usize buckets = m.raw_table().buckets();
    // Computed from bucket counts, not measured from the allocator. The C table takes 8 + 8 + 1
    // bytes per bucket, so 2097152 * 17 / 10^6 gives about 35.7 bytes per pair.
    const double zeph_bytes = static_cast<double>(buckets * (16 + 1) + 16) / N;
    const double c_bytes = static_cast<double>((t.mask + 1) * 17) / N;
    ::printf("bytes per pair              zeph %7.1f (%lu buckets, %.0f%% full)   C table %7.1f (%lu buckets)\n",
             zeph_bytes, static_cast<unsigned long>(buckets), 100.0 * N / buckets, c_bytes,
             static_cast<unsigned long>(t.mask + 1));
    c_free(&t);
    return 0;
}
