/*
 * Runs the slice sorts against a reference sort over many input patterns and lengths, then checks
 * what a sorted result alone can't show: stability, comparison counts, scratch allocations, and
 * which elements survive a comparison that contradicts itself or panics. The shim recorder counts
 * this whole program's allocations in one shared record, so it has to be reset just before the
 * call being measured. The Tracked counters are shared as well, and are checked at the end of a
 * test, once its containers are gone.
 */
#include "alloc/slice.hpp"

#include <stdio.h>

#include "tests/alloc/shim_recorder.hpp"
#include "tests/core/slice/sort_support.hpp"
#include "tests/harness/harness.hpp"

using core::Slice;
using core::Str;
using core::u32;
using core::u64;
using core::usize;
using shim_recorder::record;
using sort_support::CheckedLess;
using sort_support::Guarded;
using sort_support::make_input;
using sort_support::Pattern;
using sort_support::PATTERNS;
using sort_support::RandomLess;
using sort_support::reference_sorted;
using sort_support::Rng;
using sort_support::same_multiset;
using sort_support::Tracked;
using sort_support::value_of;
using sort_support::Vec;

namespace {

// Generic in the slice and the predicate, so one object serves both the u64 and the Tracked runs
// of the panic test. The predicate is passed on by reference, not copied here.
auto stable_sort = [](auto slice, auto& is_less) { alloc::slice::sort_by(slice, is_less); };

// Sorts a guarded copy of the input and leaves the input itself as it was, so the reference can be
// computed from it afterwards.
template <class T> void check_sorts(Pattern pattern, usize n, u64 seed) {
    Vec<u64> input = make_input(pattern, n, seed);
    Guarded<T> g(input.as_slice());
    CheckedLess<T> is_less{&g};
    alloc::slice::sort_by(g.slice(), is_less);
    Vec<u64> out = g.values();
    // Correct values aren't enough: a sort that wrote outside its slice, or handed the predicate a
    // stray reference, must fail as well.
    bool ok = out == reference_sorted(input.as_slice()).as_slice() && g.guards_intact() && !is_less.strayed;
    if (!ok) ::printf("  failed: %s, n = %zu\n", sort_support::pattern_name(pattern), n);
    CHECK(ok);
}

// Stability inputs: each value is key << 32 | position, and the sorts
// compare keys only, so a stable result is ascending in the whole value.
enum class KeyShape { FewKeys, DescendingGroups, ShortRuns, Random };
// The position in the low half makes every value distinct, which holds while n and the keys fit in
// 32 bits. Key 3 at position 7 becomes 0x300000007.
Vec<u64> keyed_input(KeyShape shape, usize n, u64 seed) {
    Rng rng{seed};
    Vec<u64> v = Vec<u64>::with_capacity(n);
    for (usize i = 0; i < n; ++i) {
        u64 key = 0;
        switch (shape) {
            case KeyShape::FewKeys: key = rng.next() % 5; break;
            // Non-increasing keys: descending runs broken at every equal pair.
            case KeyShape::DescendingGroups: key = (n - i) / 3; break;
            // Ascending runs of 1 to 8 elements with keys from a small range.
            case KeyShape::ShortRuns:
                // About one element in eight draws a new key from 0 to 49; the others take the
                // previous key plus one, read back from the upper half of v[i - 1]. The test for i
                // == 0 keeps that index from wrapping.
                key = rng.next() % 8 == 0 ? rng.next() % 50 : (i == 0 ? 0 : (v[i - 1] >> 32) + 1);
                break;
            // The + 1 keeps the modulus above zero for n below 4. With n = 100 there are 26
            // possible keys, so a key comes up about four times.
            case KeyShape::Random: key = rng.next() % (n / 4 + 1); break;
        }
        v.push(key << 32 | i);
    }
    return v;
}

// If two equal keys changed places, say positions 4 and 9 under key 2, the larger whole value
// would come first and the comparison with the reference would fail.
template <class T> void check_stable(KeyShape shape, usize n) {
    Vec<u64> input = keyed_input(shape, n, n);
    Guarded<T> g(input.as_slice());
    alloc::slice::sort_by(g.slice(), [](const T& a, const T& b) { return value_of(a) >> 32 < value_of(b) >> 32; });
    Vec<u64> out = g.values();
    CHECK(out == reference_sorted(input.as_slice()).as_slice());
}

}  // namespace

