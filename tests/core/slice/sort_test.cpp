#include "core/slice/sort.hpp"

#include <stdio.h>

#include "tests/alloc/shim_recorder.hpp"
#include "tests/core/slice/sort_support.hpp"
#include "tests/harness/harness.hpp"

using core::Slice;
using core::Str;
using core::u32;
using core::u64;
using core::usize;
using sort_support::CheckedLess;
using sort_support::Guarded;
using sort_support::make_input;
using sort_support::Pattern;
using sort_support::PATTERNS;
using sort_support::RandomLess;
using sort_support::reference_sorted;
using sort_support::same_multiset;
using sort_support::Tracked;
using sort_support::Vec;

namespace {

// Sorts `input` as elements of type T with `sort(slice, is_less)` and checks
// the result against the C library's, that only the slice was read and
// written, and (for Tracked) that no element leaked or broke.
template <class T, class Sort> void check_sorts(Pattern pattern, usize n, u64 seed, Sort sort) {
    Vec<u64> input = make_input(pattern, n, seed);
    Guarded<T> g(input.as_slice());
    CheckedLess<T> is_less{&g};
    sort(g.slice(), is_less);
    Vec<u64> out = g.values();
    bool ok = out == reference_sorted(input.as_slice()).as_slice() && g.guards_intact() && !is_less.strayed;
    if (!ok) ::printf("  failed: %s, n = %zu\n", sort_support::pattern_name(pattern), n);
    CHECK(ok);
}

auto quicksort = [](auto slice, auto& is_less) { core::slice::sort_unstable_by(slice, is_less); };
auto heapsort = [](auto slice, auto& is_less) { core::slice::sort::heapsort(slice, is_less); };

usize log2_floor(usize n) { return 63 - static_cast<usize>(__builtin_clzl(n)); }

}  // namespace

