// alloc::collections::btree::map::BTreeMap<K, V, C>: an ordered map, a B-tree
// of nodes of up to 11 pairs (alloc/collections/btree/node.hpp).
//
//     BTreeMap<int, Str> m;
//     m.insert(2, "two");                          // None: 2 was new
//     m.entry(1).or_insert("one");                 // the entry interface
//     core::Option<const Str&> v = m.get(2);       // Some("two")
//     for (auto [key, value] : m) ...              // ascending key order
//     for (auto kv : m.range(Bound<int>::Included(1), Bound<int>::Excluded(2))) ...
//     core::Option<Str> old = m.remove(1);         // Some("one")
//
// Keys are ordered by the comparator C, a strict weak order called as
// less(a, b); the default, Less, uses operator<. Lookups take any type Q the
// comparator can compare with K both ways (a comparator with overloads for
// String and Str lets a map with String keys be searched by a Str).
//
// Traps:
// - Move-only: clone() copies every pair into a tree of the same shape.
// - Insertion and removal move pairs between nodes: references to keys and
//   values, iterators and entries are invalidated by any change to the map.
// - insert() of a key that is present replaces the value and keeps the key.
// - An empty map owns no memory until its first insertion; a map emptied by
//   removals keeps its last (empty) leaf until clear() or destruction.
// - range() panics when its start is after its end, or when both are
//   excluded and equal.
// - A comparator or element operation that panics leaves the map memory
//   safe, though possibly with pairs leaked.
//
// verify() checks every invariant of the tree and panics on the first that
// fails; it is meant for tests.
#pragma once

#include "alloc/collections/btree/node.hpp"
#include "alloc/collections/btree/search.hpp"
#include "alloc/collections/entry.hpp"
#include "alloc/collections/pair.hpp"
#include "alloc/internal/relocate.hpp"
#include "core/assert.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"

