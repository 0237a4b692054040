// Fixtures shared by the tests of both sorts: input patterns, a reference
// result from the C library's qsort, an element type that notices being
// leaked, doubled, read after destruction or copied as bytes, comparators
// that count, panic or answer at random, and a check that the sort reads no
// memory next to the slice.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/slice/slice.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/counted.hpp"
#include "tests/support/rng.hpp"
#include "tests/unwind_glue/test_exception.hpp"
#include "unwind_glue/cxa_catch.hpp"

namespace sort_support {

using alloc::vec::Vec;
using core::u64;
using core::usize;

using Rng = zt_support::Rng;

enum class Pattern { Random, Sorted, Reversed, FewUnique, Sawtooth, AllEqual, OrganPipe, Runs };
inline constexpr Pattern PATTERNS[] = {Pattern::Random,   Pattern::Sorted,   Pattern::Reversed,  Pattern::FewUnique,
                                       Pattern::Sawtooth, Pattern::AllEqual, Pattern::OrganPipe, Pattern::Runs};
inline const char* pattern_name(Pattern p) {
    switch (p) {
        case Pattern::Random: return "random";
        case Pattern::Sorted: return "sorted";
        case Pattern::Reversed: return "reversed";
        case Pattern::FewUnique: return "few unique";
        case Pattern::Sawtooth: return "sawtooth";
        case Pattern::AllEqual: return "all equal";
        case Pattern::OrganPipe: return "organ pipe";
        case Pattern::Runs: return "runs";
    }
    return "?";
}

inline Vec<u64> make_input(Pattern pattern, usize n, u64 seed) {
    Rng rng{seed};
    Vec<u64> v = Vec<u64>::with_capacity(n);
    for (usize i = 0; i < n; ++i) {
        u64 x = 0;
        switch (pattern) {
            case Pattern::Random: x = rng.next(); break;
            case Pattern::Sorted: x = i; break;
            case Pattern::Reversed: x = n - i; break;
            case Pattern::FewUnique: x = rng.next() % 4; break;
            case Pattern::Sawtooth: x = i % (n / 7 + 3); break;
            case Pattern::AllEqual: x = 7; break;
            case Pattern::OrganPipe: x = i < n / 2 ? i : n - i; break;
            // Ascending runs of random lengths up to 16.
            case Pattern::Runs: x = (rng.next() % 16 == 0) ? rng.next() % 1000 : (i == 0 ? 0 : v[i - 1] + 1); break;
        }
        v.push(x);
    }
    return v;
}

inline int compare_u64(const void* a, const void* b) {
    u64 x = *static_cast<const u64*>(a), y = *static_cast<const u64*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The values sorted by the C library.
inline Vec<u64> reference_sorted(core::Slice<const u64> values) {
    Vec<u64> out = Vec<u64>::from(values);
    ::qsort(out.as_mut_ptr(), out.len(), sizeof(u64), compare_u64);
    return out;
}

inline bool same_multiset(core::Slice<const u64> a, core::Slice<const u64> b) {
    return reference_sorted(a) == reference_sorted(b).as_slice();
}

// An element with a destructor and a move constructor but no copy
// constructor, so a sort that copies elements does not compile. The live
// count shows leaks and double destruction; `self` is the object's own
// address while it is alive, so reading a destroyed slot or an object that
// was copied as bytes shows as `corrupted`.
using Tracked = zt_support::Counted<u64, false>;

inline u64 value_of(u64 x) { return x; }
inline u64 value_of(const Tracked& t) {
    t.check();
    return t.value;
}

// Elements of type T holding `values`, with GUARD sentinels on both sides
// of the slice that the sorts get; `inside` tells a comparator whether an
// address lies in the guard zones (wrong) or not (the slice itself, or a
// temporary of the sort).
template <class T> struct Guarded {
    static constexpr usize GUARD = 16;
    static constexpr u64 SENTINEL = 0x5e5e5e5e5e5e5e5eull;
    Vec<T> storage;
    usize n;

    explicit Guarded(core::Slice<const u64> values) : n(values.len()) {
        storage = Vec<T>::with_capacity(n + 2 * GUARD);
        for (usize i = 0; i < GUARD; ++i) storage.push(T(SENTINEL));
        for (u64 x : values) storage.push(T(x));
        for (usize i = 0; i < GUARD; ++i) storage.push(T(SENTINEL));
    }
    core::Slice<T> slice() { return core::Slice<T>(storage.as_mut_ptr() + GUARD, n); }
    bool in_guard_zone(const T* p) const {
        const T* base = storage.as_ptr();
        return (p >= base && p < base + GUARD) || (p >= base + GUARD + n && p < base + 2 * GUARD + n);
    }
    bool guards_intact() const {
        for (usize i = 0; i < GUARD; ++i) {
            if (value_of(storage.as_ptr()[i]) != SENTINEL) return false;
            if (value_of(storage.as_ptr()[GUARD + n + i]) != SENTINEL) return false;
        }
        return true;
    }
    Vec<u64> values() {
        Vec<u64> out = Vec<u64>::with_capacity(n);
        for (const T& t : slice()) out.push(value_of(t));
        return out;
    }
};

// Compares by value and notes arguments read from the guard zones.
template <class T> struct CheckedLess {
    Guarded<T>* guarded;
    usize calls = 0;
    bool strayed = false;
    bool operator()(const T& a, const T& b) {
        ++calls;
        if (guarded->in_guard_zone(&a) || guarded->in_guard_zone(&b)) strayed = true;
        return value_of(a) < value_of(b);
    }
};

// An inconsistent test: random answers.
template <class T> struct RandomLess {
    Guarded<T>* guarded;
    Rng rng;
    bool strayed = false;
    bool operator()(const T& a, const T& b) {
        if (guarded->in_guard_zone(&a) || guarded->in_guard_zone(&b)) strayed = true;
        (void)value_of(a);
        (void)value_of(b);
        return rng.next() & 1;
    }
};

// Runs each of `sorts` (callables taking (core::Slice<T>, RandomLess<T>&))
// with comparisons that answer at random, over random inputs with
// duplicates of many lengths, for u64 and Tracked elements; checks that no
// sort read outside the slice and each left a permutation of its input, and
// that no Tracked leaked or broke.
template <class... Sorts> void check_inconsistent_comparisons(Sorts... sorts) {
    auto run = [&](auto tag, usize n, u64 seed) {
        using T = decltype(tag);
        Vec<u64> input = make_input(Pattern::Random, n, seed);
        for (usize i = 0; i < n; i += 3) input[i] = input[i] % 5;  // some duplicates too
        u64 next_seed = seed;
        auto check = [&](auto sort) {
            Guarded<T> g(input.as_slice());
            RandomLess<T> is_less{&g, Rng{next_seed++}};
            sort(g.slice(), is_less);
            CHECK(!is_less.strayed);
            CHECK(g.guards_intact());
            Vec<u64> out = g.values();
            CHECK(same_multiset(out.as_slice(), input.as_slice()));
        };
        (check(sorts), ...);
    };
    for (usize n = 0; n <= 300; ++n) run(u64{}, n, n);
    for (usize n = 0; n <= 300; n += 7) run(Tracked(0), n, n);
    run(u64{}, 100000, 1);
    run(Tracked(0), 10000, 2);
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

// Compares by value, and unwinds with `exception` at call number `at`.
template <class T> struct PanickingLess {
    zt_unwind::TestException* exception;
    usize at;
    usize calls = 0;
    bool operator()(const T& a, const T& b) {
        if (calls++ == at) (void)zt_unwind::raise(*exception);
        return value_of(a) < value_of(b);
    }
};

// Runs sort(slice, is_less) with a comparison that unwinds at each index in
// turn, and checks that every element is then present exactly once, that
// nothing leaked or was destroyed twice, and that the unwinding reached the
// caller. `sort` is a callable taking (core::Slice<T>, PanickingLess<T>&).
template <class T, class Sort> void check_panic_at_every_comparison(core::Slice<const u64> input, Sort sort) {
    // How many comparisons a full run makes.
    usize total;
    {
        Guarded<T> g(input);
        zt_unwind::TestException unused;
        PanickingLess<T> counting{&unused, ~usize{0}};
        sort(g.slice(), counting);
        total = counting.calls;
    }
    long live_before = Tracked::live;
    long live_during = live_before + static_cast<long>(input.len() + 2 * Guarded<T>::GUARD);
    for (usize at = 0; at < total; ++at) {
        Guarded<T> g(input);
        zt_unwind::TestException e;
        PanickingLess<T> is_less{&e, at};
        bool caught = false;
        try {
            sort(g.slice(), is_less);
        } catch (...) {
            caught = zeph::unwind_glue::take_caught_exception() == &e.header;
        }
        Vec<u64> after = g.values();
        bool ok = caught && is_less.calls == at + 1 && g.guards_intact() && same_multiset(after.as_slice(), input);
        if constexpr (__is_same(T, Tracked)) ok = ok && Tracked::live == live_during && !Tracked::corrupted;
        if (!ok) {
            ::printf("  failed: unwinding at comparison %zu of %zu, n = %zu\n", at, total, input.len());
            CHECK(ok);
            break;
        }
    }
    if constexpr (__is_same(T, Tracked)) CHECK_EQ(Tracked::live, live_before);
}

}  // namespace sort_support
