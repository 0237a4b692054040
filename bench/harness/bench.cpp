/*
 * Times type-erased bodies in batches and prints the results. A Sampler first finds a batch size
 * in init, then step records one per-operation time per batch until done, and result takes the
 * median. measure_raw drives one Sampler and compare_raw two in turn. Both use the static
 * g_samplers, so a body must not call back into the harness. Whole-round benchmarks skip the
 * Sampler and use wall_ns, median and report_rounds.
 */
#include "bench/harness/bench.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace zb {

u64 now_ns() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000u + static_cast<u64>(ts.tv_nsec);
}

namespace {

using core::usize;

struct Settings {
    u64 time_ns;    // measuring time per body
    u64 fixed_ops;  // nonzero: time exactly this many operations, once
};

// Unset and empty variables give the fallback; text without leading digits parses as 0.
u64 env_u64(const char* name, u64 fallback) {
    const char* text = ::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return ::strtoull(text, nullptr, 10);
}

// Read once; benchmarks run on one thread (and a function-local static would
// need the guard functions of a C++ runtime).
Settings g_settings;
bool g_settings_read;

const Settings& settings() {
    if (!g_settings_read) {
        // Milliseconds become nanoseconds: the default 300 gives 300,000,000. An iteration count
        // of 0 selects timed mode.
        g_settings = Settings{env_u64("ZEPH_BENCH_MS", 300) * 1000000u, env_u64("ZEPH_BENCH_ITERS", 0)};
        g_settings_read = true;
    }
    return g_settings;
}

constexpr u64 BATCH_NS = 1000000;  // a batch lasts about a millisecond
constexpr usize MAX_SAMPLES = 4096;

// One body's batches and their per-operation times.
struct Sampler {
    BatchFn batch;
    void* body;
    u64 count;  // operations per batch
    u64 spent_ns;
    u64 ops;
    usize samples_len;
    double samples[MAX_SAMPLES];

    void init(BatchFn fn, void* b) {
        batch = fn;
        body = b;
        spent_ns = 0;
        ops = 0;
        samples_len = 0;
        // Fixed mode skips the growth loop, so the body runs exactly this many times.
        if (settings().fixed_ops != 0) {
            count = settings().fixed_ops;
            return;
        }
        // Grow the batch until it lasts long enough for the clock; this also
        // warms caches and branch predictors.
        count = 1;
        // For a 100 ns body, 8,192 calls take 0.82 ms and 16,384 take 1.64 ms, so count stops at
        // 16,384. These trial batches enter neither ops nor samples.
        for (;;) {
            u64 start = now_ns();
            batch(body, count);
            // The cap of 2^40 ends the loop even if the body takes no measurable time.
            if (now_ns() - start >= BATCH_NS || count >= (u64{1} << 40)) break;
            count *= 2;
        }
    }

    bool done() const {
        if (settings().fixed_ops != 0) return samples_len == 1;
        // The second condition keeps step from writing past samples.
        return spent_ns >= settings().time_ns || samples_len == MAX_SAMPLES;
    }

    void step() {
        u64 start = now_ns();
        batch(body, count);
        u64 elapsed = now_ns() - start;
        spent_ns += elapsed;
        ops += count;
        samples[samples_len++] = static_cast<double>(elapsed) / static_cast<double>(count);
    }

    Measurement result() {
        ::qsort(samples, samples_len, sizeof samples[0], [](const void* a, const void* b) {
            double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
            // Compares instead of subtracting, since a difference below 1 would become 0 as an
            // int.
            return x < y ? -1 : x > y ? 1 : 0;
        });
        return Measurement{samples[samples_len / 2], ops};
    }
};

// Large: kept out of the callers' stack frames.
Sampler g_samplers[2];

}  // namespace

Measurement measure_raw(BatchFn batch, void* body) {
    Sampler& s = g_samplers[0];
    s.init(batch, body);
    while (!s.done()) s.step();
    return s.result();
}

Comparison compare_raw(BatchFn first_batch, void* first, BatchFn second_batch, void* second) {
    Sampler& a = g_samplers[0];
    Sampler& b = g_samplers[1];
    a.init(first_batch, first);
    b.init(second_batch, second);
    // A side that finishes early drops out while the other continues alone.
    while (!a.done() || !b.done()) {
        if (!a.done()) a.step();
        if (!b.done()) b.step();
    }
    return Comparison{a.result(), b.result()};
}

void report(const char* name, Measurement m) { ::printf("%-34s %9.2f ns/op\n", name, m.ns_per_op); }

void report(const char* name, const char* first_name, const char* second_name, const Comparison& c) {
    ::printf("%-34s %-10s %8.2f ns/op   %-12s %8.2f ns/op   ratio %6.2fx\n", name, first_name, c.first.ns_per_op,
             second_name, c.second.ns_per_op, c.ratio());
    ::fflush(stdout);
}

// A double holds whole nanoseconds exactly up to 2^53, about 104 days of clock.
double wall_ns() { return static_cast<double>(now_ns()); }

double median(double* values, int n) {
    ::qsort(values, static_cast<size_t>(n), sizeof(double), [](const void* a, const void* b) {
        const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
        return x < y ? -1 : x > y;
    });
    // With 5 rounds this is index 2, the third smallest; an even n gives the upper middle value.
    return values[n / 2];
}

void report_rounds(const char* name, const char* first_name, double first_ns, const char* second_name, double second_ns,
                   double units) {
    // Dividing by units turns round times into per-unit times; the ratio is unaffected.
    Comparison c{Measurement{first_ns / units, static_cast<u64>(units)},
                 Measurement{second_ns / units, static_cast<u64>(units)}};
    report(name, first_name, second_name, c);
}

}  // namespace zb