namespace alloc::collections::btree {

// The default comparator: operator<, between any two types that have it.
struct Less {
    template <class A, class B> constexpr bool operator()(const A& a, const B& b) const { return a < b; }
};

using ::alloc::collections::pair::KeyValue;
using ::alloc::collections::pair::Pair;

namespace internal {

// Whether every type has a Debug form, or compares with ==.
template <class... T>
concept all_debug = (core::fmt::implements<core::fmt::Debug, T> && ...);
template <class T>
concept equality_comparable = requires(const T& t) {
    t == t;
};
template <class... T>
concept all_equality_comparable = (equality_comparable<T> && ...);

// The panics of range() with bad bounds.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void range_start_after_end(core::panic::LocationRef caller);
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void range_equal_and_excluded(core::panic::LocationRef caller);

// Checks a range's bounds before the search for its edges.
template <class Q, class C>
void check_range(const Bound<Q>& lo, const Bound<Q>& hi, const C& less, std::source_location caller) {
    using Kind = typename Bound<Q>::Kind;
    if (lo.kind == Kind::Unbounded || hi.kind == Kind::Unbounded) return;
    const Q& a = lo.key.unwrap_unchecked();
    const Q& b = hi.key.unwrap_unchecked();
    if (less(b, a)) range_start_after_end(caller);
    if (lo.kind == Kind::Excluded && hi.kind == Kind::Excluded && !less(a, b)) range_equal_and_excluded(caller);
}

}  // namespace internal

namespace map {

using core::usize;

template <class K, class V, class C> class BTreeMap;

// The end of every iteration range; a cursor compares unequal to it while it
// has an element.
struct IterEnd {};

// What an iterator yields for a pair: the pair, its key or its value.
struct ProjectPair {
    template <class K, class V> static KeyValue<K, V> get(K* k, V* v) { return KeyValue<K, V>{*k, *v}; }
};
struct ProjectKey {
    template <class K, class V> static K& get(K* k, V*) { return *k; }
};
struct ProjectValue {
    template <class K, class V> static V& get(K*, V* v) { return *v; }
};

// A double-ended iterator over the pairs between two leaf edges, in key
// order: next() takes from the front, next_back() from the back, and they
// stop where they meet. Values are mutable when Mut is true.
//
//     while (auto kv = it.next()) use(kv.unwrap().key);
//     for (auto kv : it) ...
template <class K, class V, bool Mut, class Project = ProjectPair> class RawIter {
    using Tree = node::Tree<K, V>;
    using Edge = node::LeafEdge<K, V>;
    using VV = core::conditional_t<Mut, V, const V>;

public:
    using Item = decltype(Project::get(static_cast<const K*>(nullptr), static_cast<VV*>(nullptr)));

    RawIter() : front_{nullptr, 0}, back_{nullptr, 0} {}
    RawIter(Edge front, Edge back) : front_(front), back_(back) {}

    core::Option<Item> next() {
        if (front_ == back_) return core::None;
        node::KvPtrs<K, V> kv = Tree::next_kv(front_);
        if (ZEPH_UNLIKELY(kv.key == nullptr)) {
            // Only an inconsistent comparator puts the back edge before the
            // front one; the iteration then ends at the end of the tree.
            back_ = front_;
            return core::None;
        }
        return core::Option<Item>(Project::get(static_cast<const K*>(kv.key), static_cast<VV*>(kv.val)));
    }

    core::Option<Item> next_back() {
        if (front_ == back_) return core::None;
        node::KvPtrs<K, V> kv = Tree::next_back_kv(back_);
        if (ZEPH_UNLIKELY(kv.key == nullptr)) {
            front_ = back_;
            return core::None;
        }
        return core::Option<Item>(Project::get(static_cast<const K*>(kv.key), static_cast<VV*>(kv.val)));
    }

    bool is_empty() const { return front_ == back_; }

    // The leaf edges where the rest begins and ends (to view the same
    // range through another projection).
    Edge front_edge() const { return front_; }
    Edge back_edge() const { return back_; }

    // For range-for: a cursor holds the next element and the rest.
    class Cursor {
    public:
        Item operator*() const { return Project::get(static_cast<const K*>(kv_.key), static_cast<VV*>(kv_.val)); }
        Cursor& operator++() {
            advance();
            return *this;
        }
        bool operator!=(IterEnd) const { return kv_.key != nullptr; }
        bool operator==(IterEnd) const { return kv_.key == nullptr; }

    private:
        friend class RawIter;
        Cursor(Edge front, Edge back) : front_(front), back_(back) { advance(); }
        void advance() { kv_ = front_ == back_ ? node::KvPtrs<K, V>{nullptr, nullptr} : Tree::next_kv(front_); }

        Edge front_;
        Edge back_;
        node::KvPtrs<K, V> kv_;
    };

    Cursor begin() const { return Cursor(front_, back_); }
    IterEnd end() const { return IterEnd{}; }

private:
    Edge front_;
    Edge back_;
};

// Iterators over pairs (keys const, values const or mutable), keys and
// values. Ranges of keys are iterators of the same types.
template <class K, class V> using Iter = RawIter<K, V, false>;
template <class K, class V> using IterMut = RawIter<K, V, true>;
template <class K, class V> using Keys = RawIter<K, V, false, ProjectKey>;
template <class K, class V> using Values = RawIter<K, V, false, ProjectValue>;
template <class K, class V> using ValuesMut = RawIter<K, V, true, ProjectValue>;
template <class K, class V> using Range = Iter<K, V>;
template <class K, class V> using RangeMut = IterMut<K, V>;

// Takes a map apart in key order, from either end, yielding its pairs by
// value and freeing each node once both ends are past it. Dropping the
// iterator drops the pairs not taken and frees the remaining nodes.
template <class K, class V> class IntoIter {
    using Tree = node::Tree<K, V>;
    using Edge = node::LeafEdge<K, V>;

public:
    IntoIter(IntoIter&& other)
        : front_(other.front_), back_(other.back_), length_(other.length_), alive_(other.alive_) {
        other.length_ = 0;
        other.alive_ = false;
    }
    IntoIter& operator=(IntoIter&& other) {
        if (this != &other) {
            drop_rest();
            front_ = other.front_;
            back_ = other.back_;
            length_ = other.length_;
            alive_ = other.alive_;
            other.length_ = 0;
            other.alive_ = false;
        }
        return *this;
    }
    IntoIter(const IntoIter&) = delete;
    IntoIter& operator=(const IntoIter&) = delete;
    ~IntoIter() { drop_rest(); }

    usize len() const { return length_; }

    core::Option<Pair<K, V>> next() {
        if (length_ == 0) return core::None;
        --length_;
        typename Tree::Kv kv;
        Tree::deallocating_next(front_, kv);
        return core::Option<Pair<K, V>>(take(kv));
    }

    core::Option<Pair<K, V>> next_back() {
        if (length_ == 0) return core::None;
        --length_;
        typename Tree::Kv kv;
        Tree::deallocating_next_back(back_, kv);
        return core::Option<Pair<K, V>>(take(kv));
    }

private:
    template <class, class, class> friend class BTreeMap;

    IntoIter(node::LeafNode<K, V>* root, usize height, usize length)
        : front_{nullptr, 0}, back_{nullptr, 0}, length_(length), alive_(root != nullptr) {
        if (root != nullptr) {
            front_ = Tree::first_leaf_edge(root, height);
            back_ = Tree::last_leaf_edge(root, height);
        }
    }

    static Pair<K, V> take(typename Tree::Kv& kv) {
        return Pair<K, V>{node::take(kv.key.at(0)), node::take(kv.val.at(0))};
    }

    void drop_rest() {
        while (length_ > 0) {
            --length_;
            typename Tree::Kv kv;
            Tree::deallocating_next(front_, kv);
            node::destroy(kv.key.at(0));
            node::destroy(kv.val.at(0));
        }
        // Both ends now meet at one leaf edge: what is left is that leaf and
        // its ancestors.
        if (alive_) Tree::deallocating_end(front_);
        alive_ = false;
    }

    Edge front_;
    Edge back_;
    usize length_;
    bool alive_;
};

// A read-only view of one node, for tests that check the tree's shape.
template <class K, class V> class NodeView {
    using Tree = node::Tree<K, V>;

public:
    NodeView(const node::LeafNode<K, V>* n, usize height) : node_(n), height_(height) {}

    usize len() const { return node_->len; }
    usize height() const { return height_; }
    bool is_leaf() const { return height_ == 0; }
    usize parent_idx() const { return node_->parent_idx; }
    const K& key(usize i) const {
        ZEPH_ASSERT(i < len());
        return *Tree::key(node_, i);
    }
    const V& value(usize i) const {
        ZEPH_ASSERT(i < len());
        return *Tree::val(node_, i);
    }
    // Child i of an internal node, 0 ≤ i ≤ len().
    NodeView child(usize i) const {
        ZEPH_ASSERT(height_ > 0 && i <= len());
        return NodeView(Tree::edge(node_, i), height_ - 1);
    }

private:
    const node::LeafNode<K, V>* node_;
    usize height_;
};

// The entry for a key that is in the map.
template <class K, class V, class C> class OccupiedEntry {
    using Tree = node::Tree<K, V>;

public:
    const K& key() const { return *Tree::key(node_, idx_); }
    V& get() { return *Tree::val(node_, idx_); }
    const V& get() const { return *Tree::val(node_, idx_); }
    // The value, for as long as the map is not changed.
    V& into_mut() { return *Tree::val(node_, idx_); }
    // Replaces the value, returning the old one.
    V insert(V value) {
        V* slot = Tree::val(node_, idx_);
        V old = node::take(slot);
        node::emplace(slot, core::move(value));
        return old;
    }
    // Removes the pair from the map.
    Pair<K, V> remove_entry() { return map_->remove_at(node_, height_, idx_); }
    V remove() { return core::move(remove_entry().value); }

private:
    friend class BTreeMap<K, V, C>;
    OccupiedEntry(BTreeMap<K, V, C>* map, node::LeafNode<K, V>* n, usize height, usize idx)
        : map_(map), node_(n), height_(height), idx_(idx) {}

    BTreeMap<K, V, C>* map_;
    node::LeafNode<K, V>* node_;
    usize height_;
    usize idx_;
};

// The entry for a key that is not in the map: it holds the key until a value
// is inserted with it.
template <class K, class V, class C> class VacantEntry {
    using Tree = node::Tree<K, V>;

public:
    const K& key() const { return key_; }
    K into_key() { return core::move(key_); }
    // Inserts the key with `value`; returns the value in the map.
    V& insert(V value) {
        V* slot;
        if (leaf_ == nullptr) {
            node::LeafNode<K, V>* root = Tree::new_leaf();
            Tree::leaf_insert_fit(root, 0, core::move(key_), core::move(value));
            map_->root_ = root;
            map_->height_ = 0;
            slot = Tree::val(root, 0);
        } else {
            slot =
                Tree::insert_recursing(leaf_, idx_, core::move(key_), core::move(value), &map_->root_, &map_->height_);
        }
        map_->length_ += 1;
        return *slot;
    }

private:
    friend class BTreeMap<K, V, C>;
    VacantEntry(BTreeMap<K, V, C>* map, K&& key, node::LeafNode<K, V>* leaf, usize idx)
        : map_(map), key_(core::move(key)), leaf_(leaf), idx_(idx) {}

    BTreeMap<K, V, C>* map_;
    K key_;
    node::LeafNode<K, V>* leaf_;  // null: the map has no root yet
    usize idx_;
};

// The place of a key in the map, occupied or vacant
// (alloc/collections/entry.hpp).
template <class K, class V, class C> using Entry =
    ::alloc::collections::entry::Entry<K, V, OccupiedEntry<K, V, C>, VacantEntry<K, V, C>>;

template <class K, class V, class C = Less> class BTreeMap {
    using Tree = node::Tree<K, V>;
    using Leaf = node::LeafNode<K, V>;
    using Edge = node::LeafEdge<K, V>;

public:
    using key_type = K;
    using mapped_type = V;

    BTreeMap() : root_(nullptr), height_(0), length_(0), less_() {}
    explicit BTreeMap(C less) : root_(nullptr), height_(0), length_(0), less_(core::move(less)) {}
    static BTreeMap new_() { return BTreeMap(); }

    BTreeMap(BTreeMap&& other)
        : root_(other.root_), height_(other.height_), length_(other.length_), less_(core::move(other.less_)) {
        other.root_ = nullptr;
        other.height_ = 0;
        other.length_ = 0;
    }
    BTreeMap& operator=(BTreeMap&& other) {
        if (this != &other) {
            clear();
            root_ = core::exchange(other.root_, nullptr);
            height_ = core::exchange(other.height_, usize{0});
            length_ = core::exchange(other.length_, usize{0});
            less_ = core::move(other.less_);
        }
        return *this;
    }
    BTreeMap(const BTreeMap&) = delete;
    BTreeMap& operator=(const BTreeMap&) = delete;

    ~BTreeMap() {
        if (root_ != nullptr) Tree::destroy_subtree(root_, height_);
    }

    // A copy of every pair (through the elements' clone() when they have
    // one), in a tree of the same shape.
    BTreeMap clone() const {
        BTreeMap out(less_);
        if (root_ != nullptr) {
            out.root_ = clone_subtree(root_, height_);
            out.height_ = height_;
            out.length_ = length_;
        }
        return out;
    }

    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }
    const C& comparator() const { return less_; }

