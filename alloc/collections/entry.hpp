#pragma once

#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/panicking.hpp"

namespace alloc::collections::entry {

// The place of a key in a map, occupied or vacant: what the entry operation
// of BTreeMap and of HashMap returns, over the map's own OccupiedEntry (key(),
// get(), into_mut()) and VacantEntry (key(), insert(value)).
//
//     map.entry(key).or_insert(0) += 1;
//     map.entry(key).and_modify([](int& v) { v *= 2; }).or_insert(1);
//     auto e = map.entry(key);
//     if (e.is_occupied()) e.as_occupied().remove();
template <class K, class V, class Occupied, class Vacant> class Entry {
public:
    Entry(Occupied entry) : occupied_(entry), is_occupied_(true) {}
    Entry(Vacant&& entry) : vacant_(core::move(entry)), is_occupied_(false) {}
    Entry(Entry&& other) : is_occupied_(other.is_occupied_) {
        if (is_occupied_)
            new (&occupied_) Occupied(other.occupied_);
        else
            new (&vacant_) Vacant(core::move(other.vacant_));
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Entry& operator=(Entry&&) = delete;
    ~Entry() {
        if (!is_occupied_) vacant_.~Vacant();
    }

    bool is_occupied() const { return is_occupied_; }
    bool is_vacant() const { return !is_occupied_; }

    // The entry as either kind; panics when it is the other kind.
    Occupied& as_occupied(std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(!is_occupied_)) core::panicking::panic("the entry is vacant", caller);
        return occupied_;
    }
    Vacant& as_vacant(std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(is_occupied_)) core::panicking::panic("the entry is occupied", caller);
        return vacant_;
    }

    const K& key() const { return is_occupied_ ? occupied_.key() : vacant_.key(); }

    // The value, after inserting `value` if the key was vacant.
    V& or_insert(V value) {
        if (is_occupied_) return occupied_.into_mut();
        return vacant_.insert(core::move(value));
    }
    // The value, after inserting make() if the key was vacant.
    template <class F> V& or_insert_with(F&& make) {
        if (is_occupied_) return occupied_.into_mut();
        return vacant_.insert(core::forward<F>(make)());
    }
    // The value, after inserting make(key) if the key was vacant.
    template <class F> V& or_insert_with_key(F&& make) {
        if (is_occupied_) return occupied_.into_mut();
        V value = core::forward<F>(make)(static_cast<const K&>(vacant_.key()));
        return vacant_.insert(core::move(value));
    }
    V& or_default() requires __is_constructible(V) {
        if (is_occupied_) return occupied_.into_mut();
        return vacant_.insert(V());
    }
    // Runs f(value) if the key is present; the entry passes on for chaining.
    template <class F> Entry and_modify(F&& f) && {
        if (is_occupied_) core::forward<F>(f)(occupied_.get());
        return Entry(core::move(*this));
    }

private:
    union {
        Occupied occupied_;
        Vacant vacant_;
    };
    bool is_occupied_;
};

}  // namespace alloc::collections::entry
