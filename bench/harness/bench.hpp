// The project's benchmark harness.
//
//     zb::Measurement m = zb::measure([&] { zb::do_not_optimize(work()); });
//     zb::compare("u64 Display", "zeph", [&] { ... }, "snprintf", [&] { ... });
//
// A body performs one operation. The harness times batches of calls with
// CLOCK_MONOTONIC: it first grows the batch until one batch lasts about a
// millisecond, then runs batches until the measuring time is spent and
// reports the median batch's nanoseconds per operation. `compare` alternates
// the batches of its two bodies, so both see the same machine state, and
// prints the ratio of the second to the first (above 1: the first is faster).
//
// Settings come from the environment: ZEPH_BENCH_MS (measuring time per body,
// default 300) or ZEPH_BENCH_ITERS (a fixed number of operations per body,
// timed as one batch; for repeatable runs under a profiler).
//
// Results a body computes must reach do_not_optimize, or the compiler may
// discard the work.
#pragma once

#include "core/base.hpp"

namespace zb {

using core::u64;

// Makes the optimizer assume `value` is read, and memory may have changed.
template <class T> ZEPH_ALWAYS_INLINE void do_not_optimize(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}
// Makes the optimizer assume all memory is read and written.
ZEPH_ALWAYS_INLINE void clobber_memory() { asm volatile("" : : : "memory"); }

struct Measurement {
    double ns_per_op;  // median over batches
    u64 ops;           // operations timed in total
};

// Runs `count` operations of a body behind a type-erased pointer.
using BatchFn = void (*)(void* body, u64 count);

Measurement measure_raw(BatchFn batch, void* body);
// Alternates the batches of two bodies; the result holds both measurements.
struct Comparison {
    Measurement first;
    Measurement second;
    double ratio() const { return second.ns_per_op / first.ns_per_op; }
};
Comparison compare_raw(BatchFn first_batch, void* first, BatchFn second_batch, void* second);

template <class F> void run_batch(void* body, u64 count) {
    F& f = *static_cast<F*>(body);
    for (u64 i = 0; i < count; ++i) f();
}

template <class F> Measurement measure(F body) { return measure_raw(&run_batch<F>, &body); }

// Prints one line: name and ns/op.
void report(const char* name, Measurement m);
// Prints one line: both measurements and the ratio second / first.
void report(const char* name, const char* first_name, const char* second_name, const Comparison& c);

template <class F> Measurement run(const char* name, F body) {
    Measurement m = measure(body);
    report(name, m);
    return m;
}

template <class F, class G>
Comparison compare(const char* name, const char* first_name, F first, const char* second_name, G second) {
    Comparison c = compare_raw(&run_batch<F>, &first, &run_batch<G>, &second);
    report(name, first_name, second_name, c);
    return c;
}

// Whole rounds, for work too large or too stateful for batches (a file
// written from scratch, a tree built and removed): the monotonic clock in
// ns, the median of the rounds (sorts them), and one report line of two
// sides' median round times divided by the units each round did.
u64 now_ns();
double wall_ns();
double median(double* values, int n);
void report_rounds(const char* name, const char* first_name, double first_ns, const char* second_name, double second_ns,
                   double units);

// A reproducible generator for benchmark inputs (splitmix64).
struct Rng {
    u64 state;
    u64 next() {
        u64 z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

// The n values of `a` in a random order (Fisher-Yates).
inline void shuffle(u64* a, core::usize n, Rng& rng) {
    for (core::usize i = n; i > 1; --i) {
        const core::usize j = rng.next() % i;
        const u64 t = a[i - 1];
        a[i - 1] = a[j];
        a[j] = t;
    }
}

}  // namespace zb