    // Drops every pair and frees every node.
    void clear() {
        if (root_ == nullptr) return;
        Leaf* root = core::exchange(root_, nullptr);
        usize height = core::exchange(height_, usize{0});
        length_ = 0;
        Tree::destroy_subtree(root, height);
    }

    // --------------------------------------------------------- lookup

    template <class Q> core::Option<const V&> get(const Q& key) const {
        search::Found<K, V> f = find(key);
        if (!f.found) return core::None;
        return core::Option<const V&>(*Tree::val(f.node, f.idx));
    }
    template <class Q> core::Option<V&> get_mut(const Q& key) {
        search::Found<K, V> f = find(key);
        if (!f.found) return core::None;
        return core::Option<V&>(*Tree::val(f.node, f.idx));
    }
    template <class Q> bool contains_key(const Q& key) const { return find(key).found; }
    // The stored key and its value.
    template <class Q> core::Option<KeyValue<const K, const V>> get_key_value(const Q& key) const {
        search::Found<K, V> f = find(key);
        if (!f.found) return core::None;
        return pair_at(f.node, f.idx);
    }

    // The pairs with the smallest and the largest key.
    core::Option<KeyValue<const K, const V>> first_key_value() const {
        if (length_ == 0) return core::None;
        Edge e = Tree::first_leaf_edge(root_, height_);
        return pair_at(e.node, 0);
    }
    core::Option<KeyValue<const K, const V>> last_key_value() const {
        if (length_ == 0) return core::None;
        Edge e = Tree::last_leaf_edge(root_, height_);
        return pair_at(e.node, e.idx - 1);
    }

