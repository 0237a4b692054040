// The node operations through the shapes they give the tree: the split
// table, splits at every insertion edge, the fill of sequential insertion,
// merge against steal with either sibling, and root collapse.
#include "alloc/collections/btree/node.hpp"

#include "alloc/collections/btree/map.hpp"
#include "alloc/collections/btree/set_val.hpp"
#include "tests/alloc/collections/btree/shape.hpp"
#include "tests/harness/harness.hpp"

using alloc::collections::btree::map::BTreeMap;
using alloc::collections::btree::map::NodeView;
using btree_test::shape;
using core::usize;
namespace node = alloc::collections::btree::node;

namespace {

using Map = BTreeMap<long, long>;

// A map holding `keys`, inserted in the given order.
Map of(std::initializer_list<long> keys) {
    Map m;
    for (long k : keys) m.insert(k, k * 10);
    m.verify();
    return m;
}

Map range(long first, long last) {
    Map m;
    for (long k = first; k <= last; ++k) m.insert(k, k * 10);
    m.verify();
    return m;
}

}  // namespace

TEST_CASE(splitpoint_follows_the_table) {
    struct Row {
        usize edge, middle;
        bool left;
        usize idx;
    };
    const Row rows[] = {
        {0, 4, true, 0},  {1, 4, true, 1},  {2, 4, true, 2},  {3, 4, true, 3},  {4, 4, true, 4},   {5, 5, true, 5},
        {6, 5, false, 0}, {7, 6, false, 0}, {8, 6, false, 1}, {9, 6, false, 2}, {10, 6, false, 3}, {11, 6, false, 4},
    };
    for (const Row& r : rows) {
        node::SplitPoint sp = node::splitpoint(r.edge);
        CHECK_EQ(sp.middle_kv_idx, r.middle);
        CHECK_EQ(sp.insert_left, r.left);
        CHECK_EQ(sp.insert_idx, r.idx);
        // Both halves, with the new pair, hold at least the minimum.
        usize left = sp.middle_kv_idx + (sp.insert_left ? 1 : 0);
        usize right = node::CAPACITY - sp.middle_kv_idx - 1 + (sp.insert_left ? 0 : 1);
        CHECK(left >= node::MIN_LEN_AFTER_SPLIT && right >= node::MIN_LEN_AFTER_SPLIT);
    }
}

TEST_CASE(node_layouts) {
    // parent, parent_idx, len (padded to 16), 11 keys, 11 values; 12 edges more.
    CHECK_EQ(sizeof(node::LeafNode<core::u64, core::u64>), usize{192});
    CHECK_EQ(sizeof(node::InternalNode<core::u64, core::u64>), usize{288});
    // The set's value takes no room.
    CHECK_EQ(sizeof(node::LeafNode<core::u64, alloc::collections::btree::set_val::SetValZST>), usize{104});
    CHECK_EQ(node::CAPACITY, usize{11});
    CHECK_EQ(node::MIN_LEN, usize{5});
}

TEST_CASE(eleven_keys_fit_one_leaf) {
    Map m = range(0, 10);
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "[0 1 2 3 4 5 6 7 8 9 10]");
    CHECK_EQ(m.height(), usize{0});
}

TEST_CASE(twelfth_key_splits_by_its_edge) {
    // Keys 10, 20, ... 110 fill a leaf; 10e + 5 is then inserted at edge e.
    const char* expected[] = {
        "([5 10 20 30 40] 50 [60 70 80 90 100 110])",    // e = 0: middle 4, left
        "([10 15 20 30 40] 50 [60 70 80 90 100 110])",   // e = 1
        "([10 20 25 30 40] 50 [60 70 80 90 100 110])",   // e = 2
        "([10 20 30 35 40] 50 [60 70 80 90 100 110])",   // e = 3
        "([10 20 30 40 45] 50 [60 70 80 90 100 110])",   // e = 4
        "([10 20 30 40 50 55] 60 [70 80 90 100 110])",   // e = 5: middle 5, left edge 5
        "([10 20 30 40 50] 60 [65 70 80 90 100 110])",   // e = 6: middle 5, right edge 0
        "([10 20 30 40 50 60] 70 [75 80 90 100 110])",   // e = 7: middle 6, right edge 0
        "([10 20 30 40 50 60] 70 [80 85 90 100 110])",   // e = 8
        "([10 20 30 40 50 60] 70 [80 90 95 100 110])",   // e = 9
        "([10 20 30 40 50 60] 70 [80 90 100 105 110])",  // e = 10
        "([10 20 30 40 50 60] 70 [80 90 100 110 115])",  // e = 11
    };
    for (long e = 0; e <= 11; ++e) {
        Map m = of({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110});
        m.insert(10 * e + 5, 0);
        m.verify();
        CHECK_EQ(core::Str::from_c_str(shape(m).text), expected[e]);
        CHECK_EQ(m.height(), usize{1});
    }
}

