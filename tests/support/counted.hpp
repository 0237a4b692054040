// An element type for tests of containers and algorithms that own their
// elements: it counts live objects (leaks, double destruction) and copies,
// and notices being read after destruction or relocated as bytes.
//
//     using Tracked = zt_support::Counted<u64>;          // or <int, false>: no copies
//     Tracked::live = 0;
//     { Vec<Tracked> v; v.push(Tracked(1)); ... }
//     CHECK_EQ(Tracked::live, 0);
//     CHECK(!Tracked::corrupted);
//
// `self` is the object's own address while it is alive, so an object that
// was copied as bytes, or a slot read after its destructor ran, fails
// `check` and sets `corrupted`; the destructor also overwrites the value.
// With Copyable false the type can only be moved, so code that would copy
// an element does not compile. Each instantiation keeps its own counters.
#pragma once

#include "core/base.hpp"

namespace zt_support {

template <class V, bool Copyable = true> struct Counted {
    static inline long live = 0;
    static inline long copies = 0;
    static inline bool corrupted = false;

    V value;
    const Counted* self;

    explicit Counted(V v) : value(v), self(this) { ++live; }
    Counted(Counted&& other) : value(other.value), self(this) {
        other.check();
        ++live;
    }
    Counted(const Counted& other) requires Copyable : value(other.value), self(this) {
        other.check();
        ++live;
        ++copies;
    }
    Counted(const Counted&) requires(!Copyable) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        check();
        self = nullptr;
        value = static_cast<V>(0xdeaddeaddeaddeadull);
        --live;
    }
    void check() const {
        if (self != this) corrupted = true;
    }
    friend bool operator<(const Counted& a, const Counted& b) {
        a.check();
        b.check();
        return a.value < b.value;
    }
    friend bool operator==(const Counted& a, const Counted& b) { return a.value == b.value; }
};

}  // namespace zt_support
