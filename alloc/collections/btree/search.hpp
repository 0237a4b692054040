// Searching the ordered map's tree by key, and finding the leaf edges that
// bound a range of keys. Internal to the map.
//
// A comparator `less(a, b)` is a strict weak order; a key is found where
// neither is less than the other. Within a node the keys are scanned in
// order until one is not less than the searched key, so a search costs at
// most len + 1 comparisons per node.
#pragma once

#include "alloc/collections/btree/node.hpp"
#include "core/base.hpp"
#include "core/option/option.hpp"

namespace alloc::collections::btree {

// One end of a range of keys: included, excluded or absent (unbounded).
template <class Q> struct Bound {
    enum class Kind : core::u8 { Included, Excluded, Unbounded };

    Kind kind;
    core::Option<Q> key;

    static Bound Included(Q key) { return Bound{Kind::Included, core::Option<Q>(core::move(key))}; }
    static Bound Excluded(Q key) { return Bound{Kind::Excluded, core::Option<Q>(core::move(key))}; }
    static Bound Unbounded() { return Bound{Kind::Unbounded, core::Option<Q>()}; }
};

namespace search {

using core::usize;

template <class K, class V> struct Found {
    node::LeafNode<K, V>* node;
    usize height;
    usize idx;  // the pair, when found; else the leaf edge where the key belongs
    bool found;
};

// The first position i of node `n` whose key is not less than `key`; *found
// tells whether that key is equal to it.
template <class K, class V, class C, class Q>
ZEPH_ALWAYS_INLINE usize search_node(const node::LeafNode<K, V>* n, const Q& key, const C& less, bool* found) {
    using Tree = node::Tree<K, V>;
    usize len = n->len;
    usize i = 0;
    while (i < len && less(*Tree::key(n, i), key)) ++i;
    *found = i < len && !less(key, *Tree::key(n, i));
    return i;
}

// Searches the tree under `root` (of `height`) for `key`.
template <class K, class V, class C, class Q>
Found<K, V> search_tree(node::LeafNode<K, V>* root, usize height, const Q& key, const C& less) {
    node::LeafNode<K, V>* n = root;
    for (;;) {
        bool found;
        usize i = search_node(n, key, less, &found);
        if (found) return Found<K, V>{n, height, i, true};
        if (height == 0) return Found<K, V>{n, 0, i, false};
        n = node::Tree<K, V>::edge(n, i);
        --height;
    }
}

// The leaf edge below which lie exactly the keys for which `before(key)`
// holds; `before` is true for a prefix of the keys in order.
template <class K, class V, class Pred>
node::LeafEdge<K, V> partition_edge(node::LeafNode<K, V>* n, usize height, const Pred& before) {
    using Tree = node::Tree<K, V>;
    for (;;) {
        usize len = n->len;
        usize i = 0;
        while (i < len && before(*Tree::key(n, i))) ++i;
        if (height == 0) return node::LeafEdge<K, V>{n, i};
        n = Tree::edge(n, i);
        --height;
    }
}

// The leaf edge where the keys from the lower bound `lo` on begin.
template <class K, class V, class C, class Q>
node::LeafEdge<K, V> lower_edge(node::LeafNode<K, V>* root, usize height, const Bound<Q>& lo, const C& less) {
    switch (lo.kind) {
        case Bound<Q>::Kind::Included: {
            const Q& q = lo.key.unwrap_unchecked();
            return partition_edge(root, height, [&](const K& k) { return less(k, q); });
        }
        case Bound<Q>::Kind::Excluded: {
            const Q& q = lo.key.unwrap_unchecked();
            return partition_edge(root, height, [&](const K& k) { return !less(q, k); });
        }
        case Bound<Q>::Kind::Unbounded: break;
    }
    return node::Tree<K, V>::first_leaf_edge(root, height);
}

// The leaf edge where the keys up to the upper bound `hi` end.
template <class K, class V, class C, class Q>
node::LeafEdge<K, V> upper_edge(node::LeafNode<K, V>* root, usize height, const Bound<Q>& hi, const C& less) {
    switch (hi.kind) {
        case Bound<Q>::Kind::Included: {
            const Q& q = hi.key.unwrap_unchecked();
            return partition_edge(root, height, [&](const K& k) { return !less(q, k); });
        }
        case Bound<Q>::Kind::Excluded: {
            const Q& q = hi.key.unwrap_unchecked();
            return partition_edge(root, height, [&](const K& k) { return less(k, q); });
        }
        case Bound<Q>::Kind::Unbounded: break;
    }
    return node::Tree<K, V>::last_leaf_edge(root, height);
}

}  // namespace search

}  // namespace alloc::collections::btree