    // ------------------------------------------------------- changes

    // The entry for `key`, to insert, replace or remove its value.
    Entry<K, V, C> entry(K key) {
        if (root_ == nullptr) return Entry<K, V, C>(VacantEntry<K, V, C>(this, core::move(key), nullptr, 0));
        search::Found<K, V> f = search::search_tree(root_, height_, key, less_);
        if (f.found) return Entry<K, V, C>(OccupiedEntry<K, V, C>(this, f.node, f.height, f.idx));
        return Entry<K, V, C>(VacantEntry<K, V, C>(this, core::move(key), f.node, f.idx));
    }

    // Inserts the pair; when the key is present, replaces its value (the key
    // stays) and returns the old one.
    core::Option<V> insert(K key, V value) {
        if (root_ != nullptr) {
            search::Found<K, V> f = search::search_tree(root_, height_, key, less_);
            if (f.found) {
                V* slot = Tree::val(f.node, f.idx);
                core::Option<V> old(node::take(slot));
                node::emplace(slot, core::move(value));
                return old;
            }
            VacantEntry<K, V, C>(this, core::move(key), f.node, f.idx).insert(core::move(value));
        } else {
            VacantEntry<K, V, C>(this, core::move(key), nullptr, 0).insert(core::move(value));
        }
        return core::None;
    }

