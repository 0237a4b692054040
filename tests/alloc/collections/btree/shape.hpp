// Renders the shape of a map's tree for the B-tree tests: a leaf as
// "[k k k]", an internal node as "(child k child k child)", so that
//     ([0 1 2 3 4] 5 [6 7 8 9 10 11])
// is a root holding 5 over two leaves. Keys must convert to long.
#pragma once

#include <stdio.h>

#include "alloc/collections/btree/map.hpp"
#include "core/base.hpp"

namespace btree_test {

struct ShapeText {
    char text[4096];
    core::usize len;

    void put(const char* s) {
        while (*s != 0 && len + 1 < sizeof(text)) text[len++] = *s++;
        text[len] = 0;
    }
};

// Keys as numbers: integers as they are, counted test elements by `value`.
template <class K> long key_number(const K& k) {
    if constexpr (requires { k.value; })
        return static_cast<long>(k.value);
    else
        return static_cast<long>(k);
}

template <class K, class V> void render(const alloc::collections::btree::map::NodeView<K, V>& node, ShapeText& out) {
    char buf[32];
    out.put(node.is_leaf() ? "[" : "(");
    for (core::usize i = 0; i <= node.len(); ++i) {
        if (!node.is_leaf()) {
            if (i > 0) out.put(" ");
            render(node.child(i), out);
        }
        if (i < node.len()) {
            ::snprintf(buf, sizeof buf, "%s%ld", node.is_leaf() && i == 0 ? "" : " ", key_number(node.key(i)));
            out.put(buf);
        }
    }
    out.put(node.is_leaf() ? "]" : ")");
}

// The shape of a map or set; "none" when it has no root.
template <class M> ShapeText shape(const M& m) {
    ShapeText out{};
    auto root = m.debug_root();
    if (root.is_none())
        out.put("none");
    else
        render(root.unwrap(), out);
    return out;
}

// Visits every node with its depth (the root at 0) and whether it lies on
// the leftmost or rightmost path.
template <class K, class V, class F> void visit(const alloc::collections::btree::map::NodeView<K, V>& node,
                                                core::usize depth, bool leftmost, bool rightmost, F& f) {
    f(node, depth, leftmost, rightmost);
    if (node.is_leaf()) return;
    for (core::usize i = 0; i <= node.len(); ++i)
        visit(node.child(i), depth + 1, leftmost && i == 0, rightmost && i == node.len(), f);
}

template <class M, class F> void visit_nodes(const M& m, F f) {
    auto root = m.debug_root();
    if (root.is_some()) visit(root.unwrap(), 0, true, true, f);
}

}  // namespace btree_test
