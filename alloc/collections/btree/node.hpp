// The nodes of the ordered map (alloc/collections/btree/map.hpp) and the
// operations that keep its tree balanced.
//
// A B-tree of minimum degree B = 6: a node holds at most CAPACITY = 11
// key–value pairs, every node but the root holds at least MIN_LEN = 5, and
// every leaf is at the same depth. A node does not know whether it is a leaf:
// that follows from its height, which the code that walks the tree carries
// along (height 0 is a leaf). Nodes are fixed-size raw blocks from the
// allocation shims, one per node, in two layouts:
//
//     LeafNode      parent, parent_idx (u16), len (u16), keys[11], vals[11]
//     InternalNode  a LeafNode, then edges[12] (len + 1 of them in use)
//
// Only the first `len` key and value slots of a node are initialized. Every
// child of an internal node points back at it through `parent` and knows its
// position there through `parent_idx`; the root's parent is null.
//
// Elements move between slots by relocation (construct at the destination
// from the moved source, then destroy the source), as bytes when they are
// trivially copyable. Key or value types that are empty and trivial (the
// set's marker value) take no room in a node at all: their slots are never
// touched.
//
// Everything here is internal to the map. The balancing steps check their
// preconditions with assertions, which cannot fail for a well-formed tree.
#pragma once

#include "alloc/alloc.hpp"
#include "alloc/internal/relocate.hpp"
#include "core/alloc/layout.hpp"
#include "core/assert.hpp"
#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"

