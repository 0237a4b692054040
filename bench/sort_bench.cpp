// Sorting 10^6 elements: the unstable sort (core/slice/sort.hpp) and the
// stable sort (alloc/slice.hpp) against musl's qsort, on random u64, sorted,
// reversed and few-unique u64 and random short strings (core::Str views).
//
// Every operation copies the input into the work buffer and sorts it; the
// copy alone is timed too and subtracted, so the figures are the sorts'
// nanoseconds per element. Ratios above 1 mean the library is faster than
// qsort. The last column compares each input with random input for the
// stable sort (it detects existing runs, so sorted and reversed input cost
// n − 1 comparisons).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "alloc/slice.hpp"
#include "bench/harness/bench.hpp"
#include "core/slice/sort.hpp"
#include "zeph/rt/entry.hpp"

using core::Slice;
using core::Str;
using core::u64;
using core::usize;

namespace {

constexpr usize N = 1000000;

int compare_u64(const void* a, const void* b) {
    u64 x = *static_cast<const u64*>(a), y = *static_cast<const u64*>(b);
    return (x > y) - (x < y);
}

int compare_str(const void* a, const void* b) {
    const Str& x = *static_cast<const Str*>(a);
    const Str& y = *static_cast<const Str*>(b);
    usize n = x.len() < y.len() ? x.len() : y.len();
    int c = ::memcmp(x.data(), y.data(), n);
    if (c != 0) return c;
    return (x.len() > y.len()) - (x.len() < y.len());
}

struct Row {
    double unstable, stable, qsort;
};

template <class T>
Row bench_input(const char* name, const T* input, T* work, int (*qsort_cmp)(const void*, const void*)) {
    auto copy = [&] {
        ::memcpy(work, input, N * sizeof(T));
        zb::clobber_memory();
    };
    auto unstable = [&] {
        copy();
        core::slice::sort_unstable(Slice<T>(work, N));
        zb::clobber_memory();
    };
    auto stable = [&] {
        copy();
        alloc::slice::sort(Slice<T>(work, N));
        zb::clobber_memory();
    };
    auto musl = [&] {
        copy();
        ::qsort(work, N, sizeof(T), qsort_cmp);
        zb::clobber_memory();
    };
    double base = zb::measure(copy).ns_per_op;
    zb::Comparison a =
        zb::compare_raw(&zb::run_batch<decltype(unstable)>, &unstable, &zb::run_batch<decltype(musl)>, &musl);
    double s = zb::measure(stable).ns_per_op;
    Row row{(a.first.ns_per_op - base) / N, (s - base) / N, (a.second.ns_per_op - base) / N};
    ::printf(
        "%-18s unstable %7.2f ns/elem   stable %7.2f ns/elem   qsort %7.2f ns/elem   "
        "qsort/unstable %6.2fx   qsort/stable %6.2fx\n",
        name, row.unstable, row.stable, row.qsort, row.qsort / row.unstable, row.qsort / row.stable);
    ::fflush(stdout);
    return row;
}

}  // namespace

int zeph_main() {
    u64* input = static_cast<u64*>(::malloc(N * sizeof(u64)));
    u64* work = static_cast<u64*>(::malloc(N * sizeof(u64)));
    if (input == nullptr || work == nullptr) return 1;
    zb::Rng rng{42};

    for (usize i = 0; i < N; ++i) input[i] = rng.next();
    Row random = bench_input("random u64", input, work, compare_u64);

    for (usize i = 0; i < N; ++i) input[i] = i;
    Row sorted = bench_input("sorted u64", input, work, compare_u64);

    for (usize i = 0; i < N; ++i) input[i] = N - i;
    Row reversed = bench_input("reversed u64", input, work, compare_u64);

    for (usize i = 0; i < N; ++i) input[i] = rng.next() % 16;
    bench_input("few unique u64", input, work, compare_u64);

    // Strings of 4 to 19 lowercase letters, stored back to back.
    char* text = static_cast<char*>(::malloc(N * 20));
    Str* strs = static_cast<Str*>(::malloc(N * sizeof(Str)));
    Str* strs_work = static_cast<Str*>(::malloc(N * sizeof(Str)));
    if (text == nullptr || strs == nullptr || strs_work == nullptr) return 1;
    usize at = 0;
    for (usize i = 0; i < N; ++i) {
        usize len = 4 + rng.next() % 16;
        for (usize k = 0; k < len; ++k) text[at + k] = static_cast<char>('a' + rng.next() % 26);
        strs[i] = Str(text + at, len);
        at += len;
    }
    bench_input("random strings", strs, strs_work, compare_str);

    ::printf("stable sort: random / sorted %6.2fx, random / reversed %6.2fx\n", random.stable / sorted.stable,
             random.stable / reversed.stable);
    ::free(strs_work);
    ::free(strs);
    ::free(text);
    ::free(work);
    ::free(input);
    return 0;
}
