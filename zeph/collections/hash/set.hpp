// zeph::collections::HashSet<T, S>: an unordered set, a HashMap of T to
// nothing (zeph/collections/hash/map.hpp has the table and its traps).
//
//     HashSet<u64> s;
//     s.insert(3);                       // true: 3 was new
//     bool has = s.contains(3u);
//     for (const u64& v : s) ...         // in no particular order
//     s.remove(3u);                      // true
//
// Elements are const inside the set: changing one would change its hash.
#pragma once

#include "alloc/collections/try_reserve_error.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "zeph/collections/hash/map.hpp"

namespace zeph::collections::hash::set {

using core::usize;

namespace internal {
// The value of every element in the set's map: it takes no room.
struct Unit {
    friend constexpr bool operator==(Unit, Unit) { return true; }
};
}  // namespace internal

template <class T> using Iter = map::Keys<T, internal::Unit>;

template <class T, class S = map::RandomState> class HashSet {
    using Map = map::HashMap<T, internal::Unit, S>;

public:
    HashSet() : map_() {}
    explicit HashSet(S hash_builder) : map_(core::move(hash_builder)) {}
    static HashSet new_() { return HashSet(); }
    static HashSet with_hasher(S hash_builder) { return HashSet(core::move(hash_builder)); }
    static HashSet with_capacity(usize capacity) { return with_capacity_and_hasher(capacity, S()); }
    static HashSet with_capacity_and_hasher(usize capacity, S hash_builder) {
        HashSet s(core::move(hash_builder));
        s.reserve(capacity);
        return s;
    }

    HashSet(HashSet&&) = default;
    HashSet& operator=(HashSet&&) = default;
    HashSet(const HashSet&) = delete;
    HashSet& operator=(const HashSet&) = delete;

    HashSet clone() const { return HashSet(map_.clone()); }

    usize len() const { return map_.len(); }
    bool is_empty() const { return map_.is_empty(); }
    usize capacity() const { return map_.capacity(); }
    const S& hasher() const { return map_.hasher(); }
    void clear() { map_.clear(); }
    void reserve(usize additional) { map_.reserve(additional); }
    core::Result<void, ::alloc::collections::TryReserveError> try_reserve(usize additional) {
        return map_.try_reserve(additional);
    }
    void shrink_to_fit() { map_.shrink_to_fit(); }

    template <class Q> bool contains(const Q& value) const { return map_.contains_key(value); }
    // The stored element equal to `value`.
    template <class Q> core::Option<const T&> get(const Q& value) const {
        auto kv = map_.get_key_value(value);
        if (kv.is_none()) return core::None;
        return core::Option<const T&>(kv.unwrap_unchecked().key);
    }

    // Adds the value; false (and the value dropped) when an equal one is present.
    bool insert(T value) {
        auto e = map_.entry(core::move(value));
        if (e.is_occupied()) return false;
        e.as_vacant().insert(internal::Unit{});
        return true;
    }
    // Adds the value, replacing an equal one, which it returns.
    core::Option<T> replace(T value) {
        core::Option<map::Pair<T, internal::Unit>> old = map_.remove_entry(value);
        map_.insert(core::move(value), internal::Unit{});
        if (old.is_none()) return core::None;
        return core::Option<T>(core::move(old.unwrap_unchecked().key));
    }
    template <class Q> bool remove(const Q& value) { return map_.remove(value).is_some(); }
    template <class Q> core::Option<T> take(const Q& value) {
        core::Option<map::Pair<T, internal::Unit>> old = map_.remove_entry(value);
        if (old.is_none()) return core::None;
        return core::Option<T>(core::move(old.unwrap_unchecked().key));
    }

    // Keeps only the elements for which pred(element) holds.
    template <class F> void retain(F&& pred) {
        map_.retain([&](const T& v, internal::Unit&) { return pred(v); });
    }

    Iter<T> iter() const { return map_.keys(); }
    typename Iter<T>::Cursor begin() const { return iter().begin(); }
    map::IterEnd end() const { return map::IterEnd{}; }

    friend bool operator==(const HashSet& a, const HashSet& b) {
        if (a.len() != b.len()) return false;
        for (const T& v : a)
            if (!b.contains(v)) return false;
        return true;
    }

    void verify() const { map_.verify(); }
    const raw::RawTableInner& raw_table() const { return map_.raw_table(); }

private:
    explicit HashSet(Map&& m) : map_(core::move(m)) {}

    Map map_;
};

}  // namespace zeph::collections::hash::set

namespace zeph::collections {
using hash::set::HashSet;
}

// {a, b, ...} in iteration order.
template <class T, class S>
requires core::fmt::implements<core::fmt::Debug, T>
struct core::fmt::Debug<::zeph::collections::hash::set::HashSet<T, S>> {
    static Result fmt(const ::zeph::collections::hash::set::HashSet<T, S>& set, Formatter& f) {
        builders::DebugSet d = f.debug_set();
        for (const T& v : set) d.entry(v);
        return d.finish();
    }
};
