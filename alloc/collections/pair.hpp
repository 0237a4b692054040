// The pairs that the maps hand out: a key and its value in the map, by
// reference, and a key and value taken out of it.
#pragma once

namespace alloc::collections::pair {

// A pair in the map, by reference: `key` and `value`.
template <class K, class V> struct KeyValue {
    K& key;
    V& value;
};

// A pair taken out of the map.
template <class K, class V> struct Pair {
    K key;
    V value;
};

}  // namespace alloc::collections::pair
