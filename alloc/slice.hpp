// Stable sorting of slices, and the sorting operations of Vec.
//
//     alloc::slice::sort(v);                                   // Vec<T>& or Slice<T>
//     alloc::slice::sort_by(v, [](const P& a, const P& b) { return a.y < b.y; });
//     alloc::slice::sort_by_key(v, [](const P& p) { return p.id; });
//     alloc::slice::sort_unstable(v);                          // core/slice/sort.hpp
//
// The stable sort keeps equal elements in their input order. It is a natural
// merge sort: slices of at most 20 elements are insertion-sorted without
// allocating; longer ones are cut, walking from the end, into the runs they
// already contain (strictly descending runs are reversed; runs shorter than
// 10 are extended by insertion), and the runs are merged as they are found
// under invariants on their lengths that keep the merges balanced. A merge
// moves the shorter of its two runs into a scratch buffer of length / 2
// elements, allocated once per sort. Sorted or reverse-sorted input costs
// n − 1 comparisons (and the reversal).
//
// The comparison and the handling of elements are as for the unstable sort
// (core/slice/sort.hpp): an is-less test that, if it is not a strict weak
// order, still leaves a permutation and never reaches outside the slice; a
// test that panics leaves every element present exactly once (the scratch
// buffer's contents are moved back into the slice while unwinding);
// trivially copyable types move as bytes, others with their move
// constructors. A failed allocation of the scratch buffer ends the process
// through handle_alloc_error.
//
// The library instantiates the default sort once for u64 (= usize) and for
// core::Str (slice.cpp).
#pragma once

#include "alloc/raw_vec.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/slice/slice.hpp"
#include "core/slice/sort.hpp"