namespace alloc::collections::btree::node {

using core::u16;
using core::usize;

inline constexpr usize B = 6;
inline constexpr usize CAPACITY = 2 * B - 1;
inline constexpr usize MIN_LEN_AFTER_SPLIT = B - 1;
// The fewest pairs a node other than the root holds.
inline constexpr usize MIN_LEN = MIN_LEN_AFTER_SPLIT;
inline constexpr usize KV_IDX_CENTER = B - 1;
inline constexpr usize EDGE_IDX_LEFT_OF_CENTER = B - 1;
inline constexpr usize EDGE_IDX_RIGHT_OF_CENTER = B;

// Where a full node splits when a pair is inserted at edge `edge_idx`: the
// pair at `middle_kv_idx` moves up, the pairs after it move to a new right
// sibling, and the new pair goes into the left or the right half at
// `insert_idx`. Both halves end with at least MIN_LEN_AFTER_SPLIT pairs.
//
//     edge 0–4: middle 4, left edge e       edge 6:    middle 5, right edge 0
//     edge 5:   middle 5, left edge 5       edge 7–11: middle 6, right edge e − 7
struct SplitPoint {
    usize middle_kv_idx;
    bool insert_left;
    usize insert_idx;
};

constexpr SplitPoint splitpoint(usize edge_idx) {
    if (edge_idx < EDGE_IDX_LEFT_OF_CENTER) return SplitPoint{KV_IDX_CENTER - 1, true, edge_idx};
    if (edge_idx == EDGE_IDX_LEFT_OF_CENTER) return SplitPoint{KV_IDX_CENTER, true, edge_idx};
    if (edge_idx == EDGE_IDX_RIGHT_OF_CENTER) return SplitPoint{KV_IDX_CENTER, false, 0};
    return SplitPoint{KV_IDX_CENTER + 1, false, edge_idx - (KV_IDX_CENTER + 1 + 1)};
}

// Types whose values carry no information and need no construction or
// destruction: they get no storage in a node.
template <class T> inline constexpr bool is_zst_v = __is_empty(T) && __is_trivially_copyable(T) &&
                                                    __has_trivial_destructor(T) && __is_trivially_constructible(T);

// N uninitialized slots for values of T.
template <class T, usize N, bool = is_zst_v<T>> struct Slots {
    alignas(T) unsigned char bytes_[sizeof(T) * N];

    T* at(usize i) { return reinterpret_cast<T*>(bytes_) + i; }
    const T* at(usize i) const { return reinterpret_cast<const T*>(bytes_) + i; }
};
// No storage: every slot is the same address, which is never read or written
// through (an empty type has no bytes to read).
template <class T, usize N> struct Slots<T, N, true> {
    T* at(usize) { return reinterpret_cast<T*>(this); }
    const T* at(usize) const { return reinterpret_cast<const T*>(this); }
};

// Moves n values from src to dst (the ranges may overlap), leaving src raw.
template <class T> void move_slots(T* dst, T* src, usize n) {
    if constexpr (is_zst_v<T>) {
        (void)dst, (void)src, (void)n;
    } else if (dst < src) {
        ::alloc::internal::relocate_forward(dst, src, n);
    } else if (dst > src) {
        ::alloc::internal::relocate_backward(dst, src, n);
    }
}

// Moves n values between two disjoint ranges, whose lengths the caller
// states separately to have them checked.
template <class T> void move_to_slice(T* dst, usize dst_len, T* src, usize src_len) {
    ZEPH_ASSERT(src_len == dst_len, "assertion failed: src.len() == dst.len()");
    move_slots(dst, src, src_len);
}

// Constructs a slot's value from `value`.
template <class T> void emplace(T* slot, T&& value) {
    if constexpr (!is_zst_v<T>) new (static_cast<void*>(slot)) T(core::move(value));
}

// Takes the value out of a slot, which becomes raw.
template <class T> T take(T* slot) {
    if constexpr (is_zst_v<T>) {
        (void)slot;
        return T{};
    } else {
        T out(core::move(*slot));
        slot->~T();
        return out;
    }
}

template <class T> void destroy(T* slot) {
    if constexpr (!is_zst_v<T> && !core::is_trivially_destructible_v<T>) slot->~T();
}

template <class K, class V> struct InternalNode;

template <class K, class V> struct LeafNode {
    InternalNode<K, V>* parent;
    u16 parent_idx;
    u16 len;
    [[no_unique_address]] Slots<K, CAPACITY> keys;
    [[no_unique_address]] Slots<V, CAPACITY> vals;
};

template <class K, class V> struct InternalNode {
    LeafNode<K, V> data;
    LeafNode<K, V>* edges[CAPACITY + 1];
};

// A pair on its way between nodes, held in raw slots so that neither type
// needs a default constructor or assignment.
template <class K, class V> struct KvSlot {
    Slots<K, 1> key;
    Slots<V, 1> val;
};

// A position between two pairs of a leaf (or before the first, or after the
// last): edge `idx` of `node`, 0 ≤ idx ≤ len.
template <class K, class V> struct LeafEdge {
    LeafNode<K, V>* node;
    usize idx;

    friend bool operator==(const LeafEdge& a, const LeafEdge& b) { return a.node == b.node && a.idx == b.idx; }
};

// Pointers to a pair in a node; null when there is none.
template <class K, class V> struct KvPtrs {
    K* key;
    V* val;
};

// The tree operations for one key and value type, as static functions over
// nodes and heights.
template <class K, class V> struct Tree {
    using Leaf = LeafNode<K, V>;
    using Internal = InternalNode<K, V>;
    using Edge = LeafEdge<K, V>;
    using Kv = KvSlot<K, V>;

    static constexpr core::alloc::Layout leaf_layout() { return core::alloc::Layout::new_<Leaf>(); }
    static constexpr core::alloc::Layout internal_layout() { return core::alloc::Layout::new_<Internal>(); }

    // ------------------------------------------------------------ access

    static K* key(Leaf* n, usize i) { return n->keys.at(i); }
    static V* val(Leaf* n, usize i) { return n->vals.at(i); }
    static const K* key(const Leaf* n, usize i) { return n->keys.at(i); }
    static const V* val(const Leaf* n, usize i) { return n->vals.at(i); }
    // The caller knows the node is internal (its height is above 0).
    static Internal* as_internal(Leaf* n) { return reinterpret_cast<Internal*>(n); }
    static const Internal* as_internal(const Leaf* n) { return reinterpret_cast<const Internal*>(n); }
    static Leaf* edge(Leaf* n, usize i) { return as_internal(n)->edges[i]; }
    static const Leaf* edge(const Leaf* n, usize i) { return as_internal(n)->edges[i]; }

    // --------------------------------------------------- allocation

    static Leaf* new_leaf() {
        void* block = ::alloc::alloc::Global::allocate(leaf_layout());
        if (ZEPH_UNLIKELY(block == nullptr)) ::alloc::alloc::handle_alloc_error(leaf_layout());
        Leaf* n = static_cast<Leaf*>(block);
        n->parent = nullptr;
        n->parent_idx = 0;
        n->len = 0;
        return n;
    }

    static Internal* new_internal() {
        void* block = ::alloc::alloc::Global::allocate(internal_layout());
        if (ZEPH_UNLIKELY(block == nullptr)) ::alloc::alloc::handle_alloc_error(internal_layout());
        Internal* n = static_cast<Internal*>(block);
        n->data.parent = nullptr;
        n->data.parent_idx = 0;
        n->data.len = 0;
        return n;
    }

    // Frees a node of the given height; its pairs are already gone.
    static void free_node(Leaf* n, usize height) {
        ::alloc::alloc::Global::deallocate(n, height == 0 ? leaf_layout() : internal_layout());
    }

    // Drops every pair of the subtree and frees its nodes.
    static void destroy_subtree(Leaf* n, usize height) {
        if constexpr (!core::is_trivially_destructible_v<K> || !core::is_trivially_destructible_v<V>) {
            for (usize i = 0; i < n->len; ++i) {
                destroy(key(n, i));
                destroy(val(n, i));
            }
        }
        if (height > 0) {
            prefetch_children(as_internal(n));
            for (usize i = 0; i <= n->len; ++i) destroy_subtree(edge(n, i), height - 1);
        }
        free_node(n, height);
    }

    // ----------------------------------------------------- links

    // Points child `i` of an internal node back at it.
    static void correct_child_link(Internal* n, usize i) {
        Leaf* child = n->edges[i];
        child->parent = n;
        child->parent_idx = static_cast<u16>(i);
    }
    // The same for children first..=last.
    static void correct_children_links(Internal* n, usize first, usize last) {
        for (usize i = first; i <= last; ++i) correct_child_link(n, i);
    }

    // ---------------------------------------------------- insertion

    // Opens slot `idx` of a node with room for one more pair.
    static void open_kv(Leaf* n, usize idx) {
        usize old_len = n->len;
        move_slots(key(n, idx + 1), key(n, idx), old_len - idx);
        move_slots(val(n, idx + 1), val(n, idx), old_len - idx);
    }

    // Inserts a pair at edge `idx` of a leaf with room for it.
    static void leaf_insert_fit(Leaf* n, usize idx, K&& k, V&& v) {
        open_kv(n, idx);
        emplace(key(n, idx), core::move(k));
        emplace(val(n, idx), core::move(v));
        n->len = static_cast<u16>(n->len + 1);
    }

    // Inserts a pair from `kv` at pair position `idx` of an internal node of
    // height `height` with room for it, with `right` (of height
    // `right_height`) as the edge after it.
    static void internal_insert_fit(Internal* n, usize height, usize idx, Kv& kv, Leaf* right, usize right_height) {
        ZEPH_ASSERT(right_height == height - 1, "assertion failed: edge.height == self.node.height - 1");
        Leaf* data = &n->data;
        usize old_len = data->len;
        open_kv(data, idx);
        move_slots(key(data, idx), kv.key.at(0), 1);
        move_slots(val(data, idx), kv.val.at(0), 1);
        for (usize i = old_len + 1; i > idx + 1; --i) n->edges[i] = n->edges[i - 1];
        n->edges[idx + 1] = right;
        data->len = static_cast<u16>(old_len + 1);
        correct_children_links(n, idx + 1, old_len + 1);
    }

    // Moves the pairs after `middle` of a full node into `right` (a new,
    // empty node of the same height) and the pair at `middle` into `kv`.
    static void split_kvs(Leaf* n, usize middle, Leaf* right, Kv& kv) {
        usize old_len = n->len;
        usize new_len = old_len - middle - 1;
        move_to_slice(key(right, 0), new_len, key(n, middle + 1), old_len - middle - 1);
        move_to_slice(val(right, 0), new_len, val(n, middle + 1), old_len - middle - 1);
        move_slots(kv.key.at(0), key(n, middle), 1);
        move_slots(kv.val.at(0), val(n, middle), 1);
        n->len = static_cast<u16>(middle);
        right->len = static_cast<u16>(new_len);
    }

    static void split_internal(Internal* n, usize middle, Internal* right, Kv& kv) {
        split_kvs(&n->data, middle, &right->data, kv);
        usize new_len = right->data.len;
        for (usize i = 0; i <= new_len; ++i) right->edges[i] = n->edges[middle + 1 + i];
        correct_children_links(right, 0, new_len);
    }

    // Inserts (k, v) at edge `idx` of `leaf`, splitting full nodes on the way
    // up; a split of the root pushes a new root onto *root / *height.
    // Returns where the value now lives.
    static V* insert_recursing(Leaf* leaf, usize idx, K&& k, V&& v, Leaf** root, usize* root_height) {
        if (leaf->len < CAPACITY) {
            leaf_insert_fit(leaf, idx, core::move(k), core::move(v));
            return val(leaf, idx);
        }
        SplitPoint sp = splitpoint(idx);
        Leaf* right = new_leaf();
        Kv middle;
        split_kvs(leaf, sp.middle_kv_idx, right, middle);
        Leaf* target = sp.insert_left ? leaf : right;
        leaf_insert_fit(target, sp.insert_idx, core::move(k), core::move(v));
        V* result = val(target, sp.insert_idx);

        // Hand the middle pair and the new right node to the parent.
        Leaf* left = leaf;
        usize height = 0;  // of left and right
        for (;;) {
            Internal* parent = left->parent;
            if (parent == nullptr) {
                Internal* new_root = new_internal();
                new_root->edges[0] = left;
                correct_child_link(new_root, 0);
                internal_insert_fit(new_root, height + 1, 0, middle, right, height);
                *root = &new_root->data;
                *root_height = height + 1;
                return result;
            }
            usize pos = left->parent_idx;
            if (parent->data.len < CAPACITY) {
                internal_insert_fit(parent, height + 1, pos, middle, right, height);
                return result;
            }
            SplitPoint psp = splitpoint(pos);
            Internal* parent_right = new_internal();
            Kv parent_middle;
            split_internal(parent, psp.middle_kv_idx, parent_right, parent_middle);
            Internal* ptarget = psp.insert_left ? parent : parent_right;
            internal_insert_fit(ptarget, height + 1, psp.insert_idx, middle, right, height);
            move_slots(middle.key.at(0), parent_middle.key.at(0), 1);
            move_slots(middle.val.at(0), parent_middle.val.at(0), 1);
            left = &parent->data;
            right = &parent_right->data;
            ++height;
        }
    }

    // ------------------------------------------------------ balancing

    // Merges children i and i + 1 of `parent` (of height child_height) with
    // the separating pair between them into child i, and frees child i + 1.
    static void merge(Internal* parent, usize i, usize child_height) {
        Leaf* p = &parent->data;
        Leaf* left = parent->edges[i];
        Leaf* right = parent->edges[i + 1];
        usize old_parent_len = p->len;
        usize old_left_len = left->len;
        usize right_len = right->len;
        usize new_left_len = old_left_len + 1 + right_len;
        ZEPH_ASSERT(new_left_len <= CAPACITY);

        move_slots(key(left, old_left_len), key(p, i), 1);
        move_slots(val(left, old_left_len), val(p, i), 1);
        move_slots(key(p, i), key(p, i + 1), old_parent_len - i - 1);
        move_slots(val(p, i), val(p, i + 1), old_parent_len - i - 1);
        move_to_slice(key(left, old_left_len + 1), new_left_len - old_left_len - 1, key(right, 0), right_len);
        move_to_slice(val(left, old_left_len + 1), new_left_len - old_left_len - 1, val(right, 0), right_len);

        for (usize e = i + 1; e < old_parent_len; ++e) parent->edges[e] = parent->edges[e + 1];
        p->len = static_cast<u16>(old_parent_len - 1);
        correct_children_links(parent, i + 1, old_parent_len - 1);

        left->len = static_cast<u16>(new_left_len);
        if (child_height > 0) {
            Internal* l = as_internal(left);
            Internal* r = as_internal(right);
            for (usize e = 0; e <= right_len; ++e) l->edges[old_left_len + 1 + e] = r->edges[e];
            correct_children_links(l, old_left_len + 1, new_left_len);
        }
        free_node(right, child_height);
    }

    // Moves `count` pairs from child i (the left) through the separator i of
    // `parent` into the front of child i + 1 (the right).
    static void bulk_steal_left(Internal* parent, usize i, usize count, usize child_height) {
        Leaf* p = &parent->data;
        Leaf* left = parent->edges[i];
        Leaf* right = parent->edges[i + 1];
        usize old_right_len = right->len;
        usize old_left_len = left->len;
        ZEPH_ASSERT(old_right_len + count <= CAPACITY);
        ZEPH_ASSERT(old_left_len >= count);
        usize new_left_len = old_left_len - count;
        usize new_right_len = old_right_len + count;

        move_slots(key(right, count), key(right, 0), old_right_len);
        move_slots(val(right, count), val(right, 0), old_right_len);
        move_to_slice(key(right, 0), count - 1, key(left, new_left_len + 1), old_left_len - (new_left_len + 1));
        move_to_slice(val(right, 0), count - 1, val(left, new_left_len + 1), old_left_len - (new_left_len + 1));
        move_slots(key(right, count - 1), key(p, i), 1);
        move_slots(val(right, count - 1), val(p, i), 1);
        move_slots(key(p, i), key(left, new_left_len), 1);
        move_slots(val(p, i), val(left, new_left_len), 1);
        left->len = static_cast<u16>(new_left_len);
        right->len = static_cast<u16>(new_right_len);

        if (child_height > 0) {
            Internal* l = as_internal(left);
            Internal* r = as_internal(right);
            for (usize e = old_right_len + 1; e > 0; --e) r->edges[e - 1 + count] = r->edges[e - 1];
            for (usize e = 0; e < count; ++e) r->edges[e] = l->edges[new_left_len + 1 + e];
            correct_children_links(r, 0, new_right_len);
        }
    }

    // Moves `count` pairs from child i + 1 (the right) through the separator
    // i of `parent` onto the end of child i (the left).
    static void bulk_steal_right(Internal* parent, usize i, usize count, usize child_height) {
        Leaf* p = &parent->data;
        Leaf* left = parent->edges[i];
        Leaf* right = parent->edges[i + 1];
        usize old_left_len = left->len;
        usize old_right_len = right->len;
        ZEPH_ASSERT(old_left_len + count <= CAPACITY);
        ZEPH_ASSERT(old_right_len >= count);
        usize new_left_len = old_left_len + count;
        usize new_right_len = old_right_len - count;

        move_slots(key(left, old_left_len), key(p, i), 1);
        move_slots(val(left, old_left_len), val(p, i), 1);
        move_to_slice(key(left, old_left_len + 1), new_left_len - (old_left_len + 1), key(right, 0), count - 1);
        move_to_slice(val(left, old_left_len + 1), new_left_len - (old_left_len + 1), val(right, 0), count - 1);
        move_slots(key(p, i), key(right, count - 1), 1);
        move_slots(val(p, i), val(right, count - 1), 1);
        move_slots(key(right, 0), key(right, count), new_right_len);
        move_slots(val(right, 0), val(right, count), new_right_len);
        left->len = static_cast<u16>(new_left_len);
        right->len = static_cast<u16>(new_right_len);

        if (child_height > 0) {
            Internal* l = as_internal(left);
            Internal* r = as_internal(right);
            for (usize e = 0; e < count; ++e) l->edges[old_left_len + 1 + e] = r->edges[e];
            for (usize e = 0; e <= new_right_len; ++e) r->edges[e] = r->edges[e + count];
            correct_children_links(l, old_left_len + 1, new_left_len);
            correct_children_links(r, 0, new_right_len);
        }
    }

    // What fixing an underfull node did.
    enum class Fix { Root, MergedIntoLeft, MergedRight, StoleLeft, StoleRight };

    // Brings node `n` (of height `height`, not the root, below MIN_LEN) back
    // to at least MIN_LEN pairs with the help of a sibling: the left one,
    // unless n is its parent's first child. Merges when both fit in one node
    // with their separator, else steals one pair. `*left_len` receives the
    // left sibling's length before a merge into it.
    static Fix fix_through_parent(Leaf* n, usize height, usize* left_len) {
        Internal* parent = n->parent;
        if (parent == nullptr) return Fix::Root;
        if (ZEPH_UNLIKELY(parent->data.len == 0)) ZEPH_UNREACHABLE("empty internal node");
        usize idx = n->parent_idx;
        if (idx > 0) {
            Leaf* left = parent->edges[idx - 1];
            if (usize{left->len} + 1 + n->len <= CAPACITY) {
                *left_len = left->len;
                merge(parent, idx - 1, height);
                return Fix::MergedIntoLeft;
            }
            bulk_steal_left(parent, idx - 1, 1, height);
            return Fix::StoleLeft;
        }
        Leaf* right = parent->edges[1];
        if (usize{n->len} + 1 + right->len <= CAPACITY) {
            merge(parent, 0, height);
            return Fix::MergedRight;
        }
        bulk_steal_right(parent, 0, 1, height);
        return Fix::StoleRight;
    }

    // Fixes `n` and, while merges take pairs from the parents, each parent
    // in turn. Returns false when the root is left as an internal node
    // without pairs (the caller then removes it).
    static bool fix_node_and_affected_ancestors(Leaf* n, usize height) {
        for (;;) {
            usize n_len = n->len;
            if (n_len >= MIN_LEN) return true;
            Internal* parent = n->parent;
            usize ignored;
            switch (fix_through_parent(n, height, &ignored)) {
                case Fix::Root: return n_len > 0;
                case Fix::MergedIntoLeft:
                case Fix::MergedRight:
                    n = &parent->data;
                    ++height;
                    break;
                case Fix::StoleLeft:
                case Fix::StoleRight: return true;
            }
        }
    }

    // ------------------------------------------------------- removal

    // Removes pair `idx` of a leaf into `out` and rebalances. Returns the leaf
    // edge where the pair was (wherever rebalancing moved it); sets
    // *emptied_root when the root is left internal without pairs.
    static Edge remove_leaf_kv(Leaf* leaf, usize idx, Kv& out, bool* emptied_root) {
        usize old_len = leaf->len;
        move_slots(out.key.at(0), key(leaf, idx), 1);
        move_slots(out.val.at(0), val(leaf, idx), 1);
        move_slots(key(leaf, idx), key(leaf, idx + 1), old_len - idx - 1);
        move_slots(val(leaf, idx), val(leaf, idx + 1), old_len - idx - 1);
        leaf->len = static_cast<u16>(old_len - 1);

        Edge pos{leaf, idx};
        if (leaf->len >= MIN_LEN || leaf->parent == nullptr) return pos;
        // A merge into the left sibling frees this leaf: find the sibling first.
        Leaf* left = leaf->parent_idx > 0 ? leaf->parent->edges[leaf->parent_idx - 1] : nullptr;
        usize left_len = 0;
        switch (fix_through_parent(leaf, 0, &left_len)) {
            case Fix::Root: return pos;
            case Fix::MergedIntoLeft: pos = Edge{left, left_len + 1 + idx}; break;
            case Fix::StoleLeft: pos.idx = idx + 1; break;
            case Fix::MergedRight:
            case Fix::StoleRight: break;
        }
        // A merge took a pair from the parent, which may now be underfull.
        if (!fix_node_and_affected_ancestors(&pos.node->parent->data, 1)) *emptied_root = true;
        return pos;
    }

    // Removes the pair at (n, height, idx) into `out`. A pair of an internal
    // node is replaced by its predecessor, the last pair of the last leaf of
    // its left subtree, which is removed from that leaf. Returns the leaf
    // edge after which the pair that followed the removed one now comes.
    static Edge remove_kv(Leaf* n, usize height, usize idx, Kv& out, bool* emptied_root) {
        if (height == 0) return remove_leaf_kv(n, idx, out, emptied_root);
        Leaf* leaf = edge(n, idx);
        for (usize h = height - 1; h > 0; --h) leaf = edge(leaf, leaf->len);
        Kv pred;
        Edge pos = remove_leaf_kv(leaf, leaf->len - 1, pred, emptied_root);
        // The pair to remove comes right after the predecessor's old place,
        // though rebalancing may have moved it.
        KvHandle at = kv_after(pos);
        move_slots(out.key.at(0), key(at.node, at.idx), 1);
        move_slots(out.val.at(0), val(at.node, at.idx), 1);
        move_slots(key(at.node, at.idx), pred.key.at(0), 1);
        move_slots(val(at.node, at.idx), pred.val.at(0), 1);
        return edge_after(at);
    }

    // Replaces an internal root without pairs by its only child.
    static void pop_internal_level(Leaf** root, usize* height) {
        Leaf* old = *root;
        Leaf* child = edge(old, 0);
        child->parent = nullptr;
        child->parent_idx = 0;
        *root = child;
        *height -= 1;
        free_node(old, *height + 1);
    }

    // ------------------------------------------------------ navigation

    static Edge first_leaf_edge(Leaf* n, usize height) {
        for (; height > 0; --height) n = edge(n, 0);
        return Edge{n, 0};
    }
    static Edge last_leaf_edge(Leaf* n, usize height) {
        for (; height > 0; --height) n = edge(n, n->len);
        return Edge{n, n->len};
    }

    // A pair by its node, the node's height and its index.
    struct KvHandle {
        Leaf* node;  // null: no pair
        usize height;
        usize idx;
    };

    // The pair right after leaf edge `e`; a null node at the end of the tree.
    static KvHandle kv_after(Edge e) {
        Leaf* n = e.node;
        usize i = e.idx;
        usize h = 0;
        while (i >= n->len) {
            if (n->parent == nullptr) return KvHandle{nullptr, 0, 0};
            i = n->parent_idx;
            n = &n->parent->data;
            ++h;
        }
        return KvHandle{n, h, i};
    }

    // The leaf edge right after a pair.
    static Edge edge_after(KvHandle kv) {
        if (kv.height == 0) return Edge{kv.node, kv.idx + 1};
        return first_leaf_edge(edge(kv.node, kv.idx + 1), kv.height - 1);
    }

    // Asks for the first cache line of every child of an internal node,
    // when an iteration enters the first (or last) of them: the walk over
    // them then waits on memory about once instead of once per leaf. In a
    // map built in random order the leaves lie scattered over the heap;
    // with 10^6 pairs this makes a full iteration about 2.5 times faster.
    // Asking for more lines per child was slower: the requests beyond the
    // processor's queue of misses are dropped. Destruction, which visits the
    // children in the same order, gains about a tenth.
    static void prefetch_children(const Internal* n) {
        for (usize c = 0; c <= n->data.len; ++c) __builtin_prefetch(n->edges[c]);
    }

    // The pair after leaf edge `e`, moving `e` to the leaf edge after that
    // pair; null pointers (and `e` unchanged) at the end of the tree.
    ZEPH_ALWAYS_INLINE static KvPtrs<K, V> next_kv(Edge& e) {
        Leaf* n = e.node;
        usize i = e.idx;
        if (ZEPH_LIKELY(i < n->len)) {
            e.idx = i + 1;
            return KvPtrs<K, V>{key(n, i), val(n, i)};
        }
        return next_kv_ascending(e);
    }

    static KvPtrs<K, V> next_kv_ascending(Edge& e) {
        Leaf* n = e.node;
        usize i = e.idx;
        usize h = 0;
        while (i >= n->len) {
            if (n->parent == nullptr) return KvPtrs<K, V>{nullptr, nullptr};
            i = n->parent_idx;
            n = &n->parent->data;
            ++h;
        }
        KvPtrs<K, V> out{key(n, i), val(n, i)};
        if (h == 0) {
            e.idx = i + 1;
        } else {
            e = first_leaf_edge(edge(n, i + 1), h - 1);
            if (h >= 2) prefetch_children(e.node->parent);
        }
        return out;
    }

    // The pair before leaf edge `e`, moving `e` to the leaf edge before it.
    ZEPH_ALWAYS_INLINE static KvPtrs<K, V> next_back_kv(Edge& e) {
        Leaf* n = e.node;
        usize i = e.idx;
        if (ZEPH_LIKELY(i > 0)) {
            e.idx = i - 1;
            return KvPtrs<K, V>{key(n, i - 1), val(n, i - 1)};
        }
        return next_back_kv_ascending(e);
    }

    static KvPtrs<K, V> next_back_kv_ascending(Edge& e) {
        Leaf* n = e.node;
        usize i = e.idx;
        usize h = 0;
        while (i == 0) {
            if (n->parent == nullptr) return KvPtrs<K, V>{nullptr, nullptr};
            i = n->parent_idx;
            n = &n->parent->data;
            ++h;
        }
        KvPtrs<K, V> out{key(n, i - 1), val(n, i - 1)};
        if (h == 0) {
            e.idx = i - 1;
        } else {
            e = last_leaf_edge(edge(n, i - 1), h - 1);
            if (h >= 2) prefetch_children(e.node->parent);
        }
        return out;
    }

    // As next_kv, for a tree being taken apart: the pair is moved into `out`
    // and every node left behind is freed. Returns false at the end, when
    // every node on the way up has been freed.
    static bool deallocating_next(Edge& e, Kv& out) {
        Leaf* n = e.node;
        usize i = e.idx;
        usize h = 0;
        while (i >= n->len) {
            Internal* parent = n->parent;
            usize parent_idx = n->parent_idx;
            free_node(n, h);
            if (parent == nullptr) return false;
            n = &parent->data;
            i = parent_idx;
            ++h;
        }
        move_slots(out.key.at(0), key(n, i), 1);
        move_slots(out.val.at(0), val(n, i), 1);
        e = h == 0 ? Edge{n, i + 1} : first_leaf_edge(edge(n, i + 1), h - 1);
        return true;
    }

    static bool deallocating_next_back(Edge& e, Kv& out) {
        Leaf* n = e.node;
        usize i = e.idx;
        usize h = 0;
        while (i == 0) {
            Internal* parent = n->parent;
            usize parent_idx = n->parent_idx;
            free_node(n, h);
            if (parent == nullptr) return false;
            n = &parent->data;
            i = parent_idx;
            ++h;
        }
        move_slots(out.key.at(0), key(n, i - 1), 1);
        move_slots(out.val.at(0), val(n, i - 1), 1);
        e = h == 0 ? Edge{n, i - 1} : last_leaf_edge(edge(n, i - 1), h - 1);
        return true;
    }

    // Frees the leaf of `e` and all its ancestors (whose pairs are gone).
    static void deallocating_end(Edge e) {
        Leaf* n = e.node;
        usize h = 0;
        while (n != nullptr) {
            Internal* parent = n->parent;
            free_node(n, h);
            n = parent == nullptr ? nullptr : &parent->data;
            ++h;
        }
    }
};

}  // namespace alloc::collections::btree::node
