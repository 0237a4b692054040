// In-place unstable sorting of slices, without allocation.
//
//     u64 values[] = {5, 1, 4};
//     core::slice::sort_unstable(core::Slice<u64>(values));          // 1 4 5
//     core::slice::sort_unstable_by(s, [](const P& a, const P& b) { return a.y < b.y; });
//     core::slice::sort_unstable_by_key(s, [](const P& p) { return p.id; });
//
// The algorithm is a pattern-defeating quicksort: insertion sort for slices
// of at most 20 elements, a pivot from a median of three (or of three
// medians), block partitioning that records misplaced elements in small
// offset arrays so the comparisons do not branch, a separate step for runs of
// elements equal to an earlier pivot, a quick check for already sorted input,
// deterministic shuffling once partitions turn out unbalanced, and heapsort
// when that happens too often. Comparisons stay O(n log n) in the worst case;
// the recursion goes into the shorter side only, so the stack stays
// O(log n). Equal elements may be reordered: the stable sort is in
// alloc/slice.hpp.
//
// The comparison is an is-less test `is_less(const T&, const T&) -> bool`.
// It must be a strict weak order for the result to be sorted, but any test,
// even an inconsistent one, leaves the slice a permutation of its elements
// and never makes the sort touch memory outside the slice. A test that
// panics (or throws) stops the sort with every element present exactly once,
// in an unspecified order: elements held outside their slots are put back by
// destructors that run during unwinding.
//
// Elements of trivially copyable types are moved as bytes; any other type is
// moved with its move constructor, the source being destroyed right after
// (its slot is then raw memory until an element is moved back in). Such a
// type's move constructor and destructor must not panic.
//
// The default order is `a < b`, except for core::Str, which is ordered by its
// bytes (lexicographically, a prefix first). The library instantiates the
// default sort once for u64 (= usize) and for core::Str (sort.cpp).
#pragma once

#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::slice::sort {

// The default is-less test: `a < b`; core::Str compares its bytes.
struct Less {
    template <class T> constexpr bool operator()(const T& a, const T& b) const { return a < b; }
    // Eight bytes at a time: in byte order, the first differing byte
    // decides, which is the order of the byte-swapped words.
    bool operator()(Str a, Str b) const {
        const u8* p = a.bytes();
        const u8* q = b.bytes();
        usize n = a.len() < b.len() ? a.len() : b.len();
        usize i = 0;
        for (; i + 8 <= n; i += 8) {
            u64 x, y;
            __builtin_memcpy(&x, p + i, 8);
            __builtin_memcpy(&y, q + i, 8);
            if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
        }
        for (; i < n; ++i)
            if (p[i] != q[i]) return p[i] < q[i];
        return a.len() < b.len();
    }
};

namespace internal {

// Slices of at most this many elements are insertion-sorted.
inline constexpr usize MAX_INSERTION = 20;

template <class T> inline constexpr bool is_bitwise_v = __is_trivially_copyable(T);

// Storage for one element taken out of the slice: constructed and destroyed
// only through relocate.
template <class T> union Slot {
    Slot() {}
    ~Slot() {}
    T value;
};

// Moves the element at `src` into the raw slot `dst`; `src` becomes raw.
template <class T> ZEPH_ALWAYS_INLINE void relocate(T* dst, T* src) {
    if constexpr (is_bitwise_v<T>) {
        __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T));
    } else {
        new (static_cast<void*>(dst)) T(core::move(*src));
        src->~T();
    }
}

