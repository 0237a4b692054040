// zeph::collections::HashMap<K, V, S>: an unordered map, an open-addressing
// table probed 16 control bytes at a time (zeph/collections/hash/raw_table.hpp).
//
//     HashMap<String, int> m;                      // RandomState: SipHash-1-3, random keys
//     m.insert(String::from("two"), 2);            // None: the key was new
//     m.entry(String::from("one")).or_insert(1);   // the entry interface
//     core::Option<const int&> v = m.get(Str("two"));   // Some(2): looked up by a Str
//     for (auto [key, value] : m) ...              // in no particular order
//     core::Option<int> old = m.remove(Str("one"));     // Some(1)
//
// Keys are hashed with core::hash (core/hash/hash.hpp: the one way a type
// becomes hashable) through a fresh hasher from S for each key, and compared
// with ==. Lookups take any type Q that hashes like K and compares with it
// (a Str for String keys); an integer of another type is converted to K
// first (a key that K cannot hold is absent).
//
// Traps:
// - Move-only: clone() copies every pair.
// - Iteration order is the bucket order: arbitrary, different between maps
//   of different RandomStates, and changed by growth.
// - Growth moves the pairs: references to keys and values, iterators and
//   entries are invalidated by any insertion; removal moves nothing, so
//   other references stay valid across remove() and retain().
// - insert() of a key that is present replaces the value and keeps the key.
// - An empty map owns no memory until its first insertion; clear() keeps
//   the buckets, shrink_to_fit() gives them back.
// - Keys whose hash or equality changes while they are in the map, or
//   whose equal values hash differently, are not found again (memory
//   stays safe). A Hash that panics during growth leaves every pair in the
//   map or dropped, never both.
// - A hasher that maps many keys to one hash makes operations slow, never
//   wrong; the table grows with the number of pairs only. The default
//   RandomState defends against chosen keys; a fixed or weak hasher (for
//   speed on trusted keys) does not.
#pragma once

#include "alloc/collections/entry.hpp"
#include "alloc/collections/pair.hpp"
#include "alloc/collections/try_reserve_error.hpp"
#include "alloc/hash.hpp"
#include "alloc/internal/relocate.hpp"
#include "core/assert.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/hash/hash.hpp"
#include "core/lang/placement_new.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panicking.hpp"
#include "core/result/result.hpp"
#include "zeph/collections/hash/random_state.hpp"
#include "zeph/collections/hash/raw_table.hpp"