    template <class Q> core::Option<V> remove(const Q& key) {
        search::Found<K, V> f = find(key);
        if (!f.found) return core::None;
        return core::Option<V>(core::move(remove_at(f.node, f.height, f.idx).value));
    }
    template <class Q> core::Option<Pair<K, V>> remove_entry(const Q& key) {
        search::Found<K, V> f = find(key);
        if (!f.found) return core::None;
        return core::Option<Pair<K, V>>(remove_at(f.node, f.height, f.idx));
    }

    core::Option<Pair<K, V>> pop_first() {
        if (length_ == 0) return core::None;
        Edge e = Tree::first_leaf_edge(root_, height_);
        return core::Option<Pair<K, V>>(remove_at(e.node, 0, 0));
    }
    core::Option<Pair<K, V>> pop_last() {
        if (length_ == 0) return core::None;
        Edge e = Tree::last_leaf_edge(root_, height_);
        return core::Option<Pair<K, V>>(remove_at(e.node, 0, e.idx - 1));
    }

    // Keeps only the pairs for which pred(key, value) holds, visiting them in
    // key order.
    template <class F> void retain(F&& pred) {
        if (length_ == 0) return;
        Edge e = Tree::first_leaf_edge(root_, height_);
        for (;;) {
            typename Tree::KvHandle kv = Tree::kv_after(e);
            if (kv.node == nullptr) return;
            if (pred(static_cast<const K&>(*Tree::key(kv.node, kv.idx)), *Tree::val(kv.node, kv.idx))) {
                e = Tree::edge_after(kv);
                continue;
            }
            typename Tree::Kv out;
            bool emptied_root = false;
            e = Tree::remove_kv(kv.node, kv.height, kv.idx, out, &emptied_root);
            length_ -= 1;
            if (emptied_root) Tree::pop_internal_level(&root_, &height_);
            node::destroy(out.key.at(0));
            node::destroy(out.val.at(0));
        }
    }

    // ---------------------------------------------------- iteration

    Iter<K, V> iter() const { return Iter<K, V>(front(), back()); }
    IterMut<K, V> iter_mut() { return IterMut<K, V>(front(), back()); }
    Keys<K, V> keys() const { return Keys<K, V>(front(), back()); }
    Values<K, V> values() const { return Values<K, V>(front(), back()); }
    ValuesMut<K, V> values_mut() { return ValuesMut<K, V>(front(), back()); }

    // The pairs whose keys lie between the bounds. Panics when lo is after
    // hi, or when both are excluded and equal.
    template <class Q> Range<K, V> range(const Bound<Q>& lo, const Bound<Q>& hi,
                                         std::source_location caller = std::source_location::current()) const {
        return range_raw<Range<K, V>>(lo, hi, caller);
    }
    template <class Q> RangeMut<K, V> range_mut(const Bound<Q>& lo, const Bound<Q>& hi,
                                                std::source_location caller = std::source_location::current()) {
        return range_raw<RangeMut<K, V>>(lo, hi, caller);
    }