// Moves n elements from `src` to the raw slots at `dst`; the ranges do not
// overlap.
template <class T> ZEPH_ALWAYS_INLINE void relocate_n(T* dst, T* src, usize n) {
    if constexpr (is_bitwise_v<T>) {
        if (n != 0) __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else {
        for (usize i = 0; i < n; ++i) relocate(dst + i, src + i);
    }
}

template <class T> ZEPH_ALWAYS_INLINE void swap(T* a, T* b) {
    Slot<T> tmp;
    if constexpr (is_bitwise_v<T>) {
        __builtin_memcpy(static_cast<void*>(&tmp.value), static_cast<const void*>(a), sizeof(T));
        __builtin_memmove(static_cast<void*>(a), static_cast<const void*>(b), sizeof(T));
        __builtin_memcpy(static_cast<void*>(b), static_cast<const void*>(&tmp.value), sizeof(T));
    } else {
        if (a == b) return;
        relocate(&tmp.value, a);
        relocate(a, b);
        relocate(b, &tmp.value);
    }
}

template <class T> void reverse(T* v, usize len) {
    for (usize i = 0; i < len / 2; ++i) swap(v + i, v + len - 1 - i);
}

// An element held in `*src` (outside the slice) while `*dest` is a raw
// slot: the destructor moves it in, on the normal path and when a
// comparison unwinds alike.
template <class T> struct Hole {
    T* src;
    T* dest;
    Hole(T* from, T* to) : src(from), dest(to) {}
    Hole(const Hole&) = delete;
    Hole& operator=(const Hole&) = delete;
    ~Hole() { relocate(dest, src); }
};

// v[0..i) is sorted: moves v[i] left past every element it is strictly less
// than.
template <class T, class F> ZEPH_ALWAYS_INLINE void insert_tail(T* v, usize i, F& is_less) {
    T* last = v + i;
    if (!is_less(*last, *(last - 1))) return;
    Slot<T> tmp;
    relocate(&tmp.value, last);
    Hole<T> hole{&tmp.value, last};
    relocate(last, last - 1);
    hole.dest = last - 1;
    for (T* j = last - 1; j != v; --j) {
        if (!is_less(tmp.value, *(j - 1))) break;
        relocate(j, j - 1);
        hole.dest = j - 1;
    }
}

// v[1..len) is sorted: moves v[0] right past every element strictly less
// than it.
template <class T, class F> void insert_head(T* v, usize len, F& is_less) {
    if (len < 2 || !is_less(v[1], v[0])) return;
    Slot<T> tmp;
    relocate(&tmp.value, v);
    Hole<T> hole{&tmp.value, v};
    relocate(v, v + 1);
    hole.dest = v + 1;
    for (usize i = 2; i < len; ++i) {
        if (!is_less(v[i], tmp.value)) break;
        relocate(v + i - 1, v + i);
        hole.dest = v + i;
    }
}

// Stable: each element moves left past the elements strictly greater.
template <class T, class F> void insertion_sort(T* v, usize len, F& is_less) {
    for (usize i = 1; i < len; ++i) insert_tail(v, i, is_less);
}

// A max-heap, then repeated extraction of its root. Swaps only, so a
// panicking comparison has nothing to put back.
template <class T, class F> void heapsort(T* v, usize len, F& is_less) {
    auto sift_down = [&](usize end, usize node) {
        for (;;) {
            usize child = 2 * node + 1;
            if (child >= end) return;
            if (child + 1 < end && is_less(v[child], v[child + 1])) ++child;
            if (!is_less(v[node], v[child])) return;
            swap(v + node, v + child);
            node = child;
        }
    };
    for (usize i = len / 2; i-- > 0;) sift_down(len, i);
    for (usize i = len; i-- > 1;) {
        swap(v, v + i);
        sift_down(i, 0);
    }
}

// Moves the elements not less than `pivot` to the end of v[0..len) and
// returns how many are less. Blocks of up to BLOCK elements are scanned from
// both ends; the offsets of the misplaced elements of each block go into a
// byte array without branching on the comparison, and pairs of them are
// exchanged in one cyclic permutation. The bounds depend only on counts,
// never directly on comparison results.
template <class T, class F> usize partition_in_blocks(T* v, usize len, const T& pivot, F& is_less) {
    constexpr usize BLOCK = 128;

    T* l = v;
    usize block_l = BLOCK;
    u8* start_l = nullptr;
    u8* end_l = nullptr;
    u8 offsets_l[BLOCK];

    T* r = v + len;
    usize block_r = BLOCK;
    u8* start_r = nullptr;
    u8* end_r = nullptr;
    u8 offsets_r[BLOCK];

    for (;;) {
        usize width = static_cast<usize>(r - l);
        // The last round: split what remains between the two sides, leaving
        // any block still holding offsets as it is.
        bool is_done = width <= 2 * BLOCK;
        if (is_done) {
            usize rem = width;
            if (start_l < end_l || start_r < end_r) rem -= BLOCK;
            if (start_l < end_l) {
                block_r = rem;
            } else if (start_r < end_r) {
                block_l = rem;
            } else {
                block_l = rem / 2;
                block_r = rem - block_l;
            }
        }

        if (start_l == end_l) {
            start_l = offsets_l;
            end_l = offsets_l;
            T* elem = l;
            usize i = 0;
            if (block_l == BLOCK) {
                for (; i < BLOCK; i += 4) {
                    *end_l = static_cast<u8>(i);
                    end_l += !is_less(elem[0], pivot);
                    *end_l = static_cast<u8>(i + 1);
                    end_l += !is_less(elem[1], pivot);
                    *end_l = static_cast<u8>(i + 2);
                    end_l += !is_less(elem[2], pivot);
                    *end_l = static_cast<u8>(i + 3);
                    end_l += !is_less(elem[3], pivot);
                    elem += 4;
                }
            }
            for (; i < block_l; ++i) {
                *end_l = static_cast<u8>(i);
                end_l += !is_less(*elem, pivot);
                ++elem;
            }
        }

        if (start_r == end_r) {
            start_r = offsets_r;
            end_r = offsets_r;
            T* elem = r;
            usize i = 0;
            if (block_r == BLOCK) {
                for (; i < BLOCK; i += 4) {
                    *end_r = static_cast<u8>(i);
                    end_r += is_less(elem[-1], pivot);
                    *end_r = static_cast<u8>(i + 1);
                    end_r += is_less(elem[-2], pivot);
                    *end_r = static_cast<u8>(i + 2);
                    end_r += is_less(elem[-3], pivot);
                    *end_r = static_cast<u8>(i + 3);
                    end_r += is_less(elem[-4], pivot);
                    elem -= 4;
                }
            }
            for (; i < block_r; ++i) {
                --elem;
                *end_r = static_cast<u8>(i);
                end_r += is_less(*elem, pivot);
            }
        }

        usize count_l = static_cast<usize>(end_l - start_l);
        usize count_r = static_cast<usize>(end_r - start_r);
        usize count = count_l < count_r ? count_l : count_r;
        if (count > 0) {
            // Exchanges the first `count` misplaced elements of each side as
            // one cycle: one element waits outside while the others move
            // once each. No comparison runs meanwhile.
            Slot<T> tmp;
            relocate(&tmp.value, l + *start_l);
            relocate(l + *start_l, r - *start_r - 1);
            for (usize k = 1; k < count; ++k) {
                ++start_l;
                relocate(r - *start_r - 1, l + *start_l);
                ++start_r;
                relocate(l + *start_l, r - *start_r - 1);
            }
            relocate(r - *start_r - 1, &tmp.value);
            ++start_l;
            ++start_r;
        }

        if (start_l == end_l) l += block_l;
        if (start_r == end_r) r -= block_r;
        if (is_done) break;
    }

    // One side may still hold misplaced elements, all within its last block,
    // which now reaches the other side's boundary: move them across it.
    if (start_l < end_l) {
        while (start_l < end_l) {
            --end_l;
            swap(l + *end_l, r - 1);
            --r;
        }
        return static_cast<usize>(r - v);
    }
    if (start_r < end_r) {
        while (start_r < end_r) {
            --end_r;
            swap(l, r - *end_r - 1);
            ++l;
        }
    }
    return static_cast<usize>(l - v);
}

// Comparisons against the pivot read a copy of it when that is only bytes:
// the copy is not aliased by the partition's stores, so it stays in
// registers. Other types are compared in place; the partition never moves
// v[0].
template <class T, class G> ZEPH_ALWAYS_INLINE usize with_pivot(T* v, G body) {
    if constexpr (is_bitwise_v<T>) {
        Slot<T> copy;
        __builtin_memcpy(static_cast<void*>(&copy.value), static_cast<const void*>(v), sizeof(T));
        return body(static_cast<const T&>(copy.value));
    } else {
        return body(static_cast<const T&>(*v));
    }
}

struct Partitioned {
    usize mid;
    bool was_partitioned;  // nothing had to move
};

// Partitions v[0..len) around v[pivot]: the elements less than it, then the
// pivot at the returned index, then the elements not less than it.
template <class T, class F> Partitioned partition(T* v, usize len, usize pivot, F& is_less) {
    swap(v, v + pivot);
    T* rest = v + 1;
    usize n = len - 1;
    bool was_partitioned = false;
    usize mid = with_pivot(v, [&](const T& p) {
        // The scan from both ends skips what is in place already; on
        // partitioned input nothing is left for the block partition.
        usize l = 0, r = n;
        while (l < r && is_less(rest[l], p)) ++l;
        while (l < r && !is_less(rest[r - 1], p)) --r;
        was_partitioned = l >= r;
        return l + partition_in_blocks(rest + l, r - l, p, is_less);
    });
    swap(v, v + mid);
    return Partitioned{mid, was_partitioned};
}

// Partitions v[0..len) into the elements equal to v[pivot] (not greater,
// given that none is less) followed by the greater ones; returns the count
// of the former, the pivot included. The block partition with the test
// turned round (`x` goes left when the pivot is not less than it) does it
// without branching on comparisons, which matters on inputs of few distinct
// values, where equal and greater elements are mixed at random.
template <class T, class F> usize partition_equal(T* v, usize len, usize pivot, F& is_less) {
    swap(v, v + pivot);
    return with_pivot(v, [&](const T& p) {
        auto not_greater = [&is_less](const T& x, const T& y) { return !is_less(y, x); };
        return partition_in_blocks(v + 1, len - 1, p, not_greater) + 1;
    });
}

// Sorts a nearly sorted slice by fixing at most a few adjacent pairs; true
// when the slice ends up sorted. Slices shorter than 50 are only checked.
template <class T, class F> bool partial_insertion_sort(T* v, usize len, F& is_less) {
    constexpr usize MAX_STEPS = 5;
    constexpr usize SHORTEST_SHIFTING = 50;
    usize i = 1;
    for (usize step = 0; step < MAX_STEPS; ++step) {
        while (i < len && !is_less(v[i], v[i - 1])) ++i;
        if (i == len) return true;
        if (len < SHORTEST_SHIFTING) return false;
        swap(v + i - 1, v + i);
        // The smaller element goes left into the sorted prefix, the larger
        // right into the rest.
        if (i >= 2) insert_tail(v, i - 1, is_less);
        insert_head(v + i, len - i, is_less);
    }
    return false;
}

// Swaps a few elements around the middle with pseudo-random positions, to
// break the patterns that made the last partition unbalanced. Deterministic:
// the generator is seeded with the length.
template <class T> void break_patterns(T* v, usize len) {
    if (len < 8) return;
    u32 random = static_cast<u32>(len);
    auto gen_u32 = [&] {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    };
    auto gen_usize = [&] {
        u64 high = gen_u32();
        u64 low = gen_u32();
        return static_cast<usize>(high << 32 | low);
    };
    // The next power of two at or above len (len ≥ 8).
    usize modulus = usize{1} << (64 - __builtin_clzl(len - 1));
    usize pos = len / 4 * 2;
    for (usize i = 0; i < 3; ++i) {
        usize other = gen_usize() & (modulus - 1);
        if (other >= len) other -= len;
        swap(v + pos - 1 + i, v + other);
    }
}

struct Pivot {
    usize index;
    bool likely_sorted;
};

// Picks a pivot from the elements at len/4, len/2 and 3·len/4 (each one
// first replaced by the median of it and its neighbours for len ≥ 50). The
// number of swaps the little sorts needed says whether the slice looks
// sorted (none) or descending (all twelve; it is then reversed).
template <class T, class F> Pivot choose_pivot(T* v, usize len, F& is_less) {
    constexpr usize SHORTEST_MEDIAN_OF_MEDIANS = 50;
    constexpr usize MAX_SWAPS = 4 * 3;
    usize a = len / 4 * 1;
    usize b = len / 4 * 2;
    usize c = len / 4 * 3;
    usize swaps = 0;
    if (len >= 8) {
        auto sort2 = [&](usize& x, usize& y) {
            if (is_less(v[y], v[x])) {
                usize t = x;
                x = y;
                y = t;
                ++swaps;
            }
        };
        auto sort3 = [&](usize& x, usize& y, usize& z) {
            sort2(x, y);
            sort2(y, z);
            sort2(x, y);
        };
        if (len >= SHORTEST_MEDIAN_OF_MEDIANS) {
            auto sort_adjacent = [&](usize& x) {
                usize lo = x - 1, hi = x + 1;
                sort3(lo, x, hi);
            };
            sort_adjacent(a);
            sort_adjacent(b);
            sort_adjacent(c);
        }
        sort3(a, b, c);
    }
    if (swaps < MAX_SWAPS) return Pivot{b, swaps == 0};
    reverse(v, len);
    return Pivot{len - 1 - b, true};
}

// Sorts v[0..len). `pred`, when not null, is an element just left of the
// slice (an earlier pivot) that is not greater than any of its elements;
// `limit` is how many unbalanced partitions are still allowed before
// heapsort takes over.
template <class T, class F> void recurse(T* v, usize len, F& is_less, const T* pred, u32 limit) {
    bool was_balanced = true;
    bool was_partitioned = true;
    for (;;) {
        if (len <= MAX_INSERTION) {
            if (len >= 2) insertion_sort(v, len, is_less);
            return;
        }
        if (limit == 0) {
            heapsort(v, len, is_less);
            return;
        }
        if (!was_balanced) {
            break_patterns(v, len);
            --limit;
        }
        Pivot pivot = choose_pivot(v, len, is_less);
        if (was_balanced && was_partitioned && pivot.likely_sorted) {
            if (partial_insertion_sort(v, len, is_less)) return;
        }
        // When the predecessor is not less than the pivot, no element is
        // less than the pivot: split off the run of elements equal to it.
        if (pred != nullptr && !is_less(*pred, v[pivot.index])) {
            usize mid = partition_equal(v, len, pivot.index, is_less);
            v += mid;
            len -= mid;
            continue;
        }
        Partitioned p = partition(v, len, pivot.index, is_less);
        usize smaller = p.mid < len - p.mid ? p.mid : len - p.mid;
        was_balanced = smaller >= len / 8;
        was_partitioned = p.was_partitioned;

        T* left = v;
        usize left_len = p.mid;
        T* pivot_elem = v + p.mid;
        T* right = v + p.mid + 1;
        usize right_len = len - p.mid - 1;
        if (left_len < right_len) {
            recurse(left, left_len, is_less, pred, limit);
            v = right;
            len = right_len;
            pred = pivot_elem;
        } else {
            recurse(right, right_len, is_less, pivot_elem, limit);
            v = left;
            len = left_len;
        }
    }
}

}  // namespace internal

