// HashMap and HashSet against the B-tree map as a model under random
// operations (growth, removal leaving tombstones, reinsertion, retain),
// with the table's invariants checked as they go and the exact contents at
// the end; with the default hasher, a hasher that sends every key to one
// hash and one that keeps only 4 bits; then lookups by a borrowed key,
// entries, ownership of elements (also when a hash panics during growth),
// reservation errors and the Debug forms.
#include "zeph/collections/hash/map.hpp"

#include "alloc/collections/btree/map.hpp"
#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/counted.hpp"
#include "tests/support/rng.hpp"
#include "zeph/collections/hash/set.hpp"
#include "zeph/panicking.hpp"
#include "zeph/path.hpp"

using alloc::collections::BTreeMap;
using alloc::string::String;
using core::u64;
using core::usize;
using zeph::collections::HashMap;
using zeph::collections::HashSet;
using zeph::collections::hash::raw::RawTableInner;

namespace {

// A hasher whose hash is what the key's bits leave after `Mask`: 0 sends
// every key to one bucket and one control byte.
template <u64 Mask> struct MaskHasher : core::hash::HasherWrites<MaskHasher<Mask>> {
    u64 h = 0;
    void write(core::Slice<const core::u8> bytes) {
        for (core::u8 b : bytes) h = (h << 8 | b) * 0x9e3779b97f4a7c15ull;
    }
    void write_u64(u64 v) { h ^= v; }
    void write_usize(usize v) { h ^= v; }
    u64 finish() const { return (h & Mask) * 0x9e3779b97f4a7c15ull; }
};
template <u64 Mask> using MaskState = core::hash::BuildHasherDefault<MaskHasher<Mask>>;

// Random inserts, removals, lookups, entries and retains over keys below
// `range`; the model is the B-tree map. The table never has more than
// twice the buckets the largest length seen needs, tombstones or not.
template <class S> void run_against_model(u64 seed, usize ops, u64 range) {
    zt_support::Rng rng{seed};
    HashMap<u64, u64, S> map;
    BTreeMap<u64, u64> model;
    usize most = 0;
    bool saw_tombstones = false;
    for (usize op = 0; op < ops; ++op) {
        const u64 k = rng.below(range);
        const u64 v = rng.next();
        switch (rng.below(10)) {
            case 0:
            case 1:
            case 2: {
                core::Option<u64> a = map.insert(k, v);
                core::Option<u64> b = model.insert(k, v);
                CHECK_EQ(a.is_some(), b.is_some());
                if (a.is_some() && b.is_some()) CHECK_EQ(a.unwrap(), b.unwrap());
                break;
            }
            case 3:
            case 4:
            case 5: {
                core::Option<u64> a = map.remove(k);
                core::Option<u64> b = model.remove(k);
                CHECK_EQ(a.is_some(), b.is_some());
                if (a.is_some() && b.is_some()) CHECK_EQ(a.unwrap(), b.unwrap());
                break;
            }
            case 6: {
                map.entry(k).or_insert(v) += 1;
                model.entry(k).or_insert(v) += 1;
                break;
            }
            case 7: {
                auto e = map.entry(k);
                if (e.is_occupied()) {
                    CHECK_EQ(e.as_occupied().remove(), model.remove(k).unwrap());
                } else {
                    CHECK(!model.contains_key(k));
                }
                break;
            }
            case 8: {
                if (rng.below(50) == 0) {
                    const u64 bit = rng.below(3);
                    map.retain([&](const u64& key, u64& value) {
                        value ^= 1;
                        return ((key >> bit) & 1) == 0;
                    });
                    model.retain([&](const u64& key, u64& value) {
                        value ^= 1;
                        return ((key >> bit) & 1) == 0;
                    });
                }
                break;
            }
            default: {
                core::Option<const u64&> a = map.get(k);
                core::Option<const u64&> b = model.get(k);
                CHECK_EQ(a.is_some(), b.is_some());
                if (a.is_some() && b.is_some()) CHECK_EQ(a.unwrap(), b.unwrap());
            }
        }
        CHECK_EQ(map.len(), model.len());
        most = map.len() > most ? map.len() : most;
        saw_tombstones = saw_tombstones || map.raw_table().census().deleted > 0;
        if (op % 64 == 0) map.verify();
    }
    map.verify();
    usize seen = 0;
    for (auto kv : map) {
        ++seen;
        core::Option<const u64&> m = model.get(kv.key);
        CHECK(m.is_some());
        if (m.is_some()) CHECK_EQ(kv.value, m.unwrap());
    }
    CHECK_EQ(seen, model.len());
    for (auto kv : model) CHECK(map.contains_key(kv.key));
    CHECK(map.raw_table().buckets() <= RawTableInner::capacity_to_buckets(2 * most).unwrap());
    if (range > 100) CHECK(saw_tombstones);
}

TEST_CASE(agrees_with_the_btree_map) {
    run_against_model<zeph::collections::hash::RandomState>(1, 20000, 3000);
    run_against_model<zeph::collections::hash::RandomState>(2, 3000, 12);  // tables of 4, 8 and 16 buckets
    run_against_model<MaskState<0xf>>(3, 6000, 600);                       // long probe runs
}

TEST_CASE(colliding_keys_are_correct_and_do_not_inflate_the_table) {
    run_against_model<MaskState<0>>(4, 3000, 300);
    // Churn: every key removed again, many times over; the table stays at
    // the size its most pairs needed.
    HashMap<u64, u64, MaskState<0>> map;
    for (u64 round = 0; round < 20; ++round) {
        for (u64 k = 0; k < 100; ++k) map.insert(round * 1000 + k, k);
        for (u64 k = 0; k < 100; ++k) CHECK_EQ(map.remove(round * 1000 + k).unwrap(), k);
    }
    map.verify();
    CHECK_EQ(map.len(), usize{0});
    CHECK_EQ(map.raw_table().buckets(), usize{128});
}

TEST_CASE(string_keys_are_found_by_str) {
    HashMap<String, int> m;
    m.insert(String::from("one"), 1);
    m.insert(String::from("two"), 2);
    CHECK_EQ(m.get(core::Str("two")).unwrap(), 2);
    CHECK_EQ(m.get("two").unwrap(), 2);
    CHECK(m.get(core::Str("three")).is_none());
    CHECK_EQ(m.insert(String::from("one"), 11).unwrap(), 1);
    CHECK_EQ(m.remove(core::Str("one")).unwrap(), 11);
    CHECK_EQ(m.len(), usize{1});
    // A key and a key of two strings with the same letters hash apart.
    HashSet<String> s;
    CHECK(s.insert(String::from("ab")));
    CHECK(!s.insert(String::from("ab")));
    CHECK(s.contains(core::Str("ab")));
    CHECK(!s.contains(core::Str("a")));
}

// Paths hash by their components, as they compare.
TEST_CASE(path_keys_are_found_by_equal_paths) {
    HashMap<zeph::path::PathBuf, int> m;
    m.insert(zeph::path::PathBuf::from(String::from("a/b")), 1);
    m.insert(zeph::path::PathBuf::from(String::from("/a")), 2);
    CHECK_EQ(m.get(zeph::path::Path("a//b/")).unwrap(), 1);
    CHECK_EQ(m.get(zeph::path::Path("a/./b")).unwrap(), 1);
    CHECK(m.get(zeph::path::Path("a")).is_none());
    CHECK_EQ(m.get(zeph::path::Path("/a")).unwrap(), 2);
}

TEST_CASE(entries) {
    HashMap<u64, u64> m;
    m.entry(1).or_insert(10);
    CHECK_EQ(m.entry(1).or_insert(20), u64{10});
    auto e = m.entry(2).and_modify([](u64& v) { v += 1; });
    CHECK(e.is_vacant());
    CHECK_EQ(e.or_insert_with_key([](const u64& k) { return k * 100; }), u64{200});
    m.entry(2).and_modify([](u64& v) { v += 1; });
    CHECK_EQ(m.get(2u).unwrap(), u64{201});
    CHECK_EQ(m.entry(1).as_occupied().insert(5), u64{10});
    CHECK_EQ(m.get(1u).unwrap(), u64{5});
    CHECK_EQ(m.entry(3).or_default(), u64{0});
    CHECK_EQ(m.len(), usize{3});
    const auto r = zt::run_in_child([] {
        HashMap<u64, u64> h;
        h.entry(1).as_occupied();
    });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "the entry is vacant"));
}