TEST_CASE(sorts_every_pattern_at_every_short_length) {
    for (Pattern p : PATTERNS)
        for (usize n = 0; n <= 100; ++n) check_sorts<u64>(p, n, n, quicksort);
    for (Pattern p : PATTERNS)
        for (usize n = 0; n <= 100; n += 3) check_sorts<Tracked>(p, n, n, quicksort);
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(sorts_long_slices) {
    for (Pattern p : PATTERNS) {
        for (usize n : {usize{255}, usize{256}, usize{257}, usize{1000}, usize{4099}, usize{100000}})
            check_sorts<u64>(p, n, n + 1, quicksort);
        check_sorts<Tracked>(p, 5000, 3, quicksort);
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(default_order_and_library_instantiations) {
    // u64 through the library's instantiation.
    Vec<u64> input = make_input(Pattern::Random, 3000, 9);
    Vec<u64> v = input.clone();
    core::slice::sort_unstable(v.as_mut_slice());
    CHECK(v == reference_sorted(input.as_slice()).as_slice());

    // Text by its bytes: a prefix first, bytes unsigned.
    Str words[] = {"b", "ab", "", "a", "\xc3\xa9", "z", "abc", "a", "B", "ab"};
    Str expected[] = {"", "B", "a", "a", "ab", "ab", "abc", "b", "z", "\xc3\xa9"};
    core::slice::sort_unstable(Slice<Str>(words));
    for (usize i = 0; i < 10; ++i) CHECK_EQ(words[i], expected[i]);

    // Across the eight-byte steps of the comparison.
    struct Case {
        Str a, b;
        bool less;
    };
    const Case cases[] = {
        {"abcdefgh", "abcdefgh", false},
        {"abcdefgh", "abcdefghi", true},
        {"abcdefghi", "abcdefgh", false},
        {"abcdefgh\xff", "abcdefghz", false},
        {"abcdefgz", "abcdefhz", true},
        {"abcdefghijklmnop1", "abcdefghijklmnop2", true},
        {"\x01"
         "bcdefgh",
         "\xff"
         "bcdefgh",
         true},
        {"abcdefg\x80zzzzzzz", "abcdefg\x7fzzzzzzz", false},
    };
    for (const Case& c : cases) CHECK_EQ(core::slice::sort::Less{}(c.a, c.b), c.less);

    // Other element types instantiate the template in place.
    int small[] = {3, -1, 2, -7, 0};
    core::slice::sort_unstable(Slice<int>(small));
    int small_sorted[] = {-7, -1, 0, 2, 3};
    CHECK(Slice<const int>(small) == Slice<const int>(small_sorted));
}

TEST_CASE(by_and_by_key) {
    Vec<u64> input = make_input(Pattern::Random, 500, 4);
    Vec<u64> expected = reference_sorted(input.as_slice());

    Vec<u64> down = input.clone();
    core::slice::sort_unstable_by(down.as_mut_slice(), [](u64 a, u64 b) { return b < a; });
    for (usize i = 0; i < 500; ++i) CHECK_EQ(down[i], expected[499 - i]);

    // By a key: the complement orders descending too.
    Vec<u64> keyed = input.clone();
    core::slice::sort_unstable_by_key(keyed.as_mut_slice(), [](u64 x) { return ~x; });
    CHECK(keyed == down);
}

TEST_CASE(heapsort_sorts) {
    for (Pattern p : PATTERNS) {
        for (usize n = 0; n <= 40; ++n) check_sorts<u64>(p, n, n, heapsort);
        check_sorts<u64>(p, 4097, 1, heapsort);
        check_sorts<Tracked>(p, 300, 2, heapsort);
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(comparison_counts_of_the_special_paths) {
    auto count = [](Pattern p, usize n) {
        Vec<u64> v = make_input(p, n, 5);
        usize calls = 0;
        core::slice::sort_unstable_by(v.as_mut_slice(), [&](u64 a, u64 b) {
            ++calls;
            return a < b;
        });
        return calls;
    };
    // Up to 20 elements: insertion sort, which compares every pair of a
    // reversed slice once.
    CHECK_EQ(count(Pattern::Sorted, 20), usize{19});
    CHECK_EQ(count(Pattern::Reversed, 20), usize{190});
    CHECK(count(Pattern::Reversed, 21) < 210);
    // Sorted input is recognized by the pivot choice and confirmed by the
    // partial insertion sort; descending input is reversed first.
    for (usize n : {usize{50}, usize{1000}, usize{100000}}) {
        CHECK(count(Pattern::Sorted, n) <= n + 20);
        CHECK(count(Pattern::Reversed, n) <= n + 20);
        CHECK(count(Pattern::AllEqual, n) <= n + 20);
    }
    // Runs of equal elements are split off once each (the equal-partition
    // step), so few distinct values cost O(n) comparisons per value.
    usize few = count(Pattern::FewUnique, 100000);
    CHECK(few < 100000 * 12);
}

// An adversary in the manner of McIlroy's: elements start as "gas", all
// equal and above every solid value, and a comparison of two gas elements
// solidifies the one that has taken part in more comparisons (the pivot,
// during a partition) to the next lowest value. Partitions then come out as
// unbalanced as they can be; a quicksort without pattern breaking and the
// heapsort fallback makes O(n²) comparisons here.
TEST_CASE(adversarial_input_stays_n_log_n) {
    for (usize n : {usize{1000}, usize{30000}}) {
        Vec<u32> val = Vec<u32>::with_capacity(n);
        Vec<u32> count = Vec<u32>::with_capacity(n);
        Vec<u32> items = Vec<u32>::with_capacity(n);
        const u32 gas = static_cast<u32>(n);
        for (usize i = 0; i < n; ++i) {
            val.push(gas);
            count.push(0);
            items.push(static_cast<u32>(i));
        }
        u32 solid = 0;
        usize calls = 0;
        u32* vals = val.as_mut_ptr();
        u32* counts = count.as_mut_ptr();
        core::slice::sort_unstable_by(items.as_mut_slice(), [&](u32 x, u32 y) {
            ++calls;
            ++counts[x];
            ++counts[y];
            if (vals[x] == gas && vals[y] == gas) vals[counts[x] >= counts[y] ? x : y] = solid++;
            return vals[x] < vals[y];
        });
        for (usize i = 1; i < n; ++i) CHECK(vals[items[i - 1]] <= vals[items[i]]);
        CHECK(calls < 4 * n * log2_floor(n));
    }
}

TEST_CASE(inconsistent_comparisons_leave_a_permutation) {
    sort_support::check_inconsistent_comparisons(
        [](auto slice, auto& is_less) { core::slice::sort_unstable_by(slice, is_less); },
        [](auto slice, auto& is_less) { core::slice::sort::heapsort(slice, is_less); });
}

TEST_CASE(a_panicking_comparison_leaves_every_element_once) {
    auto sort = [](auto slice, auto& is_less) { core::slice::sort_unstable_by(slice, is_less); };
    for (usize n : {usize{2}, usize{7}, usize{20}, usize{21}, usize{50}, usize{64}, usize{150}}) {
        for (Pattern p : {Pattern::Random, Pattern::Reversed, Pattern::FewUnique, Pattern::Sawtooth}) {
            Vec<u64> input = make_input(p, n, n);
            sort_support::check_panic_at_every_comparison<u64>(input.as_slice(), sort);
            sort_support::check_panic_at_every_comparison<Tracked>(input.as_slice(), sort);
        }
    }
    // The heapsort fallback on its own.
    Vec<u64> input = make_input(Pattern::Random, 60, 3);
    sort_support::check_panic_at_every_comparison<Tracked>(
        input.as_slice(), [](auto slice, auto& is_less) { core::slice::sort::heapsort(slice, is_less); });
    CHECK_EQ(Tracked::live, 0);
}

TEST_CASE(never_allocates) {
    Vec<u64> v = make_input(Pattern::Random, 100000, 8);
    Vec<Str> words = Vec<Str>::with_capacity(1000);
    for (usize i = 0; i < 1000; ++i) words.push(i % 2 ? Str("odd") : Str("even"));
    shim_recorder::reset();
    core::slice::sort_unstable(v.as_mut_slice());
    core::slice::sort_unstable(words.as_mut_slice());
    CHECK_EQ(shim_recorder::record.calls(), usize{0});
    CHECK(words[0] == Str("even") && words[999] == Str("odd"));
}