    // Gives up the map's pairs to an iterator that yields them by value.
    IntoIter<K, V> into_iter() && {
        IntoIter<K, V> it(root_, height_, length_);
        root_ = nullptr;
        height_ = 0;
        length_ = 0;
        return it;
    }

    typename Iter<K, V>::Cursor begin() const { return iter().begin(); }
    typename IterMut<K, V>::Cursor begin() { return iter_mut().begin(); }
    IterEnd end() const { return IterEnd{}; }

    // Equal lengths and equal pairs in order.
    friend bool operator==(const BTreeMap& a, const BTreeMap& b) requires internal::all_equality_comparable<K, V> {
        if (a.length_ != b.length_) return false;
        auto ia = a.iter();
        auto ib = b.iter();
        while (auto x = ia.next()) {
            auto y = ib.next();
            const KeyValue<const K, const V>& p = x.unwrap_unchecked();
            const KeyValue<const K, const V>& q = y.unwrap_unchecked();
            if (!(p.key == q.key) || !(p.value == q.value)) return false;
        }
        return true;
    }

    // ------------------------------------------------------ checking

    // The root, for tests that check the shape of the tree; None before the
    // first insertion and after clear().
    core::Option<NodeView<K, V>> debug_root() const {
        if (root_ == nullptr) return core::None;
        return core::Option<NodeView<K, V>>(NodeView<K, V>(root_, height_));
    }
    usize height() const { return height_; }

    // Checks the tree's invariants: node lengths (at most 11; at least 5
    // below the root; at least 1 in an internal root), strictly ascending
    // keys in order, the parent links and indices of every child, every leaf
    // at the depth of the tree's height, the count of pairs, and that both
    // directions of iteration see every pair. Panics at the first violation.
    void verify() const {
        if (root_ == nullptr) {
            ZEPH_ASSERT(length_ == 0 && height_ == 0, "btree verify: a map without root has {} pairs", length_);
            return;
        }
        ZEPH_ASSERT(root_->parent == nullptr, "btree verify: the root has a parent");
        usize count = 0;
        const K* prev = nullptr;
        verify_node(root_, height_, count, prev);
        ZEPH_ASSERT(count == length_, "btree verify: {} pairs in the tree, length {}", count, length_);
        usize forward = 0, backward = 0;
        for (Iter<K, V> it = iter(); it.next().is_some();) ++forward;
        for (Iter<K, V> it = iter(); it.next_back().is_some();) ++backward;
        ZEPH_ASSERT(forward == length_ && backward == length_, "btree verify: iteration saw {} and {} of {} pairs",
                    forward, backward, length_);
    }

private:
    friend class OccupiedEntry<K, V, C>;
    friend class VacantEntry<K, V, C>;

    template <class Q> search::Found<K, V> find(const Q& key) const {
        if (root_ == nullptr) return search::Found<K, V>{nullptr, 0, 0, false};
        return search::search_tree(root_, height_, key, less_);
    }

    static core::Option<KeyValue<const K, const V>> pair_at(Leaf* n, usize i) {
        return core::Option<KeyValue<const K, const V>>(KeyValue<const K, const V>{*Tree::key(n, i), *Tree::val(n, i)});
    }

    Edge front() const { return root_ == nullptr ? Edge{nullptr, 0} : Tree::first_leaf_edge(root_, height_); }
    Edge back() const { return root_ == nullptr ? Edge{nullptr, 0} : Tree::last_leaf_edge(root_, height_); }

    template <class It, class Q>
    It range_raw(const Bound<Q>& lo, const Bound<Q>& hi, std::source_location caller) const {
        internal::check_range(lo, hi, less_, caller);
        if (root_ == nullptr) return It();
        return It(search::lower_edge(root_, height_, lo, less_), search::upper_edge(root_, height_, hi, less_));
    }

