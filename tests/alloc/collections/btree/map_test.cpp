// BTreeMap against a sorted-array model, with the tree's invariants checked
// after every operation; then entries, lookups, ranges, the iterators,
// ownership (counted elements and counted node allocations), comparators
// and the Debug form.
#include "alloc/collections/btree/map.hpp"

#include <signal.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/lang/initializer_list.hpp"
#include "tests/alloc/collections/btree/btree_test_support.hpp"
#include "tests/alloc/collections/btree/shape.hpp"
#include "tests/alloc/shim_recorder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/counted.hpp"

using alloc::collections::btree::Bound;
using alloc::collections::btree::KeyValue;
using alloc::collections::btree::Pair;
using alloc::collections::btree::map::BTreeMap;
using alloc::collections::btree::map::NodeView;
using alloc::string::String;
using btree_test::Rng;
using core::u64;
using core::usize;
using shim_recorder::record;

namespace {

// The reference: pairs in a sorted array.
struct Model {
    // insert does not check this limit, so a test must keep its number of distinct keys within it.
    // The widest workload here draws keys below 4000.
    static constexpr usize MAX = 8192;
    // The first len keys are strictly ascending with no duplicates, and vals[i] belongs to
    // keys[i]. Slots from len on hold stale data, which is why setting len to 0 is enough to empty
    // the model.
    u64 keys[MAX];
    u64 vals[MAX];
    usize len;

