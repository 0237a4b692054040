// The ordered map with 10^6 random u64 keys: insertion, lookup (hits and
// misses), in-order iteration and removal, and the bytes its nodes take per
// pair.
//
// References in the same run: a sorted array searched by binary search (the
// floor for lookup and iteration: no allocation, one contiguous block), and a
// binary search tree with one malloc'd node per pair and parent links (the
// pointer-chasing tree that a B-tree is meant to beat at iteration).
// Lookup and iteration allocate nothing and are timed by the harness;
// insertion and removal allocate and free nodes through musl's allocator,
// which weighs on them, and are timed over whole runs (median of three).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "alloc/collections/btree/map.hpp"
#include "alloc/internal/relocate.hpp"
#include "bench/harness/bench.hpp"
#include "zeph/rt/entry.hpp"

using alloc::collections::btree::map::BTreeMap;
using alloc::collections::btree::map::NodeView;
using core::u64;
using core::usize;

namespace {

// Sizes the key arrays, divides whole-run times into per-pair figures, and is where the probe
// cursors wrap.
constexpr usize N = 1000000;

// A node-per-pair binary search tree, unbalanced (random keys keep it
// shallow: about 2 ln n levels on average), with parent links for in-order
// iteration.
struct BstNode {
    u64 key, value;
    // The parent is null in the root alone; successor() and the destructor both stop on that.
    BstNode *left, *right, *parent;
};

// Owns its nodes: insert() allocates each with malloc and the destructor frees them. Smaller keys
// go left and larger ones right, with no rebalancing, so the depth depends on the insertion order.
struct Bst {
    BstNode* root = nullptr;

