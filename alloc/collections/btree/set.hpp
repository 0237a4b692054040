// alloc::collections::btree::set::BTreeSet<T, C>: an ordered set, a
// BTreeMap<T, SetValZST, C> whose values take no room.
//
//     BTreeSet<int> s;
//     s.insert(3);                  // true: 3 was new
//     s.insert(3);                  // false: already present (not replaced)
//     bool has = s.contains(3);
//     for (const int& x : s) ...    // ascending order
//     s.remove(3);
//
// The traps of BTreeMap apply (alloc/collections/btree/map.hpp): move-only
// with clone(), every change invalidates references and iterators, range()
// panics on inverted bounds.
#pragma once

#include "alloc/collections/btree/map.hpp"
#include "alloc/collections/btree/set_val.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"

namespace alloc::collections::btree::set {

using core::usize;
using set_val::SetValZST;

template <class T> using Iter = map::Keys<T, SetValZST>;
template <class T> using Range = map::Keys<T, SetValZST>;

// Yields the elements of a set by value, from either end.
template <class T> class IntoIter {
public:
    explicit IntoIter(map::IntoIter<T, SetValZST>&& inner) : inner_(core::move(inner)) {}

    usize len() const { return inner_.len(); }
    core::Option<T> next() { return unpack(inner_.next()); }
    core::Option<T> next_back() { return unpack(inner_.next_back()); }

private:
    static core::Option<T> unpack(core::Option<Pair<T, SetValZST>>&& pair) {
        if (pair.is_none()) return core::None;
        return core::Option<T>(core::move(core::move(pair).unwrap_unchecked().key));
    }

    map::IntoIter<T, SetValZST> inner_;
};

template <class T, class C = Less> class BTreeSet {
    using Map = map::BTreeMap<T, SetValZST, C>;

public:
    using value_type = T;

    BTreeSet() : map_() {}
    explicit BTreeSet(C less) : map_(core::move(less)) {}
    static BTreeSet new_() { return BTreeSet(); }

    BTreeSet(BTreeSet&&) = default;
    BTreeSet& operator=(BTreeSet&&) = default;
    BTreeSet(const BTreeSet&) = delete;
    BTreeSet& operator=(const BTreeSet&) = delete;

    BTreeSet clone() const { return BTreeSet(map_.clone()); }

    usize len() const { return map_.len(); }
    bool is_empty() const { return map_.is_empty(); }
    void clear() { map_.clear(); }

    // Adds `value` unless an equal element is present (which stays); returns
    // whether it was added.
    bool insert(T value) {
        auto entry = map_.entry(core::move(value));
        if (entry.is_occupied()) return false;
        entry.as_vacant().insert(SetValZST{});
        return true;
    }

    template <class Q> bool contains(const Q& value) const { return map_.contains_key(value); }
    // The stored element equal to `value`.
    template <class Q> core::Option<const T&> get(const Q& value) const {
        auto kv = map_.get_key_value(value);
        if (kv.is_none()) return core::None;
        return core::Option<const T&>(kv.unwrap_unchecked().key);
    }
    // Removes the element equal to `value`; returns whether there was one.
    template <class Q> bool remove(const Q& value) { return map_.remove(value).is_some(); }
    // Removes and returns the element equal to `value`.
    template <class Q> core::Option<T> take(const Q& value) { return unpack(map_.remove_entry(value)); }

    core::Option<const T&> first() const {
        auto kv = map_.first_key_value();
        if (kv.is_none()) return core::None;
        return core::Option<const T&>(kv.unwrap_unchecked().key);
    }
    core::Option<const T&> last() const {
        auto kv = map_.last_key_value();
        if (kv.is_none()) return core::None;
        return core::Option<const T&>(kv.unwrap_unchecked().key);
    }
    core::Option<T> pop_first() { return unpack(map_.pop_first()); }
    core::Option<T> pop_last() { return unpack(map_.pop_last()); }

    // Keeps only the elements for which pred(element) holds.
    template <class F> void retain(F&& pred) {
        map_.retain([&](const T& value, SetValZST&) { return pred(value); });
    }

    Iter<T> iter() const { return map_.keys(); }
    // The elements between the bounds; panics when lo is after hi, or when
    // both are excluded and equal.
    template <class Q> Range<T> range(const Bound<Q>& lo, const Bound<Q>& hi,
                                      std::source_location caller = std::source_location::current()) const {
        map::Range<T, SetValZST> pairs = map_.range(lo, hi, caller);
        return reinterpret_keys(pairs);
    }
    IntoIter<T> into_iter() && { return IntoIter<T>(core::move(map_).into_iter()); }

    typename Iter<T>::Cursor begin() const { return iter().begin(); }
    map::IterEnd end() const { return map::IterEnd{}; }

    friend bool operator==(const BTreeSet& a, const BTreeSet& b) requires internal::all_equality_comparable<T> {
        return a.map_ == b.map_;
    }

    core::Option<map::NodeView<T, SetValZST>> debug_root() const { return map_.debug_root(); }
    usize height() const { return map_.height(); }
    void verify() const { map_.verify(); }

private:
    explicit BTreeSet(Map&& map) : map_(core::move(map)) {}

    static core::Option<T> unpack(core::Option<Pair<T, SetValZST>>&& pair) {
        if (pair.is_none()) return core::None;
        return core::Option<T>(core::move(core::move(pair).unwrap_unchecked().key));
    }

    // A range of pairs seen as a range of keys: the same two edges.
    static Range<T> reinterpret_keys(const map::Range<T, SetValZST>& pairs) {
        return Range<T>(pairs.front_edge(), pairs.back_edge());
    }

    Map map_;
};

}  // namespace alloc::collections::btree::set

namespace alloc::collections::btree {
using set::BTreeSet;
}

namespace alloc::collections {
using btree::set::BTreeSet;
}

// {a, b, ...} in order.
template <class T, class C>
requires ::alloc::collections::btree::internal::all_debug<T>
struct core::fmt::Debug<::alloc::collections::btree::set::BTreeSet<T, C>> {
    static Result fmt(const ::alloc::collections::btree::set::BTreeSet<T, C>& set, Formatter& f) {
        return f.debug_set().entries(set).finish();
    }
};