    // Removes the pair at (n, height, idx) and returns it.
    Pair<K, V> remove_at(Leaf* n, usize height, usize idx) {
        typename Tree::Kv out;
        bool emptied_root = false;
        Tree::remove_kv(n, height, idx, out, &emptied_root);
        length_ -= 1;
        if (emptied_root) Tree::pop_internal_level(&root_, &height_);
        return Pair<K, V>{node::take(out.key.at(0)), node::take(out.val.at(0))};
    }

    static Leaf* clone_subtree(const Leaf* src, usize height) {
        Owned out{nullptr, height};
        if (height == 0) {
            out.node = Tree::new_leaf();
            for (usize i = 0; i < src->len; ++i) {
                K k = ::alloc::internal::clone_value(*Tree::key(src, i));
                V v = ::alloc::internal::clone_value(*Tree::val(src, i));
                node::emplace(Tree::key(out.node, i), core::move(k));
                node::emplace(Tree::val(out.node, i), core::move(v));
                out.node->len = static_cast<node::u16>(i + 1);
            }
            return out.release();
        }
        Owned first{clone_subtree(Tree::edge(src, 0), height - 1), height - 1};
        typename Tree::Internal* n = Tree::new_internal();
        n->edges[0] = first.release();
        Tree::correct_child_link(n, 0);
        out.node = &n->data;
        for (usize i = 0; i < src->len; ++i) {
            K k = ::alloc::internal::clone_value(*Tree::key(src, i));
            V v = ::alloc::internal::clone_value(*Tree::val(src, i));
            Leaf* child = clone_subtree(Tree::edge(src, i + 1), height - 1);
            node::emplace(Tree::key(out.node, i), core::move(k));
            node::emplace(Tree::val(out.node, i), core::move(v));
            n->edges[i + 1] = child;
            Tree::correct_child_link(n, i + 1);
            out.node->len = static_cast<node::u16>(i + 1);
        }
        return out.release();
    }

    // A subtree under construction, destroyed if a clone panics.
    struct Owned {
        Leaf* node;
        usize height;
        ~Owned() {
            if (node != nullptr) Tree::destroy_subtree(node, height);
        }
        Leaf* release() { return core::exchange(node, nullptr); }
    };

    void verify_node(const Leaf* n, usize height, usize& count, const K*& prev) const {
        usize len = n->len;
        bool is_root = n == root_;
        ZEPH_ASSERT(len <= node::CAPACITY, "btree verify: a node of {} pairs", len);
        if (!is_root) ZEPH_ASSERT(len >= node::MIN_LEN, "btree verify: a non-root node of {} pairs", len);
        if (is_root && height > 0) ZEPH_ASSERT(len >= 1, "btree verify: an internal root without pairs");
        if (height == 0) {
            usize depth = 0;
            for (const Leaf* up = n; up->parent != nullptr; up = &up->parent->data) ++depth;
            ZEPH_ASSERT(depth == height_, "btree verify: a leaf at depth {} in a tree of height {}", depth, height_);
        }
        for (usize i = 0; i <= len; ++i) {
            if (height > 0) {
                const Leaf* child = Tree::edge(n, i);
                ZEPH_ASSERT(&child->parent->data == n, "btree verify: child {} has a wrong parent link", i);
                ZEPH_ASSERT(child->parent_idx == i, "btree verify: child {} has parent index {}", i,
                            static_cast<usize>(child->parent_idx));
                verify_node(child, height - 1, count, prev);
            }
            if (i < len) {
                const K* k = Tree::key(n, i);
                if (prev != nullptr) ZEPH_ASSERT(less_(*prev, *k), "btree verify: keys out of order");
                prev = k;
                ++count;
            }
        }
    }

    Leaf* root_;
    usize height_;
    usize length_;
    [[no_unique_address]] C less_;
};

}  // namespace map

using map::BTreeMap;

}  // namespace alloc::collections::btree

namespace alloc::collections {
using btree::map::BTreeMap;
}

// {k: v, ...} in key order.
template <class K, class V, class C>
requires ::alloc::collections::btree::internal::all_debug<K, V>
struct core::fmt::Debug<::alloc::collections::btree::map::BTreeMap<K, V, C>> {
    static Result fmt(const ::alloc::collections::btree::map::BTreeMap<K, V, C>& map, Formatter& f) {
        return f.debug_map().entries(map).finish();
    }
};