    void insert(u64 key, u64 value) {
        // slot is the address of the link being followed, first the root and then some node's left
        // or right. When the loop ends it addresses the null link where the new node belongs, so
        // an empty tree needs no special case.
        BstNode** slot = &root;
        BstNode* parent = nullptr;
        while (*slot != nullptr) {
            parent = *slot;
            // A key already present has its value overwritten and allocates nothing, so keys stay
            // unique.
            if (key == parent->key) {
                parent->value = value;
                return;
            }
            slot = key < parent->key ? &parent->left : &parent->right;
        }
        BstNode* n = static_cast<BstNode*>(::malloc(sizeof(BstNode)));
        if (n == nullptr) ::abort();
        *n = BstNode{key, value, nullptr, nullptr, parent};
        *slot = n;
    }
    // Returns null when the key is absent, including in an empty tree.
    const BstNode* find(u64 key) const {
        const BstNode* n = root;
        while (n != nullptr && n->key != key) n = key < n->key ? n->left : n->right;
        return n;
    }
    // n must not be null; the smallest key under n is at the end of its left links.
    static const BstNode* leftmost(const BstNode* n) {
        while (n->left != nullptr) n = n->left;
        return n;
    }
    // The next larger key is the leftmost node of the right subtree. Without one, it is the first
    // ancestor reached from a left child. With root 4, left child 2 and 2's right child 3, the
    // step from 3 climbs past 2 and returns 4. From the largest key the climb ends at the root,
    // and null is returned.
    static const BstNode* successor(const BstNode* n) {
        if (n->right != nullptr) return leftmost(n->right);
        while (n->parent != nullptr && n->parent->right == n) n = n->parent;
        return n->parent;
    }
    ~Bst() {
        // Post-order without recursion: free leaves, climbing by parent links.
        BstNode* n = root;
        while (n != nullptr) {
            if (n->left != nullptr) {
                n = n->left;
            } else if (n->right != nullptr) {
                n = n->right;
            } else {
                BstNode* parent = n->parent;
                // The parent's link is cleared before the node is freed; otherwise the loop would
                // descend into the freed child again. Once both links are null the parent is
                // itself a leaf and goes next.
                if (parent != nullptr) (parent->left == n ? parent->left : parent->right) = nullptr;
                ::free(n);
                n = parent;
            }
        }
    }
};

// Index of the first element not less than key, or n if there is none. Everything before lo is
// less than key, and the answer stays within lo..lo + n. For {2, 4, 6} and key 5: half is 1 and 4
// < 5, so lo becomes 2 and n becomes 1; then 6 is not less, n becomes 0 and the result is 2.
usize lower_bound(const u64* a, usize n, u64 key) {
    usize lo = 0;
    while (n > 0) {
        usize half = n / 2;
        if (a[lo + half] < key) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

// Compares instead of subtracting, because a u64 difference does not fit the int that qsort
// expects.
int compare_u64(const void* a, const void* b) {
    u64 x = *static_cast<const u64*>(a), y = *static_cast<const u64*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Nodes and their bytes, from a walk over the tree.
struct Footprint {
    // bytes adds up the sizes of the node structs, without the allocator's own overhead.
    usize leaves, internals, bytes;
};

template <class K, class V> void walk(const NodeView<K, V>& n, Footprint& f) {
    if (n.is_leaf()) {
        ++f.leaves;
        f.bytes += sizeof(alloc::collections::btree::node::LeafNode<K, V>);
        return;
    }
    ++f.internals;
    f.bytes += sizeof(alloc::collections::btree::node::InternalNode<K, V>);
    // An internal node with len keys has len + 1 children, hence the inclusive bound.
    for (usize i = 0; i <= n.len(); ++i) walk(n.child(i), f);
}

Footprint footprint(const BTreeMap<u64, u64>& m) {
    Footprint f{0, 0, 0};
    // A map without a root leaves all the counts at zero.
    if (m.debug_root().is_some()) walk(m.debug_root().unwrap(), f);
    return f;
}

// These four arrays are filled at the start of zeph_main, before any timing, and are only read
// after that.
u64* keys;          // the inserted keys, in insertion (random) order
u64* probe_hits;    // the same keys, shuffled again
u64* probe_misses;  // keys that are not in the map
u64* sorted;        // the keys, sorted

}  // namespace

int zeph_main() {
    keys = static_cast<u64*>(::malloc(N * sizeof(u64)));
    probe_hits = static_cast<u64*>(::malloc(N * sizeof(u64)));
    probe_misses = static_cast<u64*>(::malloc(N * sizeof(u64)));
    sorted = static_cast<u64*>(::malloc(N * sizeof(u64)));
    if (keys == nullptr || probe_hits == nullptr || probe_misses == nullptr || sorted == nullptr) ::abort();
    // Even keys are inserted, odd ones miss.
    zb::Rng rng{12345};
    for (usize i = 0; i < N; ++i) keys[i] = rng.next() & ~u64{1};
    for (usize i = 0; i < N; ++i) probe_hits[i] = keys[i];
    zb::shuffle(probe_hits, N, rng);
    for (usize i = 0; i < N; ++i) probe_misses[i] = rng.next() | 1;
    for (usize i = 0; i < N; ++i) sorted[i] = keys[i];
    ::qsort(sorted, N, sizeof(u64), compare_u64);

    ::printf("ordered map, %lu random u64 keys -> u64 values; ns per operation\n", static_cast<unsigned long>(N));

    // ------------------------------------------------ building, removal
    double insert_ns[3], remove_ns[3], clear_ns[3], bst_insert_ns[3];
    Footprint fp{0, 0, 0};
    for (int round = 0; round < 3; ++round) {
        BTreeMap<u64, u64> m;
        u64 t0 = zb::now_ns();
        for (usize i = 0; i < N; ++i) m.insert(keys[i], i);
        u64 t1 = zb::now_ns();
        insert_ns[round] = static_cast<double>(t1 - t0) / N;
        if (m.len() != N) ::abort();  // the keys happen to be distinct
        fp = footprint(m);
        u64 t2 = zb::now_ns();
        for (usize i = 0; i < N; ++i) zb::do_not_optimize(m.remove(probe_hits[i]));
        u64 t3 = zb::now_ns();
        remove_ns[round] = static_cast<double>(t3 - t2) / N;
        if (!m.is_empty()) ::abort();

        for (usize i = 0; i < N; ++i) m.insert(keys[i], i);
        u64 t6 = zb::now_ns();
        m.clear();
        u64 t7 = zb::now_ns();
        clear_ns[round] = static_cast<double>(t7 - t6) / N;

        Bst bst;
        u64 t4 = zb::now_ns();
        for (usize i = 0; i < N; ++i) bst.insert(keys[i], i);
        u64 t5 = zb::now_ns();
        bst_insert_ns[round] = static_cast<double>(t5 - t4) / N;
    }
    ::printf("insert (allocates)                 btree %8.1f   node-per-pair BST %8.1f\n", zb::median(insert_ns, 3),
             zb::median(bst_insert_ns, 3));
    ::printf("remove, random order (frees)       btree %8.1f\n", zb::median(remove_ns, 3));
    ::printf("clear (drops and frees every node) btree %8.1f\n", zb::median(clear_ns, 3));
    ::printf("nodes: %lu leaves of %lu B, %lu internal of %lu B; %.2f bytes per pair (requested from the allocator)\n",
             static_cast<unsigned long>(fp.leaves),
             static_cast<unsigned long>(sizeof(alloc::collections::btree::node::LeafNode<u64, u64>)),
             static_cast<unsigned long>(fp.internals),
             static_cast<unsigned long>(sizeof(alloc::collections::btree::node::InternalNode<u64, u64>)),
             static_cast<double>(fp.bytes) / N);
    {
        BTreeMap<u64, u64> seq;
        for (usize i = 0; i < N; ++i) seq.insert(i, i);
        Footprint s = footprint(seq);
        ::printf("       (ascending insertion of 0..%lu: %.2f bytes per pair)\n", static_cast<unsigned long>(N),
                 static_cast<double>(s.bytes) / N);
    }

    // ----------------------------------------------- lookup, iteration
    BTreeMap<u64, u64> m;
    for (usize i = 0; i < N; ++i) m.insert(keys[i], i);
    Bst bst;
    for (usize i = 0; i < N; ++i) bst.insert(keys[i], i);

    usize at = 0;
    auto next_hit = [&] {
        u64 k = probe_hits[at];
        at = at + 1 == N ? 0 : at + 1;
        return k;
    };
    auto next_miss = [&] {
        u64 k = probe_misses[at];
        at = at + 1 == N ? 0 : at + 1;
        return k;
    };

    zb::compare(
        "lookup hit", "btree get", [&] { zb::do_not_optimize(m.get(next_hit())); }, "sorted array bsearch",
        [&] { zb::do_not_optimize(lower_bound(sorted, N, next_hit())); });
    zb::compare(
        "lookup miss", "btree get", [&] { zb::do_not_optimize(m.get(next_miss())); }, "sorted array bsearch",
        [&] { zb::do_not_optimize(lower_bound(sorted, N, next_miss())); });
    zb::compare(
        "lookup hit", "btree get", [&] { zb::do_not_optimize(m.get(next_hit())); }, "node-per-pair BST",
        [&] { zb::do_not_optimize(bst.find(next_hit())); });

    {
        // 10^4 pairs stay in the cache: the cost of the search itself.
        constexpr usize SMALL = 10000;
        BTreeMap<u64, u64> small;
        for (usize i = 0; i < SMALL; ++i) small.insert(sorted[i * (N / SMALL)], i);
        u64* small_sorted = static_cast<u64*>(::malloc(SMALL * sizeof(u64)));
        u64* small_probes = static_cast<u64*>(::malloc(SMALL * sizeof(u64)));
        if (small_sorted == nullptr || small_probes == nullptr) ::abort();
        for (usize i = 0; i < SMALL; ++i) small_sorted[i] = small_probes[i] = sorted[i * (N / SMALL)];
        zb::shuffle(small_probes, SMALL, rng);
        usize j = 0;
        auto next_small = [&] {
            u64 k = small_probes[j];
            j = j + 1 == SMALL ? 0 : j + 1;
            return k;
        };
        zb::compare(
            "lookup hit, 10^4 pairs (in cache)", "btree get", [&] { zb::do_not_optimize(small.get(next_small())); },
            "sorted array bsearch", [&] { zb::do_not_optimize(lower_bound(small_sorted, SMALL, next_small())); });
        ::free(small_sorted);
        ::free(small_probes);
    }

    // Whole iterations; the figures are per pair.
    zb::Comparison it1 = zb::compare(
        "iterate all pairs (per full pass)", "btree",
        [&] {
            u64 sum = 0;
            for (auto kv : m) sum += kv.value;
            zb::do_not_optimize(sum);
        },
        "sorted array",
        [&] {
            u64 sum = 0;
            for (usize i = 0; i < N; ++i) sum += sorted[i];
            zb::do_not_optimize(sum);
        });
    zb::Comparison it2 = zb::compare(
        "iterate all pairs (per full pass)", "btree",
        [&] {
            u64 sum = 0;
            for (auto kv : m) sum += kv.value;
            zb::do_not_optimize(sum);
        },
        "node-per-pair BST",
        [&] {
            u64 sum = 0;
            for (const BstNode* n = Bst::leftmost(bst.root); n != nullptr; n = Bst::successor(n)) sum += n->value;
            zb::do_not_optimize(sum);
        });
    zb::Comparison it3 = zb::compare(
        "iterate backward (per full pass)", "btree next_back",
        [&] {
            u64 sum = 0;
            auto it = m.iter();
            while (auto kv = it.next_back()) sum += kv.unwrap_unchecked().value;
            zb::do_not_optimize(sum);
        },
        "btree next",
        [&] {
            u64 sum = 0;
            auto it = m.iter();
            while (auto kv = it.next()) sum += kv.unwrap_unchecked().value;
            zb::do_not_optimize(sum);
        });
    ::printf("iteration per pair: btree %.2f ns, sorted array %.2f ns, BST %.2f ns; btree next_back %.2f, next %.2f\n",
             it1.first.ns_per_op / N, it1.second.ns_per_op / N, it2.second.ns_per_op / N, it3.first.ns_per_op / N,
             it3.second.ns_per_op / N);

    {
        // Opening a gap in a node's slot array (10 keys of 8 bytes move up
        // one slot): the library's block copy against musl's memmove, which
        // copies upwards a byte at a time.
        alignas(16) unsigned char slots[128] = {};
        zb::compare(
            "open a gap of 80 bytes", "move_bytes_up",
            [&] {
                alloc::internal::move_bytes_up(slots + 8, slots, 80);
                zb::do_not_optimize(slots);
            },
            "memmove",
            [&] {
                ::memmove(slots + 8, slots, 80);
                zb::do_not_optimize(slots);
            });
    }
    return 0;
}