TEST_CASE(ascending_insertion_leaves_nodes_of_six) {
    // Every split is at the last edge (middle 6): each node left behind
    // keeps 6 pairs, at every level; only the rightmost path is partial.
    Map m = range(0, 2999);
    CHECK(m.height() >= 3);
    usize checked = 0;
    btree_test::visit_nodes(m, [&](const NodeView<long, long>& n, usize depth, bool, bool rightmost) {
        if (depth > 0 && !rightmost) {
            CHECK_EQ(n.len(), usize{6});
            ++checked;
        }
    });
    CHECK(checked > 400);
}

TEST_CASE(descending_insertion_leaves_nodes_of_six) {
    // Every split is at edge 0 (middle 4, the new pair on the left): the
    // right halves keep 6 pairs; only the leftmost path is partial.
    Map m;
    for (long k = 2999; k >= 0; --k) m.insert(k, k);
    m.verify();
    usize checked = 0;
    btree_test::visit_nodes(m, [&](const NodeView<long, long>& n, usize depth, bool leftmost, bool) {
        if (depth > 0 && !leftmost) {
            CHECK_EQ(n.len(), usize{6});
            ++checked;
        }
    });
    CHECK(checked > 400);
}

TEST_CASE(underfull_leaf_merges_with_left_sibling_and_root_collapses) {
    Map m = range(0, 11);
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "([0 1 2 3 4 5] 6 [7 8 9 10 11])");
    // The right leaf drops to 4: 6 + 1 + 4 = 11 fits, so it merges, and the
    // root, left without pairs, gives way to the merged leaf.
    CHECK_EQ(m.remove(11L).unwrap(), 110L);
    m.verify();
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "[0 1 2 3 4 5 6 7 8 9 10]");
    CHECK_EQ(m.height(), usize{0});
}

TEST_CASE(underfull_leaf_steals_from_a_left_sibling_of_seven) {
    Map m = of({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22});
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "([0 2 4 6 8 10] 12 [14 16 18 20 22])");
    m.insert(1, 0);
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "([0 1 2 4 6 8 10] 12 [14 16 18 20 22])");
    // 7 + 1 + 4 = 12 does not fit: the separator moves down into the right
    // leaf and the left sibling's last pair up into the parent.
    m.remove(22L);
    m.verify();
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "([0 1 2 4 6 8] 10 [12 14 16 18 20])");
}

TEST_CASE(first_child_uses_its_right_sibling) {
    // Descending insertion: the first split leaves 5 on the left.
    Map merged;
    for (long k = 11; k >= 0; --k) merged.insert(k, k);
    CHECK_EQ(core::Str::from_c_str(shape(merged).text), "([0 1 2 3 4] 5 [6 7 8 9 10 11])");
    merged.remove(0L);  // 4 + 1 + 6 = 11: merge with the right sibling
    merged.verify();
    CHECK_EQ(core::Str::from_c_str(shape(merged).text), "[1 2 3 4 5 6 7 8 9 10 11]");

    Map stolen;
    for (long k = 11; k >= 0; --k) stolen.insert(k * 2, k);
    stolen.insert(13, 0);
    CHECK_EQ(core::Str::from_c_str(shape(stolen).text), "([0 2 4 6 8] 10 [12 13 14 16 18 20 22])");
    stolen.remove(0L);  // 4 + 1 + 7 = 12: steal from the right sibling
    stolen.verify();
    CHECK_EQ(core::Str::from_c_str(shape(stolen).text), "([2 4 6 8 10] 12 [13 14 16 18 20 22])");
}

TEST_CASE(internal_pair_is_replaced_by_its_predecessor) {
    Map m = range(0, 11);
    CHECK_EQ(m.remove(6L).unwrap(), 60L);
    m.verify();
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "([0 1 2 3 4] 5 [7 8 9 10 11])");

    // Now the predecessor's leaf underflows and merges with its right
    // sibling, which pulls the pair being removed down into the merged leaf;
    // it is still the one replaced, and the root collapses.
    CHECK_EQ(m.remove(5L).unwrap(), 50L);
    m.verify();
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "[0 1 2 3 4 7 8 9 10 11]");
}

TEST_CASE(merges_propagate_up_and_collapse_a_deep_root) {
    Map m = range(0, 1999);
    usize height = m.height();
    CHECK(height >= 3);
    // Removing from the front shrinks the tree level by level down to one
    // leaf, through merges and steals at every height.
    usize last_height = height;
    for (long k = 0; k < 1990; ++k) {
        m.remove(k);
        if (k % 7 == 0) m.verify();
        CHECK(m.height() <= last_height);
        last_height = m.height();
    }
    m.verify();
    CHECK_EQ(m.height(), usize{0});
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "[1990 1991 1992 1993 1994 1995 1996 1997 1998 1999]");
}

TEST_CASE(removing_the_last_pair_keeps_an_empty_root_leaf) {
    Map m = of({1});
    m.remove(1L);
    m.verify();
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "[]");
    CHECK(m.is_empty());
    m.clear();
    CHECK_EQ(core::Str::from_c_str(shape(m).text), "none");
}
