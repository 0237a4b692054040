// Hashing of the heap layer's types (core/hash/hash.hpp has the interface):
// each hashes like its borrowed view, so a map keyed by String is searched
// by a Str, and one keyed by Vec<T> by a Slice<const T>.
//
//   String, BoxStr   as its Str
//   Vec<T>, Box<T[]> as its Slice<const T>
//   Box<T>           as the T it owns
#pragma once

#include "alloc/boxed.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/hash/hash.hpp"

template <> struct core::hash::Hash<::alloc::string::String> {
    template <class H> static void hash(const ::alloc::string::String& s, H& state) {
        Hash<Str>::hash(s.as_str(), state);
    }
};
template <> struct core::hash::Hash<::alloc::boxed::BoxStr> {
    template <class H> static void hash(const ::alloc::boxed::BoxStr& s, H& state) {
        Hash<Str>::hash(s.as_str(), state);
    }
};
template <class T> struct core::hash::Hash<::alloc::vec::Vec<T>> {
    template <class H> static void hash(const ::alloc::vec::Vec<T>& v, H& state) {
        Hash<Slice<const T>>::hash(v.as_slice(), state);
    }
};
template <class T> struct core::hash::Hash<::alloc::boxed::Box<T[]>> {
    template <class H> static void hash(const ::alloc::boxed::Box<T[]>& b, H& state) {
        Hash<Slice<const T>>::hash(b.as_slice(), state);
    }
};
template <class T> struct core::hash::Hash<::alloc::boxed::Box<T>> {
    template <class H> static void hash(const ::alloc::boxed::Box<T>& b, H& state) {
        Hash<remove_cvref_t<T>>::hash(*b, state);
    }
};