// Sorts `v` by `is_less`, not stably, without allocating.
template <class T, class F> void quicksort(Slice<T> v, F& is_less) {
    usize len = v.len();
    if (len < 2) return;
    // The number of bits needed to represent the length.
    u32 limit = static_cast<u32>(64 - __builtin_clzl(len));
    internal::recurse(v.data(), len, is_less, static_cast<const T*>(nullptr), limit);
}

// Sorts `v` by `is_less` with heapsort: O(n log n), not stable.
template <class T, class F> void heapsort(Slice<T> v, F& is_less) { internal::heapsort(v.data(), v.len(), is_less); }

// The library's own instantiations, in sort.cpp.
extern template ZEPH_EXPORT void quicksort<u64, Less>(Slice<u64>, Less&);
extern template ZEPH_EXPORT void quicksort<Str, Less>(Slice<Str>, Less&);

}  // namespace core::slice::sort

namespace core::slice {

// Sorts `v` in ascending order (sort::Less), not stably.
template <class T> void sort_unstable(Slice<T> v) {
    sort::Less less;
    sort::quicksort(v, less);
}

// Sorts `v` by the is-less test `is_less(const T&, const T&) -> bool`, not
// stably.
template <class T, class F> void sort_unstable_by(Slice<T> v, F&& is_less) { sort::quicksort(v, is_less); }

// Sorts `v` by the keys `key(const T&)` in ascending order (sort::Less), not
// stably. The key is computed for every comparison.
template <class T, class K> void sort_unstable_by_key(Slice<T> v, K&& key) {
    auto is_less = [&key](const T& a, const T& b) { return sort::Less{}(key(a), key(b)); };
    sort::quicksort(v, is_less);
}

}  // namespace core::slice