namespace zeph::collections::hash::map {

using core::u64;
using core::u8;
using core::usize;

using ::alloc::collections::pair::KeyValue;
using ::alloc::collections::pair::Pair;

template <class K, class V, class S> class HashMap;

namespace internal {

template <class K, class V> struct Bucket {
    K key;
    [[no_unique_address]] V value;
};

// Puts `value` in `slot` and returns what was there, by construction rather
// than assignment (element types need not be assignable).
template <class V> V replace(V& slot, V&& value) {
    V old(core::move(slot));
    slot.~V();
    new (static_cast<void*>(__builtin_addressof(slot))) V(core::move(value));
    return old;
}

template <class T>
concept integer = !__is_class(T) && !__is_enum(T) && !__is_union(T) && requires(T t) {
    t << 1;
};

template <class... T>
concept all_debug = (core::fmt::implements<core::fmt::Debug, T> && ...);

}  // namespace internal

struct IterEnd {};

struct ProjectPair {
    template <class K, class V> static KeyValue<K, V> get(K& k, V& v) { return KeyValue<K, V>{k, v}; }
};
struct ProjectKey {
    template <class K, class V> static K& get(K& k, V&) { return k; }
};
struct ProjectValue {
    template <class K, class V> static V& get(K&, V& v) { return v; }
};

// Visits the full buckets in order, a group of control bytes at a time.
// Values are mutable when Mut is true.
template <class K, class V, bool Mut, class Project = ProjectPair> class RawIter {
    using B = internal::Bucket<K, V>;
    using VV = core::conditional_t<Mut, V, const V>;

public:
    using Item = decltype(Project::get(*static_cast<const K*>(nullptr), *static_cast<VV*>(nullptr)));

    RawIter(const raw::RawTable<B>& table)
        : ctrl_(table.inner().ctrl_bytes()), data_(table.bucket(0)), base_(0), left_(table.len()), mask_(0) {
        if (left_ != 0) mask_ = raw::Group::load(ctrl_).match_full();
    }

    usize len() const { return left_; }

    core::Option<Item> next() {
        B* b = advance();
        if (b == nullptr) return core::None;
        return core::Option<Item>(Project::get(static_cast<const K&>(b->key), static_cast<VV&>(b->value)));
    }

    class Cursor {
    public:
        Item operator*() const { return Project::get(static_cast<const K&>(cur_->key), static_cast<VV&>(cur_->value)); }
        Cursor& operator++() {
            cur_ = it_.advance();
            return *this;
        }
        bool operator!=(IterEnd) const { return cur_ != nullptr; }
        bool operator==(IterEnd) const { return cur_ == nullptr; }

    private:
        friend class RawIter;
        explicit Cursor(const RawIter& it) : it_(it) { cur_ = it_.advance(); }
        RawIter it_;
        B* cur_;
    };

    Cursor begin() const { return Cursor(*this); }
    IterEnd end() const { return IterEnd{}; }

private:
    ZEPH_ALWAYS_INLINE B* advance() {
        if (left_ == 0) return nullptr;
        while (!mask_.any()) {
            base_ += raw::GROUP_WIDTH;
            mask_ = raw::Group::load(ctrl_ + base_).match_full();
        }
        const usize i = base_ + mask_.lowest();
        mask_.remove_lowest();
        left_ -= 1;
        return data_ + i;
    }

    const u8* ctrl_;
    B* data_;
    usize base_;
    usize left_;
    raw::BitMask mask_;
};

template <class K, class V> using Iter = RawIter<K, V, false>;
template <class K, class V> using IterMut = RawIter<K, V, true>;
template <class K, class V> using Keys = RawIter<K, V, false, ProjectKey>;
template <class K, class V> using Values = RawIter<K, V, false, ProjectValue>;
template <class K, class V> using ValuesMut = RawIter<K, V, true, ProjectValue>;

// Takes a map apart, yielding its pairs by value in bucket order. Dropping
// the iterator drops the pairs not taken and frees the table.
template <class K, class V> class IntoIter {
    using B = internal::Bucket<K, V>;

public:
    IntoIter(IntoIter&&) = default;
    IntoIter(const IntoIter&) = delete;
    IntoIter& operator=(const IntoIter&) = delete;

    usize len() const { return table_.len(); }

    core::Option<Pair<K, V>> next() {
        const usize i = table_.next_full(pos_);
        if (i == raw::NOT_FOUND) return core::None;
        pos_ = i + 1;
        B b = table_.remove(i);
        return core::Option<Pair<K, V>>(Pair<K, V>{core::move(b.key), core::move(b.value)});
    }

private:
    template <class, class, class> friend class HashMap;
    explicit IntoIter(raw::RawTable<B>&& table) : table_(core::move(table)), pos_(0) {}

    raw::RawTable<B> table_;
    usize pos_;
};

// The entry for a key that is in the map.
template <class K, class V, class S> class OccupiedEntry {
public:
    const K& key() const { return bucket()->key; }
    V& get() { return bucket()->value; }
    const V& get() const { return bucket()->value; }
    V& into_mut() { return bucket()->value; }
    // Replaces the value, returning the old one.
    V insert(V value) { return internal::replace(bucket()->value, core::move(value)); }
    // Removes the pair from the map.
    Pair<K, V> remove_entry() {
        internal::Bucket<K, V> b = map_->table_.remove(index_);
        return Pair<K, V>{core::move(b.key), core::move(b.value)};
    }
    V remove() { return core::move(remove_entry().value); }

private:
    friend class HashMap<K, V, S>;
    OccupiedEntry(HashMap<K, V, S>* map, usize index) : map_(map), index_(index) {}
    internal::Bucket<K, V>* bucket() const { return map_->table_.bucket(index_); }

    HashMap<K, V, S>* map_;
    usize index_;
};

// The entry for a key that is not in the map: it holds the key (and its
// hash) until a value is inserted with it.
template <class K, class V, class S> class VacantEntry {
public:
    const K& key() const { return key_; }
    K into_key() { return core::move(key_); }
    // Inserts the key with `value`; returns the value in the map.
    V& insert(V value) {
        const usize i = map_->table_.insert(hash_, internal::Bucket<K, V>{core::move(key_), core::move(value)},
                                            map_->hash_of_bucket());
        return map_->table_.bucket(i)->value;
    }

private:
    friend class HashMap<K, V, S>;
    VacantEntry(HashMap<K, V, S>* map, u64 hash, K&& key) : map_(map), hash_(hash), key_(core::move(key)) {}

    HashMap<K, V, S>* map_;
    u64 hash_;
    K key_;
};

// The place of a key in the map, occupied or vacant
// (alloc/collections/entry.hpp).
template <class K, class V, class S> using Entry =
    ::alloc::collections::entry::Entry<K, V, OccupiedEntry<K, V, S>, VacantEntry<K, V, S>>;

template <class K, class V, class S = RandomState> class HashMap {
    using B = internal::Bucket<K, V>;
    using Table = raw::RawTable<B>;

public:
    using key_type = K;
    using mapped_type = V;
    using hasher_type = S;

    HashMap() : table_(), hash_builder_() {}
    explicit HashMap(S hash_builder) : table_(), hash_builder_(core::move(hash_builder)) {}
    static HashMap new_() { return HashMap(); }
    static HashMap with_hasher(S hash_builder) { return HashMap(core::move(hash_builder)); }
    static HashMap with_capacity(usize capacity) { return with_capacity_and_hasher(capacity, S()); }
    static HashMap with_capacity_and_hasher(usize capacity, S hash_builder) {
        HashMap m(core::move(hash_builder));
        m.reserve(capacity);
        return m;
    }

    HashMap(HashMap&& other) = default;
    HashMap& operator=(HashMap&& other) = default;
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    // A copy of every pair (through the elements' clone() when they have
    // one) and of the hash builder, in a table of the same layout.
    HashMap clone() const {
        HashMap out(hash_builder_);
        out.table_ = table_.clone_with([](const B& b) {
            return B{::alloc::internal::clone_value(b.key), ::alloc::internal::clone_value(b.value)};
        });
        return out;
    }

    usize len() const { return table_.len(); }
    bool is_empty() const { return table_.len() == 0; }
    // How many pairs fit before the table grows.
    usize capacity() const { return table_.len() + table_.inner().growth_left(); }
    const S& hasher() const { return hash_builder_; }

    // Drops every pair; the buckets stay.
    void clear() { table_.clear(); }

    // Room for `additional` more pairs without growing. reserve panics
    // with "capacity overflow" past the largest table, or ends the process
    // when the allocator fails; try_reserve returns those errors.
    void reserve(usize additional) { table_.reserve(additional, hash_of_bucket()); }
    core::Result<void, ::alloc::collections::TryReserveError> try_reserve(usize additional) {
        return table_.try_reserve(additional, hash_of_bucket());
    }
    // The smallest table for the pairs (or for min_capacity, if more).
    void shrink_to_fit() { table_.shrink_to(0, hash_of_bucket()); }
    void shrink_to(usize min_capacity) { table_.shrink_to(min_capacity, hash_of_bucket()); }

    // --------------------------------------------------------- lookup

    template <class Q> core::Option<const V&> get(const Q& key) const {
        const usize i = find(key);
        if (i == raw::NOT_FOUND) return core::None;
        return core::Option<const V&>(table_.bucket(i)->value);
    }
    template <class Q> core::Option<V&> get_mut(const Q& key) {
        const usize i = find(key);
        if (i == raw::NOT_FOUND) return core::None;
        return core::Option<V&>(table_.bucket(i)->value);
    }
    template <class Q> bool contains_key(const Q& key) const { return find(key) != raw::NOT_FOUND; }
    template <class Q> core::Option<KeyValue<const K, const V>> get_key_value(const Q& key) const {
        const usize i = find(key);
        if (i == raw::NOT_FOUND) return core::None;
        const B* b = table_.bucket(i);
        return core::Option<KeyValue<const K, const V>>(KeyValue<const K, const V>{b->key, b->value});
    }

    // ------------------------------------------------------- changes

    Entry<K, V, S> entry(K key) {
        const u64 hash = make_hash(key);
        const usize i = table_.find(hash, [&](const B& b) { return b.key == key; });
        if (i != raw::NOT_FOUND) return Entry<K, V, S>(OccupiedEntry<K, V, S>(this, i));
        // Make room now, so that the entry's insertion cannot fail.
        table_.reserve(1, hash_of_bucket());
        return Entry<K, V, S>(VacantEntry<K, V, S>(this, hash, core::move(key)));
    }

    // Inserts the pair; when the key is present, replaces its value (the key
    // stays) and returns the old one.
    core::Option<V> insert(K key, V value) {
        const u64 hash = make_hash(key);
        const usize i = table_.find(hash, [&](const B& b) { return b.key == key; });
        if (i != raw::NOT_FOUND) return core::Option<V>(internal::replace(table_.bucket(i)->value, core::move(value)));
        table_.insert(hash, B{core::move(key), core::move(value)}, hash_of_bucket());
        return core::None;
    }

    template <class Q> core::Option<V> remove(const Q& key) {
        const usize i = find(key);
        if (i == raw::NOT_FOUND) return core::None;
        return core::Option<V>(core::move(table_.remove(i).value));
    }
    template <class Q> core::Option<Pair<K, V>> remove_entry(const Q& key) {
        const usize i = find(key);
        if (i == raw::NOT_FOUND) return core::None;
        B b = table_.remove(i);
        return core::Option<Pair<K, V>>(Pair<K, V>{core::move(b.key), core::move(b.value)});
    }

    // Keeps only the pairs for which pred(key, value) holds.
    template <class F> void retain(F&& pred) {
        for (usize i = table_.next_full(0); i != raw::NOT_FOUND; i = table_.next_full(i + 1)) {
            B* b = table_.bucket(i);
            if (!pred(static_cast<const K&>(b->key), b->value)) table_.erase(i);
        }
    }

    // ---------------------------------------------------- iteration

    Iter<K, V> iter() const { return Iter<K, V>(table_); }
    IterMut<K, V> iter_mut() { return IterMut<K, V>(table_); }
    Keys<K, V> keys() const { return Keys<K, V>(table_); }
    Values<K, V> values() const { return Values<K, V>(table_); }
    ValuesMut<K, V> values_mut() { return ValuesMut<K, V>(table_); }

    // Gives up the map's pairs to an iterator that yields them by value.
    IntoIter<K, V> into_iter() && { return IntoIter<K, V>(core::move(table_)); }
    // The same, leaving this map empty and without buckets.
    IntoIter<K, V> drain() { return IntoIter<K, V>(core::move(table_)); }

    typename Iter<K, V>::Cursor begin() const { return iter().begin(); }
    typename IterMut<K, V>::Cursor begin() { return iter_mut().begin(); }
    IterEnd end() const { return IterEnd{}; }

    // Equal lengths, and every key of one maps to an equal value in the other.
    friend bool operator==(const HashMap& a, const HashMap& b) requires requires(const V& v) { v == v; }
    {
        if (a.len() != b.len()) return false;
        for (auto kv : a) {
            core::Option<const V&> other = b.get(kv.key);
            if (other.is_none() || !(other.unwrap_unchecked() == kv.value)) return false;
        }
        return true;
    }

    // ------------------------------------------------------ checking

    // The table, for tests that check its invariants.
    const raw::RawTableInner& raw_table() const { return table_.inner(); }

    // Checks that the count matches the full buckets, that every key is
    // found again where it is, that room is left for one empty bucket, and
    // that each control byte holds its key's hash. Panics at the first
    // violation; meant for tests.
    void verify() const {
        const raw::RawTableInner& t = table_.inner();
        const raw::RawTableInner::Census c = t.census();
        ZEPH_ASSERT(c.full == t.len(), "hash map verify: {} full buckets, length {}", c.full, t.len());
        if (t.buckets() != 0) {
            ZEPH_ASSERT(c.full + c.deleted + t.growth_left() == t.capacity(),
                        "hash map verify: {} full, {} tombstones and room for {} in a table for {}", c.full, c.deleted,
                        t.growth_left(), t.capacity());
            ZEPH_ASSERT(c.empty >= 1, "hash map verify: no empty bucket");
        }
        for (usize i = table_.next_full(0); i != raw::NOT_FOUND; i = table_.next_full(i + 1)) {
            const B* b = table_.bucket(i);
            const u64 hash = make_hash(b->key);
            ZEPH_ASSERT(t.ctrl(i) == raw::h2(hash), "hash map verify: bucket {} holds a wrong hash", i);
            ZEPH_ASSERT(find(b->key) == i, "hash map verify: the key of bucket {} is found elsewhere", i);
        }
    }

private:
    friend class OccupiedEntry<K, V, S>;
    friend class VacantEntry<K, V, S>;

    template <class Q> ZEPH_ALWAYS_INLINE u64 make_hash(const Q& key) const {
        return core::hash::hash_one(hash_builder_, key);
    }
    template <class Q> ZEPH_ALWAYS_INLINE usize find(const Q& key) const {
        if constexpr (internal::integer<K> && internal::integer<Q> && !__is_same(K, Q)) {
            // Integers of different widths hash differently: search for the
            // key's own type (an int literal in a map of u64, say).
            const K k = static_cast<K>(key);
            if (static_cast<Q>(k) != key) return raw::NOT_FOUND;
            return find(k);
        } else {
            return table_.find(make_hash(key), [&](const B& b) { return b.key == key; });
        }
    }
    auto hash_of_bucket() const {
        return [this](const B& b) { return make_hash(b.key); };
    }

    Table table_;
    [[no_unique_address]] S hash_builder_;
};

}  // namespace zeph::collections::hash::map

namespace zeph::collections {
using hash::map::HashMap;
}

// {k: v, ...} in iteration order.
template <class K, class V, class S>
requires ::zeph::collections::hash::map::internal::all_debug<K, V>
struct core::fmt::Debug<::zeph::collections::hash::map::HashMap<K, V, S>> {
    static Result fmt(const ::zeph::collections::hash::map::HashMap<K, V, S>& map, Formatter& f) {
        builders::DebugMap d = f.debug_map();
        for (auto kv : map) d.entry(kv.key, kv.value);
        return d.finish();
    }
};
