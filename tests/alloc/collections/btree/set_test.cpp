// BTreeSet: the map with a value that takes no room, against a model of
// flags, and its own operations and Debug form.
#include "alloc/collections/btree/set.hpp"

#include "alloc/fmt.hpp"
#include "tests/alloc/collections/btree/btree_test_support.hpp"
#include "tests/harness/harness.hpp"

using alloc::collections::btree::Bound;
using alloc::collections::btree::set::BTreeSet;
using alloc::string::String;
using btree_test::Rng;
using core::u64;
using core::usize;

namespace {

constexpr usize N = 3000;
bool present[N];

// Walks the set and the flags together: `next` moves on to the following flagged key, which must
// equal the element the iterator yields. A missing, surplus or misplaced element breaks that
// match. The scan after the loop catches flagged keys above the last element, since `next` then
// stops short of N.
void check_same(const BTreeSet<u64>& s) {
    s.verify();
    usize count = 0;
    u64 next = 0;
    bool ok = true;
    for (const u64& x : s) {
        while (next < N && !present[next]) ++next;
        ok = ok && x == next;
        ++next;
        ++count;
    }
    while (next < N && !present[next]) ++next;
    CHECK(ok && next == N);
    CHECK_EQ(count, s.len());
}

}  // namespace

TEST_CASE(random_workload_matches_a_model) {
    BTreeSet<u64> s;
    Rng rng{3};
    for (usize step = 0; step < 6000; ++step) {
        u64 x = rng.next() % N;
        // Two draws in three insert, so the set fills up on balance while removals still meet both
        // held and missing keys. The flag is read before it is changed, because both calls report
        // whether they altered the set.
        if (rng.next() % 3 != 0) {
            CHECK_EQ(s.insert(x), !present[x]);
            present[x] = true;
        } else {
            CHECK_EQ(s.remove(x), present[x]);
            present[x] = false;
        }
        CHECK_EQ(s.contains(x), present[x]);
        // The walk covers the whole set and all N flags, so it runs at every eighth step only.
        if (step % 8 == 0) check_same(s);
    }
    check_same(s);
}

TEST_CASE(set_operations) {
    BTreeSet<int> s;
    CHECK(s.first().is_none() && s.pop_last().is_none());
    for (int x = 0; x < 100; ++x) s.insert(x * 2);
    CHECK_EQ(s.len(), usize{100});
    CHECK_EQ(s.first().unwrap(), 0);
    CHECK_EQ(s.last().unwrap(), 198);
    CHECK_EQ(s.get(10).unwrap(), 10);
    CHECK(s.get(11).is_none());
    CHECK_EQ(s.take(10).unwrap(), 10);
    CHECK(s.take(10).is_none());
    CHECK_EQ(s.pop_first().unwrap(), 0);
    CHECK_EQ(s.pop_last().unwrap(), 198);

    int sum = 0;
    for (const int& x : s.range(Bound<int>::Included(20), Bound<int>::Excluded(30))) sum += x;
    CHECK_EQ(sum, 20 + 22 + 24 + 26 + 28);
    // 192, 194 and 196 are left, as 198 was popped above. One comes from the back and two from the
    // front, so the last call must notice that the two ends have met.
    auto r = s.range(Bound<int>::Excluded(190), Bound<int>::Unbounded());
    CHECK_EQ(r.next_back().unwrap(), 196);
    CHECK_EQ(r.next().unwrap(), 192);
    CHECK_EQ(r.next().unwrap(), 194);
    CHECK(r.next().is_none());

    BTreeSet<int> copy = s.clone();
    CHECK(copy == s);
    copy.retain([](const int& x) { return x % 4 == 0; });
    copy.verify();
    // 0 was popped before the clone, so 196 / 4 = 49 multiples stay.
    CHECK_EQ(copy.len(), usize{49});  // 4, 8, ... 196
    CHECK(!(copy == s));

    auto it = core::move(copy).into_iter();
    CHECK_EQ(it.next().unwrap(), 4);
    CHECK_EQ(it.next_back().unwrap(), 196);
    CHECK_EQ(it.len(), usize{47});

    s.clear();
    CHECK(s.is_empty());
    s.verify();
}

TEST_CASE(set_debug_form) {
    BTreeSet<int> s;
    CHECK_EQ(::alloc::fmt::format<"{:?}">(s).as_str(), "{}");
    s.insert(3);
    s.insert(1);
    s.insert(2);
    CHECK_EQ(::alloc::fmt::format<"{:?}">(s).as_str(), "{1, 2, 3}");
    CHECK_EQ(::alloc::fmt::format<"{:?}">(alloc::collections::btree::set_val::SetValZST{}).as_str(), "SetValZST");
}