using Tracked = zt_support::Counted<u64>;

struct TrackedHashing {
    static inline int panic_after = -1;  // hashes left before one panics; -1: never
};

}  // namespace

template <> struct core::hash::Hash<Tracked> {
    template <class H> static void hash(const Tracked& t, H& state) {
        if (TrackedHashing::panic_after == 0) ZEPH_PANIC("hash failed");
        if (TrackedHashing::panic_after > 0) --TrackedHashing::panic_after;
        state.write_u64(t.value);
    }
};

namespace {

TEST_CASE(owns_its_elements_through_growth_clone_and_a_panicking_hash) {
    Tracked::live = 0;
    {
        HashMap<Tracked, Tracked> m;
        for (u64 i = 0; i < 200; ++i) m.insert(Tracked(i), Tracked(i * 2));
        CHECK_EQ(Tracked::live, 400);
        m.insert(Tracked(5), Tracked(55));  // replaces the value, drops the key given
        CHECK_EQ(Tracked::live, 400);
        HashMap<Tracked, Tracked> c = m.clone();
        CHECK(c == m);
        CHECK_EQ(Tracked::live, 800);
        m.retain([](const Tracked& k, Tracked&) { return k.value % 2 == 0; });
        CHECK_EQ(Tracked::live, 600);
        m.clear();
        CHECK_EQ(Tracked::live, 400);
        CHECK(!(c == m));
        c.shrink_to_fit();
        c.verify();
        CHECK_EQ(c.get(Tracked(5)).unwrap().value, u64{55});
        // Draining takes some pairs out by value and drops the rest with the iterator.
        {
            auto it = c.drain();
            CHECK(c.is_empty());
            u64 wrong = 0;
            for (int n = 0; n < 50; ++n) {
                auto p = it.next().unwrap();
                wrong += p.value.value == (p.key.value == 5 ? 55 : 2 * p.key.value) ? 0 : 1;
            }
            CHECK_EQ(wrong, u64{0});
            CHECK_EQ(it.len(), usize{150});
            CHECK_EQ(Tracked::live, 300);
        }
        CHECK_EQ(Tracked::live, 0);
        c.insert(Tracked(1), Tracked(1));  // a drained map is usable
    }
    CHECK_EQ(Tracked::live, 0);
    {
        HashMap<u64, u64> m;
        for (u64 i = 0; i < 100; ++i) m.insert(i, i);
        u64 count = 0, sum = 0;
        auto it = core::move(m).into_iter();
        while (auto p = it.next()) {
            ++count;
            sum += p.unwrap().key;
        }
        CHECK_EQ(count, u64{100});
        CHECK_EQ(sum, u64{4950});
    }

    // 7 pairs fill a table of 8 buckets; the 8th insertion moves them into
    // a larger one, and the third hash of that move panics.
    {
        HashMap<Tracked, Tracked> m;
        for (u64 i = 0; i < 7; ++i) m.insert(Tracked(i), Tracked(i));
        TrackedHashing::panic_after = 3;
        auto r = zeph::panicking::try_([&] { m.insert(Tracked(7), Tracked(7)); });
        TrackedHashing::panic_after = -1;
        CHECK(r.is_err());
        m.verify();
        usize found = 0;
        for (u64 i = 0; i < 8; ++i) found += m.contains_key(Tracked(i)) ? 1 : 0;
        CHECK_EQ(found, m.len());
        CHECK_EQ(Tracked::live, static_cast<long>(2 * m.len()));
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(reservation) {
    HashMap<u64, u64> m;
    CHECK_EQ(m.capacity(), usize{0});
    m.reserve(100);
    const usize buckets = m.raw_table().buckets();
    CHECK(m.capacity() >= 100);
    for (u64 i = 0; i < 100; ++i) m.insert(i, i);
    CHECK_EQ(m.raw_table().buckets(), buckets);
    CHECK(m.try_reserve(~usize{0}).is_err());
    CHECK(m.try_reserve(~usize{0} / 16).is_err());
    CHECK(m.try_reserve(10).is_ok());
    const auto r = zt::run_in_child([] {
        HashMap<u64, u64> h;
        h.reserve(~usize{0} / 2);
    });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "capacity overflow"));
}

TEST_CASE(set_operations) {
    HashSet<u64> s;
    for (u64 i = 0; i < 50; ++i) CHECK_EQ(s.insert(i % 25), i < 25);
    CHECK_EQ(s.len(), usize{25});
    CHECK(s.remove(3u));
    CHECK(!s.remove(3u));
    CHECK_EQ(s.take(4u).unwrap(), u64{4});
    CHECK(s.replace(5).is_some());
    s.retain([](const u64& v) { return v < 10; });
    CHECK_EQ(s.len(), usize{8});
    HashSet<u64> t = s.clone();
    CHECK(t == s);
    usize sum = 0;
    for (const u64& v : s) sum += v;
    CHECK_EQ(sum, usize{0 + 1 + 2 + 5 + 6 + 7 + 8 + 9});
    s.verify();
}

TEST_CASE(debug_forms) {
    HashMap<u64, String> m;
    CHECK(alloc::fmt::format<"{:?}">(m).as_str() == "{}");
    m.insert(1, String::from("a"));
    CHECK(alloc::fmt::format<"{:?}">(m).as_str() == "{1: \"a\"}");
    HashSet<u64> s;
    s.insert(7);
    CHECK(alloc::fmt::format<"{:?}">(s).as_str() == "{7}");
}

}  // namespace