    // The first position whose key is not below k.
    usize lower(u64 k) const {
        // Binary search over the half-open span lo..hi: keys before lo are below k, keys from hi
        // on are not. With keys 3, 6, 9 and k = 5, mid 1 sets hi to 1, mid 0 sets lo to 1, and the
        // answer is 1. A k above every key gives len, so callers compare the result with len
        // before reading that slot.
        usize lo = 0, hi = len;
        while (lo < hi) {
            usize mid = (lo + hi) / 2;
            if (keys[mid] < k)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    bool has(u64 k) const {
        usize i = lower(k);
        return i < len && keys[i] == k;
    }
    // Inserts or replaces; returns whether the key was present (and its old value).
    bool insert(u64 k, u64 v, u64* old) {
        usize i = lower(k);
        if (i < len && keys[i] == k) {
            *old = vals[i];
            vals[i] = v;
            return true;
        }
        // Shifting runs from the end down, so that each pair is copied before its slot is
        // overwritten.
        for (usize j = len; j > i; --j) {
            keys[j] = keys[j - 1];
            vals[j] = vals[j - 1];
        }
        keys[i] = k;
        vals[i] = v;
        ++len;
        return false;
    }
    // The caller must pass i below len; nothing here checks it. The result is always true, which
    // lets remove return it directly.
    bool remove_at(usize i, u64* old) {
        *old = vals[i];
        for (usize j = i; j + 1 < len; ++j) {
            keys[j] = keys[j + 1];
            vals[j] = vals[j + 1];
        }
        --len;
        return true;
    }
    bool remove(u64 k, u64* old) {
        usize i = lower(k);
        if (i >= len || keys[i] != k) return false;
        return remove_at(i, old);
    }
};

// Shared by the tests that compare against a model, and each of them sets len to 0 before its
// first insertion. At two arrays of 8192 eight-byte numbers it takes 128 KiB, kept in static
// storage and not on the stack.
Model model;

using Map = BTreeMap<u64, u64>;

// The whole map against the model, in both directions.
void check_same(const Map& m) {
    m.verify();
    CHECK_EQ(m.len(), model.len);
    usize i = 0;
    for (auto kv : m) {
        // The length test comes first so that a map yielding too many pairs does not index past
        // the model. Returning at the first mismatch keeps one wrong pair from being reported
        // again for each pair after it.
        if (i >= model.len || kv.key != model.keys[i] || kv.value != model.vals[i]) {
            CHECK(false);
            return;
        }
        ++i;
    }
    // Catches a map whose iteration stops early, which the loop above would accept.
    CHECK_EQ(i, model.len);
    auto it = m.iter();
    // The backward walk compares keys only, since the forward walk has already matched the values.
    // One more next_back must then find nothing.
    for (usize j = model.len; j > 0; --j) {
        auto kv = it.next_back();
        if (kv.is_none() || kv.unwrap().key != model.keys[j - 1]) {
            CHECK(false);
            return;
        }
    }
    CHECK(it.next_back().is_none());
}

void model_insert(Map& m, u64 k, u64 v) {
    u64 old = 0;
    // The model runs first and supplies the expected presence and old value. The old values are
    // compared only when both sides report one, so unwrap is reached only with a value in hand.
    bool present = model.insert(k, v, &old);
    core::Option<u64> got = m.insert(k, v);
    CHECK_EQ(got.is_some(), present);
    if (present && got.is_some()) CHECK_EQ(got.unwrap(), old);
}

void model_remove(Map& m, u64 k) {
    u64 old = 0;
    bool present = model.remove(k, &old);
    core::Option<u64> got = m.remove(k);
    CHECK_EQ(got.is_some(), present);
    if (present && got.is_some()) CHECK_EQ(got.unwrap(), old);
}

enum class Order { Ascending, Descending, Random };

// The keys 0..n-1 in an order (a fixed shuffle for Random).
void fill_order(u64* keys, usize n, Order order, u64 seed) {
    // Descending with n = 4 gives 3, 2, 1, 0. Random starts from the ascending order and is
    // shuffled below.
    for (usize i = 0; i < n; ++i) keys[i] = order == Order::Descending ? n - 1 - i : i;
    if (order == Order::Random) {
        Rng rng{seed};
        // Each pass settles position i - 1 by swapping in an element from 0..i-1, possibly itself,
        // so the result stays a permutation of 0..n-1. The seed fixes the draws, so a failing
        // order can be repeated.
        for (usize i = n; i > 1; --i) {
            usize j = rng.below(i);
            u64 t = keys[i - 1];
            keys[i - 1] = keys[j];
            keys[j] = t;
        }
    }
}

// Scratch space that each round fills twice, first with the insertion order and then with the
// removal order.
u64 order_keys[Model::MAX];

}  // namespace

TEST_CASE(sequential_and_random_workloads_match_the_model) {
    // Every insertion order with every removal order; keys are spread (×3)
    // so that lookups between them miss.
    const Order orders[] = {Order::Ascending, Order::Descending, Order::Random};
    // Every operation is followed by a full comparison, so the work grows with the square of n:
    // nine order pairs, each with 1000 insertions and 1000 removals.
    const usize n = 1000;
    for (Order insert_order : orders) {
        for (Order remove_order : orders) {
            model.len = 0;
            Map m;
            fill_order(order_keys, n, insert_order, 1);
            for (usize i = 0; i < n; ++i) {
                model_insert(m, order_keys[i] * 3, i);
                check_same(m);
            }
            for (u64 k = 0; k < 3 * n; ++k) CHECK_EQ(m.contains_key(k), k % 3 == 0);
            // A different seed from the insertion's, so that Random with Random does not remove
            // the keys in the order they went in.
            fill_order(order_keys, n, remove_order, 2);
            for (usize i = 0; i < n; ++i) {
                model_remove(m, order_keys[i] * 3);
                // Stored keys are multiples of 3, so 3x + 1 is never present: both sides must
                // report a miss, and check_same then shows that nothing changed.
                if (i % 2 == 0) model_remove(m, order_keys[i] * 3 + 1);  // a miss
                check_same(m);
            }
            CHECK(m.is_empty());
        }
    }
}

TEST_CASE(mixed_random_operations_match_the_model) {
    // Inserts (new keys and replacements), removals of present and absent
    // keys, pops at both ends, entry insertions and in-place changes, on a
    // map that grows to a few thousand pairs and shrinks again.
    model.len = 0;
    Map m;
    Rng rng{42};
    for (usize step = 0; step < 12000; ++step) {
        u64 span = step < 8000 ? 4000 : 400;  // late: mostly removals that shrink it
        u64 k = rng.below(span);
        u64 op = rng.below(100);
        // Folds the lower half of the draws onto the upper, so plain insertions stop and the other
        // shares double: 10% entry insertions, 10% in-place changes, 60% removals and 20% pops. A
        // draw of 12 becomes 62, a removal.
        if (step >= 8000 && op < 50) op += 50;
        if (op < 45) {
            model_insert(m, k, step);
        } else if (op < 55) {
            // or_insert leaves a present value as it is.
            bool present = model.has(k);
            // Read before the model is updated below, because the expected result depends on
            // whether the key was there before the call.
            u64 expected = present ? model.vals[model.lower(k)] : step;
            CHECK_EQ(m.entry(k).or_insert(step), expected);
            u64 ignored;
            if (!present) model.insert(k, step, &ignored);
        } else if (op < 60) {
            // The write goes through the returned reference, and the model gets the same
            // increment. A later check_same shows whether the change reached the stored value.
            core::Option<u64&> v = m.get_mut(k);
            usize i = model.lower(k);
            bool present = i < model.len && model.keys[i] == k;
            CHECK_EQ(v.is_some(), present);
            if (present && v.is_some()) {
                v.unwrap() += 1;
                model.vals[i] += 1;
            }
        } else if (op < 90) {
            model_remove(m, k);
        } else if (op < 95) {
            auto p = m.pop_first();
            CHECK_EQ(p.is_some(), model.len > 0);
            if (model.len > 0 && p.is_some()) {
                // The key has to be compared before remove_at, which shifts the next pair into
                // slot 0. The value can wait, since remove_at hands it back in old.
                CHECK_EQ(p.unwrap().key, model.keys[0]);
                u64 old;
                model.remove_at(0, &old);
                CHECK_EQ(p.unwrap().value, old);
            }
        } else {
            auto p = m.pop_last();
            CHECK_EQ(p.is_some(), model.len > 0);
            if (model.len > 0 && p.is_some()) {
                CHECK_EQ(p.unwrap().key, model.keys[model.len - 1]);
                u64 old;
                model.remove_at(model.len - 1, &old);
                CHECK_EQ(p.unwrap().value, old);
            }
        }
        // A full comparison walks the whole map twice, so on larger maps it runs at every fourth
        // step and the others check only the tree's structure. Below 40 pairs it runs each time.
        if (step % 4 == 0 || m.len() < 40)
            check_same(m);
        else
            m.verify();
    }
    check_same(m);
}

TEST_CASE(lookups) {
    Map m;
    // Nothing has been inserted yet, so these calls must cope with a map that has no root node.
    CHECK(m.get(1ul).is_none());
    CHECK(m.first_key_value().is_none() && m.last_key_value().is_none());
    CHECK(m.pop_first().is_none() && m.pop_last().is_none());
    CHECK(m.remove(1ul).is_none());
    for (u64 k = 10; k <= 1000; k += 10) m.insert(k, k + 1);
    CHECK_EQ(m.get(500ul).unwrap(), 501ul);
    CHECK(m.get(505ul).is_none());
    CHECK(m.get(0ul).is_none() && m.get(2000ul).is_none());
    auto kv = m.get_key_value(20ul).unwrap();
    CHECK_EQ(kv.key, 20ul);
    CHECK_EQ(kv.value, 21ul);
    CHECK_EQ(m.first_key_value().unwrap().key, 10ul);
    CHECK_EQ(m.last_key_value().unwrap().key, 1000ul);
    m.get_mut(30ul).unwrap() = 7;
    CHECK_EQ(m.get(30ul).unwrap(), 7ul);
    CHECK_EQ(m.remove_entry(40ul).unwrap().value, 41ul);
    CHECK(!m.contains_key(40ul));
}

TEST_CASE(entries) {
    BTreeMap<int, int> m;
    const int words[] = {3, 1, 3, 2, 3, 1};
    for (int w : words) m.entry(w).or_insert(0) += 1;
    CHECK_EQ(m.get(3).unwrap(), 3);
    CHECK_EQ(m.get(1).unwrap(), 2);
    CHECK_EQ(m.get(2).unwrap(), 1);

    // and_modify runs only on an occupied entry; or_insert only on a vacant one.
    m.entry(2).and_modify([](int& v) { v *= 10; }).or_insert(-1);
    m.entry(9).and_modify([](int& v) { v *= 10; }).or_insert(-1);
    CHECK_EQ(m.get(2).unwrap(), 10);
    CHECK_EQ(m.get(9).unwrap(), -1);
    CHECK_EQ(m.entry(7).or_insert_with_key([](const int& k) { return k * 100; }), 700);
    CHECK_EQ(m.entry(8).or_default(), 0);
    // The key got 0 from or_default just above, so the entry is occupied and the 5 is not stored.
    CHECK_EQ(m.entry(8).or_insert_with([] { return 5; }), 0);

    auto occupied = m.entry(3);
    CHECK(occupied.is_occupied());
    CHECK_EQ(occupied.key(), 3);
    // insert on an occupied entry replaces the value and returns the old one, here the count of 3
    // from the loop above.
    CHECK_EQ(occupied.as_occupied().insert(33), 3);
    CHECK_EQ(m.get(3).unwrap(), 33);
    CHECK_EQ(m.entry(3).as_occupied().remove(), 33);
    CHECK(!m.contains_key(3));

    auto vacant = m.entry(4);
    CHECK(vacant.is_vacant());
    CHECK_EQ(vacant.key(), 4);
    // Taking the key back out of a vacant entry abandons the insertion, so the map must still lack
    // 4 afterwards.
    CHECK_EQ(vacant.as_vacant().into_key(), 4);
    CHECK(!m.contains_key(4));
    m.verify();

    // Entries that split nodes on insertion and merge them on removal.
    BTreeMap<int, int> big;
    for (int k = 0; k < 500; ++k) {
        // 7 and 500 share no factor, so k * 7 % 500 visits each key 0..499 once (k = 72 gives 4)
        // and every entry is vacant. The returned reference must lead to the new value even when
        // the insertion has split a node.
        int& v = big.entry(k * 7 % 500).or_insert(k);
        CHECK_EQ(v, k);
    }
    big.verify();
    for (int k = 0; k < 500; k += 2) CHECK_EQ(big.entry(k).as_occupied().remove_entry().key, k);
    big.verify();
    CHECK_EQ(big.len(), usize{250});
}

TEST_CASE(entry_of_the_wrong_kind_panics) {
    // Each misuse runs in a child process, so that its panic message can be read while this test
    // goes on.
    zt::ChildResult r = zt::run_in_child([] {
        BTreeMap<int, int> m;
        m.entry(1).as_occupied();
    });
    CHECK(zt::contains(r.err_str(), "the entry is vacant"));
    r = zt::run_in_child([] {
        BTreeMap<int, int> m;
        m.insert(1, 1);
        m.entry(1).as_vacant();
    });
    CHECK(zt::contains(r.err_str(), "the entry is occupied"));
}

TEST_CASE(ranges_match_the_model) {
    model.len = 0;
    Map m;
    Rng rng{7};
    for (usize i = 0; i < 1500; ++i) model_insert(m, rng.below(3000), i);
    using B = Bound<u64>;
    for (usize trial = 0; trial < 400; ++trial) {
        // Bounds may reach 3099 while keys stay below 3000, so some ranges begin or end beyond the
        // last key.
        u64 a = rng.below(3100), b = rng.below(3100);
        if (b < a) {
            u64 t = a;
            a = b;
            b = t;
        }
        // One draw from 0 to 8 encodes both bounds: the quotient by 3 picks the lower kind and the
        // remainder the upper. 5 gives 1 and 2, so the lower bound excludes a and the upper is
        // unbounded.
        u64 kinds = rng.below(9);
        B lo = kinds / 3 == 0 ? B::Included(a) : kinds / 3 == 1 ? B::Excluded(a) : B::Unbounded();
        B hi = kinds % 3 == 0 ? B::Included(b) : kinds % 3 == 1 ? B::Excluded(b) : B::Unbounded();
        // range panics on equal bounds that are both excluded; inverted_ranges_panic covers that
        // case.
        if (a == b && lo.kind == B::Kind::Excluded && hi.kind == B::Kind::Excluded) continue;
        // The model's answer: positions first..last-1.
        usize first = lo.kind == B::Kind::Unbounded ? 0 : model.lower(lo.kind == B::Kind::Included ? a : a + 1);
        // Keys are integers, so a bound that skips x becomes a search for x + 1. With keys 3, 6, 9
        // and the range from 3 to 9 excluding both, first is lower(4) = 1 and last is lower(9) =
        // 2, leaving only 6.
        usize last = hi.kind == B::Kind::Unbounded ? model.len : model.lower(hi.kind == B::Kind::Included ? b + 1 : b);
        if (last < first) last = first;
        // Taken alternately from both ends, which must meet exactly.
        auto r = m.range(lo, hi);
        usize f = first, l = last;
        bool ok = true;
        for (usize step = 0; ok; ++step) {
            auto kv = step % 3 == 2 ? r.next_back() : r.next();
            if (kv.is_none()) break;
            // Two steps from the front are followed by one from the back. For five pairs at
            // positions 0 to 4 the order is 0, 1, 4, 2, 3, after which f and l are both 4. Unequal
            // cursors at the end would mean that pairs were skipped or given twice.
            usize expect = step % 3 == 2 ? --l : f++;
            ok = expect < last && expect >= first && kv.unwrap().key == model.keys[expect] &&
                 kv.unwrap().value == model.vals[expect];
        }
        CHECK(ok);
        CHECK_EQ(f, l);
        CHECK(r.next().is_none() && r.next_back().is_none());
    }
    // On an empty map and a map without a root.
    Map empty;
    CHECK(empty.range(B::Unbounded(), B::Unbounded()).next().is_none());
    // Inserting and removing one pair leaves an empty root leaf behind, a different state from the
    // map that has never held anything.
    empty.insert(1, 1);
    empty.remove(1ul);
    CHECK(empty.range(B::Included(0), B::Included(5)).next().is_none());
}

TEST_CASE(range_mut_changes_only_its_values) {
    Map m;
    for (u64 k = 0; k < 100; ++k) m.insert(k, 0);
    // Excluding 10 and including 20 selects the ten keys 11 to 20, so the values must sum to 10.
    // The lookups below check both edges.
    for (auto kv : m.range_mut(Bound<u64>::Excluded(10), Bound<u64>::Included(20))) kv.value = 1;
    u64 sum = 0;
    for (u64 v : m.values()) sum += v;
    CHECK_EQ(sum, 10ul);
    CHECK_EQ(m.get(10ul).unwrap(), 0ul);
    CHECK_EQ(m.get(11ul).unwrap(), 1ul);
    CHECK_EQ(m.get(20ul).unwrap(), 1ul);
}

TEST_CASE(inverted_ranges_panic) {
    zt::ChildResult r = zt::run_in_child([] {
        // The map is empty, so the panic must come from comparing the bounds and not from
        // searching the tree.
        Map m;
        m.range(Bound<u64>::Included(5), Bound<u64>::Included(4));
    });
    CHECK(!(r.exited && r.status == 0));  // it did not return
    CHECK(zt::contains(r.err_str(), "range start is greater than range end in BTreeMap"));
    r = zt::run_in_child([] {
        Map m;
        m.range(Bound<u64>::Excluded(5), Bound<u64>::Excluded(5));
    });
    CHECK(zt::contains(r.err_str(), "range start and end are equal and excluded in BTreeMap"));
    // Equal and included, or one side excluded, is fine (one pair or none).
    Map m;
    m.insert(5, 50);
    CHECK_EQ(m.range(Bound<u64>::Included(5), Bound<u64>::Included(5)).next().unwrap().value, 50ul);
    CHECK(m.range(Bound<u64>::Included(5), Bound<u64>::Excluded(5)).next().is_none());
}

TEST_CASE(iterators_are_double_ended) {
    Map m;
    for (u64 k = 0; k < 1000; ++k) m.insert(k, k * 2);
    auto it = m.iter();
    u64 front = 0, back = 1000;
    for (usize step = 0;; ++step) {
        auto kv = step % 2 == 0 ? it.next() : it.next_back();
        if (kv.is_none()) break;
        u64 expect = step % 2 == 0 ? front++ : --back;
        CHECK_EQ(kv.unwrap().key, expect);
        CHECK_EQ(kv.unwrap().value, expect * 2);
    }
    // With 1000 pairs taken alternately, the front yields 0 to 499 and the back 999 down to 500,
    // so both cursors stop at 500.
    CHECK_EQ(front, back);

    u64 next = 0;
    for (const u64& k : m.keys()) CHECK_EQ(k, next++);
    CHECK_EQ(next, 1000ul);
    for (u64& v : m.values_mut()) v += 1;
    for (auto [k, v] : m) CHECK_EQ(v, k * 2 + 1);
    auto keys = m.keys();
    CHECK_EQ(keys.next_back().unwrap(), 999ul);
    auto values = m.values();
    CHECK_EQ(values.next().unwrap(), 1ul);

    Map empty;
    CHECK(empty.iter().next().is_none() && empty.iter().next_back().is_none());
    usize seen = 0;
    // Adding key + 1 makes even a stray pair with key 0 show up in the sum.
    for (auto kv : empty) seen += kv.key + 1;
    CHECK_EQ(seen, usize{0});
}

TEST_CASE(retain_keeps_matching_pairs) {
    Map m;
    model.len = 0;
    for (u64 k = 0; k < 3000; ++k) model_insert(m, k, k);
    // Removing two of every three pairs merges nodes at every level while
    // the walk goes on from each removal point.
    m.retain([](const u64& k, u64& v) {
        // The predicate may change the value before it decides. The model expects exactly one
        // increment on each kept pair, so a second call for the same pair would show.
        v += 1;
        return k % 3 == 0;
    });
    usize kept = 0;
    for (usize i = 0; i < model.len; ++i) {
        // Compacts the model in place. kept never passes i, so no pair is overwritten before it
        // has been read.
        if (model.keys[i] % 3 == 0) {
            model.keys[kept] = model.keys[i];
            model.vals[kept] = model.vals[i] + 1;
            ++kept;
        }
    }
    model.len = kept;
    check_same(m);
    m.retain([](const u64&, u64&) { return false; });
    m.verify();
    CHECK(m.is_empty());
}

namespace {

// Counts live objects and notices a byte copy (relocation without its move
// constructor) or a second destruction.
using Tracked = zt_support::Counted<u64>;

// The nodes of a map's tree, and their bytes.
template <class M> usize count_nodes(const M& m, usize* bytes) {
    usize n = 0;
    *bytes = 0;
    // The byte total uses 192 for a leaf and 288 for an internal node, the sizes node_layouts
    // checks for u64 keys and values: 16 + 88 + 88, plus 96 for twelve edges. For other element
    // types only the count can be relied on.
    btree_test::visit_nodes(m, [&](const auto& node, usize, bool, bool) {
        ++n;
        *bytes += node.is_leaf() ? 192 : 288;
    });
    return n;
}

}  // namespace

TEST_CASE(every_element_is_dropped_once) {
    // The counter is static and shared between tests, so it starts from zero here. The inner block
    // destroys the maps and the iterator before the final count.
    Tracked::live = 0;
    {
        BTreeMap<Tracked, Tracked> m;
        Rng rng{5};
        for (usize i = 0; i < 3000; ++i) {
            u64 k = rng.below(2000);
            m.insert(Tracked(k), Tracked(i));  // a replacement drops the new key and the old value
            if (i % 3 == 0) m.remove(Tracked(rng.below(2000)));
        }
        m.verify();
        // Each pair holds two tracked objects, its key and its value. Temporaries from the loop
        // must be gone by now, or the count would be higher.
        CHECK_EQ(Tracked::live, static_cast<long>(2 * m.len()));
        m.pop_first();
        m.pop_last();
        m.entry(Tracked(5000)).or_insert(Tracked(1));
        m.entry(Tracked(5000)).or_insert(Tracked(2));  // the key and value offered are dropped
        m.retain([](const Tracked& k, Tracked&) { return k.value % 2 == 0; });
        CHECK_EQ(Tracked::live, static_cast<long>(2 * m.len()));

        BTreeMap<Tracked, Tracked> copy = m.clone();
        copy.verify();
        CHECK(copy == m);
        CHECK_EQ(Tracked::live, static_cast<long>(4 * m.len()));
        btree_test::ShapeText copy_shape = btree_test::shape(copy), original_shape = btree_test::shape(m);
        // Equal shape text means that the clone copies the tree's layout, not just its pairs.
        CHECK_EQ(core::Str::from_c_str(copy_shape.text), core::Str::from_c_str(original_shape.text));

        // An iterator taken apart from both ends, then dropped half-way.
        auto it = core::move(copy).into_iter();
        CHECK(copy.is_empty());
        // Takes 200 pairs off the two ends and leaves the rest inside the iterator, whose
        // destruction must drop them.
        for (int i = 0; i < 100; ++i) {
            auto front = it.next();
            auto back = it.next_back();
            CHECK(front.unwrap().key < back.unwrap().key);
        }
        BTreeMap<Tracked, Tracked> moved(core::move(m));
        CHECK(m.is_empty());
        m = core::move(moved);
        // Clearing the map that was moved from must not touch the tree that m has just taken back.
        moved.clear();
        CHECK(!m.is_empty());
    }
    CHECK_EQ(Tracked::live, 0L);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(into_iter_yields_everything_in_order) {
    Tracked::live = 0;
    {
        BTreeMap<Tracked, u64> m;
        // 7919 and 2000 share no factor, so the keys are 0 to 1999 in scattered order, each once;
        // k = 1 gives 1919.
        for (u64 k = 0; k < 2000; ++k) m.insert(Tracked((k * 7919) % 2000), k);
        auto it = core::move(m).into_iter();
        CHECK_EQ(it.len(), usize{2000});
        u64 front = 0, back = 2000;
        for (usize step = 0;; ++step) {
            auto p = step % 5 == 4 ? it.next_back() : it.next();
            if (p.is_none()) break;
            CHECK_EQ(p.unwrap().key.value, step % 5 == 4 ? --back : front++);
        }
        CHECK_EQ(front, back);
        CHECK(it.next().is_none());
    }
    CHECK_EQ(Tracked::live, 0L);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(nodes_are_allocated_once_and_freed_once) {
    shim_recorder::reset();
    {
        Map m;
        CHECK_EQ(record.calls(), usize{0});  // an empty map owns nothing
        for (u64 k = 0; k < 11; ++k) m.insert(k, k);
        CHECK_EQ(record.allocs, usize{1});
        CHECK_EQ(record.last_alloc.size, usize{192});
        CHECK_EQ(record.last_alloc.align, usize{8});
        m.insert(11, 11);  // a split: one new leaf and a new root
        CHECK_EQ(record.allocs, usize{3});
        // The last allocation has an internal node's size, so the split allocates its leaf before
        // the new root.
        CHECK_EQ(record.last_alloc.size, usize{288});

        Rng rng{9};
        for (usize i = 0; i < 5000; ++i) m.insert(rng.below(100000), i);
        for (usize i = 0; i < 3000; ++i) m.remove(rng.below(100000));
        usize bytes;
        usize nodes = count_nodes(m, &bytes);
        // Each node is one allocation, so allocations less deallocations must equal the nodes
        // reachable in the tree. A leaked node would make the difference larger.
        CHECK_EQ(record.allocs - record.deallocs, nodes);
        CHECK_EQ(record.reallocs + record.zeroed_allocs, usize{0});

        Map copy = m.clone();
        CHECK_EQ(record.allocs - record.deallocs, 2 * nodes);
        copy.clear();
        CHECK_EQ(record.allocs - record.deallocs, nodes);
        CHECK(copy.debug_root().is_none());
        auto it = core::move(m).into_iter();
        // Ten pairs are consumed and the iterator then goes out of scope, so its destruction has
        // to free the nodes still left.
        for (int i = 0; i < 10; ++i) it.next();
    }
    CHECK_EQ(record.allocs, record.deallocs);
}

TEST_CASE(allocation_failure_ends_the_process) {
    zt::ChildResult r = zt::run_in_child([] {
        Map m;
        shim_recorder::record.fail_next = 1;
        m.insert(1, 1);
    });
    CHECK(!r.exited);
    // The failure ends the child by a signal and not by an exit, which is why exited is false
    // above.
    CHECK_EQ(r.signal, SIGABRT);
    CHECK(zt::contains(r.err_str(), "memory allocation of 192 bytes failed"));
    r = zt::run_in_child([] {
        Map m;
        for (u64 k = 0; k < 11; ++k) m.insert(k, k);
        // Armed only after eleven insertions have filled the single leaf, so the failure falls on
        // the allocation that the twelfth makes.
        shim_recorder::record.fail_next = 1;
        m.insert(11, 11);  // the split's new leaf
    });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK(zt::contains(r.err_str(), "memory allocation of 192 bytes failed"));
}

namespace {

// Reverses the usual order. A map using it iterates from the largest key down, and its first pair
// is the one with the largest key.
struct Greater {
    bool operator()(int a, int b) const { return a > b; }
};

}  // namespace

TEST_CASE(comparators_order_the_map) {
    // Strings order by their bytes, with no comparator given.
    BTreeMap<String, int> m;
    const char* words[] = {"pear", "apple", "fig", "banana", "cherry", "apple"};
    for (const char* w : words) m.entry(String::from(core::Str::from_c_str(w))).or_insert(0) += 1;
    // Lookups by string view, without making a String.
    CHECK_EQ(m.get(core::Str("apple")).unwrap(), 2);
    CHECK(m.get(core::Str("grape")).is_none());
    CHECK(m.contains_key(core::Str("fig")));
    const char* order[] = {"apple", "banana", "cherry", "fig", "pear"};
    usize i = 0;
    for (auto kv : m) CHECK_EQ(kv.key.as_str(), order[i++]);
    CHECK_EQ(i, usize{5});
    // String keys are cloned through String::clone.
    BTreeMap<String, int> copy = m.clone();
    CHECK(copy == m);
    // Removing from the clone must leave the original alone, so the two compare unequal
    // afterwards.
    copy.remove(core::Str("fig"));
    CHECK(!(copy == m));
    CHECK(m.remove(core::Str("pear")).is_some());
    m.verify();

    BTreeMap<int, int, Greater> desc;
    for (int k = 0; k < 100; ++k) desc.insert(k, k);
    desc.verify();
    int expect = 99;
    for (auto kv : desc) CHECK_EQ(kv.key, expect--);
    CHECK_EQ(desc.first_key_value().unwrap().key, 99);
}

TEST_CASE(debug_form) {
    BTreeMap<int, int> m;
    CHECK_EQ(::alloc::fmt::format<"{:?}">(m).as_str(), "{}");
    m.insert(2, 20);
    m.insert(1, 10);
    CHECK_EQ(::alloc::fmt::format<"{:?}">(m).as_str(), "{1: 10, 2: 20}");
    CHECK_EQ(::alloc::fmt::format<"{:#?}">(m).as_str(), "{\n    1: 10,\n    2: 20,\n}");
    BTreeMap<core::Str, core::Str> words;
    words.insert("b", "y");
    // The embedded quote shows that string keys and values are printed through their own Debug
    // form, with escapes.
    words.insert("a", "x\"");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(words).as_str(), "{\"a\": \"x\\\"\", \"b\": \"y\"}");
}

TEST_CASE(moves_and_clear) {
    Map a;
    for (u64 k = 0; k < 100; ++k) a.insert(k, k);
    Map b(core::move(a));
    CHECK(a.is_empty() && a.debug_root().is_none());
    CHECK_EQ(b.len(), usize{100});
    a.insert(1, 1);  // a moved-from map is usable
    // The target still holds the pair 1: 1. Assignment replaces its contents and does not merge
    // them; the length of 100 alone would not tell, as b has a key 1 too.
    a = core::move(b);
    CHECK_EQ(a.len(), usize{100});
    a.verify();
    a.clear();
    CHECK(a.is_empty());
    a.verify();
    // clear has released the root, so this insertion has to start a new tree.
    a.insert(3, 3);
    CHECK_EQ(a.get(3ul).unwrap(), 3ul);
}