namespace alloc::slice {

namespace internal {

using core::slice::sort::internal::relocate;
using core::slice::sort::internal::relocate_n;

// Runs shorter than this are extended by insertion before they are pushed.
inline constexpr core::usize MIN_RUN = 10;

// The run lengths on the stack grow at least like the Fibonacci numbers from
// its top down (the merge rule keeps them so), so 128 entries are more than
// a slice of 2^64 elements could need.
inline constexpr core::usize MAX_RUNS = 128;

struct Run {
    core::usize start;
    core::usize len;
};

// The elements [start, end) of the scratch buffer belong in the raw slots
// from `dest` on; the destructor moves them there, when the merge is
// finished and when a comparison unwinds out of it.
template <class T> struct MergeHole {
    T* start;
    T* end;
    T* dest;
    MergeHole(T* s, T* e, T* d) : start(s), end(e), dest(d) {}
    MergeHole(const MergeHole&) = delete;
    MergeHole& operator=(const MergeHole&) = delete;
    ~MergeHole() { relocate_n(dest, start, static_cast<core::usize>(end - start)); }
};

// Merges of scalar elements (integers, floats, pointers) go in chunks of this
// many steps, each chunk either branching on the comparisons or selecting
// without a branch, as the previous chunk suggests.
inline constexpr core::usize MERGE_CHUNK = 32;

// Whether a chunk of `steps` steps in which the source changed `switches`
// times was one where a branch would have been mispredicted often: a
// misprediction costs about three times what a branch-free step adds.
ZEPH_ALWAYS_INLINE bool poorly_predicted(core::usize switches, core::usize steps) { return 4 * switches >= steps; }

// Merges the sorted runs v[0..mid) and v[mid..len) with the help of `buf`
// (room for min(mid, len − mid) elements). The shorter run moves into the
// buffer; the merge then runs towards the buffer's run, which keeps the gap
// between the written and the unread elements exactly as large as what is
// left in the buffer.
//
// For scalars, where a comparison is one instruction, the merge picks per
// chunk between branching on each comparison (fast while the source seldom
// changes, as on inputs of few distinct values) and selecting the source
// without a branch (on shuffled input a branch is mispredicted every other
// step). A chunk never exhausts either run, so its steps need no bounds
// checks. Other types always branch: their comparisons are costly and
// branch themselves, and a branch lets the next steps start early.
template <class T, class F> void merge(T* v, core::usize len, core::usize mid, T* buf, F& is_less) {
    using core::usize;
    constexpr bool chunked = !__is_class(T) && !__is_union(T);
    T* v_mid = v + mid;
    T* v_end = v + len;
    auto min3 = [](usize a, usize b, usize c) {
        usize m = a < b ? a : b;
        return m < c ? m : c;
    };
    if (mid <= len - mid) {
        // Forwards. An element of the right run goes first only when it is
        // strictly less, so equal elements keep their order.
        relocate_n(buf, v, mid);
        MergeHole<T> hole(buf, buf + mid, v);
        T* right = v_mid;
        bool branchless = false;
        while (hole.start < hole.end && right < v_end) {
            const usize steps = chunked ? min3(static_cast<usize>(hole.end - hole.start),
                                               static_cast<usize>(v_end - right), MERGE_CHUNK)
                                        : 1;
            usize switches = 0;
            bool last = false;
            if (chunked && branchless) {
                for (usize k = 0; k < steps; ++k) {
                    const bool right_first = is_less(*right, *hole.start);
                    relocate(hole.dest, right_first ? right : hole.start);
                    right += right_first;
                    hole.start += !right_first;
                    ++hole.dest;
                    switches += right_first != last;
                    last = right_first;
                }
            } else {
                for (usize k = 0; k < steps; ++k) {
                    const bool right_first = is_less(*right, *hole.start);
                    T* src;
                    if (right_first) {
                        src = right++;
                    } else {
                        src = hole.start++;
                    }
                    relocate(hole.dest, src);
                    ++hole.dest;
                    switches += right_first != last;
                    last = right_first;
                }
            }
            branchless = poorly_predicted(switches, steps);
        }
    } else {
        // Backwards from the end: an element of the left run goes last only
        // when the right one is strictly less than it.
        relocate_n(buf, v_mid, len - mid);
        MergeHole<T> hole(buf, buf + (len - mid), v_mid);
        T* out = v_end;
        bool branchless = false;
        while (v < hole.dest && buf < hole.end) {
            const usize steps =
                chunked ? min3(static_cast<usize>(hole.dest - v), static_cast<usize>(hole.end - buf), MERGE_CHUNK) : 1;
            usize switches = 0;
            bool last = false;
            if (chunked && branchless) {
                for (usize k = 0; k < steps; ++k) {
                    const bool left_last = is_less(*(hole.end - 1), *(hole.dest - 1));
                    hole.dest -= left_last;
                    hole.end -= !left_last;
                    relocate(--out, left_last ? hole.dest : hole.end);
                    switches += left_last != last;
                    last = left_last;
                }
            } else {
                for (usize k = 0; k < steps; ++k) {
                    const bool left_last = is_less(*(hole.end - 1), *(hole.dest - 1));
                    T* src;
                    if (left_last) {
                        src = --hole.dest;
                    } else {
                        src = --hole.end;
                    }
                    relocate(--out, src);
                    switches += left_last != last;
                    last = left_last;
                }
            }
            branchless = poorly_predicted(switches, steps);
        }
    }
}

// The index of the first run of the pair to merge (runs r + 1 and r, left
// and right), or MAX_RUNS when the stack keeps its invariants. runs[n − 1]
// is the leftmost run found so far.
inline core::usize collapse(const Run* runs, core::usize n) {
    if (n >= 2 && (runs[n - 1].start == 0 || runs[n - 2].len <= runs[n - 1].len ||
                   (n >= 3 && runs[n - 3].len <= runs[n - 2].len + runs[n - 1].len) ||
                   (n >= 4 && runs[n - 4].len <= runs[n - 3].len + runs[n - 2].len))) {
        if (n >= 3 && runs[n - 3].len < runs[n - 1].len) return n - 3;
        return n - 2;
    }
    return MAX_RUNS;
}

[[noreturn]] ZEPH_EXPORT ZEPH_COLD void run_stack_overflow();

}  // namespace internal

// Sorts `slice` by `is_less`, stably.
template <class T, class F> void merge_sort(core::Slice<T> slice, F& is_less) {
    using namespace internal;
    using core::usize;
    using core::slice::sort::internal::insert_head;
    using core::slice::sort::internal::insertion_sort;
    using core::slice::sort::internal::MAX_INSERTION;
    using core::slice::sort::internal::reverse;

    T* v = slice.data();
    usize len = slice.len();
    if (len <= MAX_INSERTION) {
        if (len >= 2) insertion_sort(v, len, is_less);
        return;
    }

    // Frees its block on the way out; it holds no element by then, the
    // merges' holes having emptied it.
    raw_vec::RawVec<T> buf = raw_vec::RawVec<T>::with_capacity(len / 2);
    Run runs[MAX_RUNS];
    usize runs_len = 0;

    usize end = len;
    while (end > 0) {
        // The natural run that ends at `end`.
        usize start = end - 1;
        if (start > 0) {
            --start;
            if (is_less(v[start + 1], v[start])) {
                while (start > 0 && is_less(v[start], v[start - 1])) --start;
                reverse(v + start, end - start);
            } else {
                while (start > 0 && !is_less(v[start], v[start - 1])) --start;
            }
        }
        while (start > 0 && end - start < MIN_RUN) {
            --start;
            insert_head(v + start, end - start, is_less);
        }

        if (ZEPH_UNLIKELY(runs_len == MAX_RUNS)) run_stack_overflow();
        runs[runs_len++] = Run{start, end - start};
        end = start;

        for (;;) {
            usize r = collapse(runs, runs_len);
            if (r == MAX_RUNS) break;
            Run left = runs[r + 1];
            Run right = runs[r];
            merge(v + left.start, left.len + right.len, left.len, buf.ptr(), is_less);
            runs[r] = Run{left.start, left.len + right.len};
            for (usize i = r + 1; i + 1 < runs_len; ++i) runs[i] = runs[i + 1];
            --runs_len;
        }
    }
}

// Sorts `v` in ascending order (core::slice::sort::Less), stably.
template <class T> void sort(core::Slice<T> v) {
    core::slice::sort::Less less;
    merge_sort(v, less);
}

// Sorts `v` by the is-less test `is_less(const T&, const T&) -> bool`,
// stably.
template <class T, class F> void sort_by(core::Slice<T> v, F&& is_less) { merge_sort(v, is_less); }

// Sorts `v` by the keys `key(const T&)` in ascending order, stably. The key
// is computed for every comparison.
template <class T, class K> void sort_by_key(core::Slice<T> v, K&& key) {
    auto is_less = [&key](const T& a, const T& b) { return core::slice::sort::Less{}(key(a), key(b)); };
    merge_sort(v, is_less);
}

using core::slice::sort_unstable;
using core::slice::sort_unstable_by;
using core::slice::sort_unstable_by_key;

// The same for the elements of a Vec.
template <class T> void sort(vec::Vec<T>& v) { sort(v.as_mut_slice()); }
template <class T, class F> void sort_by(vec::Vec<T>& v, F&& is_less) { merge_sort(v.as_mut_slice(), is_less); }
template <class T, class K> void sort_by_key(vec::Vec<T>& v, K&& key) {
    sort_by_key(v.as_mut_slice(), core::forward<K>(key));
}
template <class T> void sort_unstable(vec::Vec<T>& v) { sort_unstable(v.as_mut_slice()); }
template <class T, class F> void sort_unstable_by(vec::Vec<T>& v, F&& is_less) {
    core::slice::sort::quicksort(v.as_mut_slice(), is_less);
}
template <class T, class K> void sort_unstable_by_key(vec::Vec<T>& v, K&& key) {
    sort_unstable_by_key(v.as_mut_slice(), core::forward<K>(key));
}

// The library's own instantiations, in slice.cpp.
extern template ZEPH_EXPORT void merge_sort<core::u64, core::slice::sort::Less>(core::Slice<core::u64>,
                                                                                core::slice::sort::Less&);
extern template ZEPH_EXPORT void merge_sort<core::Str, core::slice::sort::Less>(core::Slice<core::Str>,
                                                                                core::slice::sort::Less&);

}  // namespace alloc::slice