TEST_CASE(sorts_every_pattern_at_every_short_length) {
    for (Pattern p : PATTERNS)
        for (usize n = 0; n <= 100; ++n) check_sorts<u64>(p, n, n);
    for (Pattern p : PATTERNS)
        for (usize n = 0; n <= 100; n += 3) check_sorts<Tracked>(p, n, n);
    // Each check_sorts call has destroyed its elements by now. A lost element would leave the
    // count above zero, one destroyed twice below it.
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(sorts_long_slices) {
    for (Pattern p : PATTERNS) {
        for (usize n : {usize{255}, usize{1000}, usize{4099}, usize{100000}}) check_sorts<u64>(p, n, n + 1);
        check_sorts<Tracked>(p, 5000, 3);
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(equal_elements_keep_their_order) {
    // 21 is the shortest length that is past the insertion sort.
    for (usize n : {usize{21}, usize{100}, usize{10000}}) {
        for (KeyShape shape : {KeyShape::FewKeys, KeyShape::DescendingGroups, KeyShape::ShortRuns, KeyShape::Random}) {
            check_stable<u64>(shape, n);
            check_stable<Tracked>(shape, n);
        }
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(sorted_and_reversed_input_cost_n_minus_one_comparisons) {
    // Insertion sort up to 20 elements: n - 1 for sorted input only.
    for (usize n : {usize{2}, usize{20}, usize{21}, usize{100}, usize{10000}, usize{100000}}) {
        for (Pattern p : {Pattern::Sorted, Pattern::Reversed}) {
            // Insertion sort needs more than n - 1 comparisons on 20 reversed elements. A reversed
            // pair still takes just one, so n = 2 stays in.
            if (p == Pattern::Reversed && n == 20) continue;
            Vec<u64> v = make_input(p, n, 1);
            usize calls = 0;
            alloc::slice::sort_by(v, [&](u64 a, u64 b) {
                ++calls;
                return a < b;
            });
            CHECK_EQ(calls, n - 1);
            CHECK(v == reference_sorted(v.as_slice()).as_slice());
        }
    }
}

TEST_CASE(one_scratch_buffer_of_half_the_length) {
    Vec<u64> v = make_input(Pattern::Random, 20, 1);
    // Building the input allocates too, so the reset comes after it.
    shim_recorder::reset();
    alloc::slice::sort(v);
    CHECK_EQ(record.calls(), usize{0});

    for (usize n : {usize{21}, usize{10001}}) {
        for (Pattern p : {Pattern::Random, Pattern::Sorted}) {
            v = make_input(p, n, 1);
            shim_recorder::reset();
            alloc::slice::sort(v);
            CHECK_EQ(record.allocs, usize{1});
            CHECK_EQ(record.deallocs, usize{1});
            // A total of two also rules out zeroed allocations and reallocations.
            CHECK_EQ(record.calls(), usize{2});
            // The half is rounded down: 10001 elements give 5000 slots, or 40000 bytes.
            CHECK_EQ(record.last_alloc.size, n / 2 * sizeof(u64));
        }
    }

    // The buffer has the elements' alignment.
    struct alignas(64) Wide {
        u64 key;
    };
    Vec<Wide> wide;
    // 7 and 50 share no factor, so each key from 0 to 49 appears once and must end up at its own
    // index.
    for (usize i = 0; i < 50; ++i) wide.push(Wide{(i * 7) % 50});
    shim_recorder::reset();
    alloc::slice::sort_by_key(wide, [](const Wide& w) { return w.key; });
    CHECK_EQ(record.last_alloc.align, usize{64});
    CHECK_EQ(record.last_alloc.size, 25 * sizeof(Wide));
    for (usize i = 0; i < 50; ++i) CHECK_EQ(wide[i].key, u64{i});
}

TEST_CASE(entry_points) {
    Vec<u64> input = make_input(Pattern::Random, 3000, 9);
    Vec<u64> expected = reference_sorted(input.as_slice());

    // The library's instantiation for u64, on a Vec and on a slice.
    Vec<u64> v = input.clone();
    alloc::slice::sort(v);
    CHECK(v == expected);
    v = input.clone();
    alloc::slice::sort(v.as_mut_slice());
    CHECK(v == expected);
    v = input.clone();
    alloc::slice::sort_unstable(v);
    CHECK(v == expected);

    Vec<u64> down = input.clone();
    alloc::slice::sort_by(down, [](u64 a, u64 b) { return b < a; });
    for (usize i = 0; i < 3000; ++i) CHECK_EQ(down[i], expected[2999 - i]);
    v = input.clone();
    // Complementing an unsigned value reverses its order, so ascending keys give descending
    // values. Equal u64 values can't be told apart, which lets the unstable sorts be held to the
    // same result.
    alloc::slice::sort_by_key(v, [](u64 x) { return ~x; });
    CHECK(v == down);
    v = input.clone();
    alloc::slice::sort_unstable_by(v, [](u64 a, u64 b) { return b < a; });
    CHECK(v == down);
    v = input.clone();
    alloc::slice::sort_unstable_by_key(v, [](u64 x) { return ~x; });
    CHECK(v == down);

    // Text, by its bytes; the equal words stay in input order.
    // Two equal words at different addresses.
    static const char figs[] = "figfig";
    // 22 words, enough to get past the insertion sort.
    Str words[] = {"pear", Str(figs, 3), "apple", Str(figs + 3, 3),
                   "",     "pear",       "figs",  "apple",
                   "b",    "a",          "ab",    "z",
                   "y",    "x",          "w",     "v",
                   "u",    "t",          "s",     "r",
                   "q",    "p"};
    alloc::slice::sort(Slice<Str>(words));
    Str expected_words[] = {"",     "a", "ab", "apple", "apple", "b", "fig", "fig", "figs", "p", "pear",
                            "pear", "q", "r",  "s",     "t",     "u", "v",   "w",   "x",    "y", "z"};
    for (usize i = 0; i < 22; ++i) CHECK_EQ(words[i], expected_words[i]);
    // Both words read "fig", so only their addresses show which came first.
    CHECK(words[6].data() == figs && words[7].data() == figs + 3);
}

TEST_CASE(inconsistent_comparisons_leave_a_permutation) {
    // Contradictory answers leave no order to expect, only the same elements.
    sort_support::check_inconsistent_comparisons(
        [](auto slice, auto& is_less) { alloc::slice::sort_by(slice, is_less); });
}

TEST_CASE(a_panicking_comparison_leaves_every_element_once) {
    // 2 and 20 stay within the insertion sort; the longer lengths use the scratch buffer, where
    // elements may be when the panic strikes.
    for (usize n : {usize{2}, usize{20}, usize{21}, usize{40}, usize{100}, usize{257}}) {
        for (Pattern p : {Pattern::Random, Pattern::Reversed, Pattern::Runs, Pattern::FewUnique}) {
            Vec<u64> input = make_input(p, n, n);
            sort_support::check_panic_at_every_comparison<u64>(input.as_slice(), stable_sort);
            sort_support::check_panic_at_every_comparison<Tracked>(input.as_slice(), stable_sort);
        }
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}
