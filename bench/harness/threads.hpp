// Helpers for the benchmarks that run several threads at once, where the
// harness's batches (one thread) do not apply.
//
//     static zb::Race race;
//     double ns = race.run(4, zb::run_ms() * 1'000'000 / zb::RACE_RUNS, [&](int index) {
//         u64 ops = 0;
//         while (race.running()) { work(); ++ops; }
//         return ops;                        // this thread's operations
//     });
//
// A Race starts its threads together, lets them run for a fixed wall time
// and returns that time divided by all threads' operations together (the cost
// of one operation when they compete). `compare_races` runs two contenders
// RACE_RUNS times each, alternately, at 2, 4 and 8 threads, and prints the
// medians and their ratio (theirs / ours) in the line format that
// `report_medians` prints for any pair of run sets.
#pragma once

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "bench/harness/bench.hpp"
#include "core/base.hpp"
#include "core/lang/initializer_list.hpp"

namespace zb {

inline void sleep_ns(u64 ns) {
    ::timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (::nanosleep(&t, &t) != 0) continue;
}

// The measuring time in milliseconds (ZEPH_BENCH_MS, default 300).
inline u64 run_ms() {
    const char* text = ::getenv("ZEPH_BENCH_MS");
    return text != nullptr && *text != '\0' ? ::strtoull(text, nullptr, 10) : 300;
}

constexpr int MAX_THREADS = 8;
constexpr int RACE_RUNS = 5;

class Race {
public:
    // Whether the threads should go on; `work` polls it between operations.
    bool running() const { return !__atomic_load_n(&stop_, __ATOMIC_RELAXED); }

    // Runs `work(index)` on `threads` (at most MAX_THREADS) new threads,
    // released together once all have started, for about `duration_ns`;
    // each returns its count of operations. Nanoseconds per operation, all
    // threads together.
    template <class Work> double run(int threads, u64 duration_ns, Work work) {
        struct Arg {
            Race* race;
            Work* work;
            int index;
        };
        void* (*worker)(void*) = [](void* p) -> void* {
            Arg* a = static_cast<Arg*>(p);
            Race& r = *a->race;
            __atomic_fetch_add(&r.ready_, 1, __ATOMIC_SEQ_CST);
            while (!__atomic_load_n(&r.go_, __ATOMIC_ACQUIRE)) __builtin_ia32_pause();
            r.slots_[a->index].ops = (*a->work)(a->index);
            return nullptr;
        };
        ready_ = go_ = stop_ = 0;
        pthread_t ids[MAX_THREADS];
        Arg args[MAX_THREADS];
        for (int i = 0; i < threads; ++i) {
            args[i] = Arg{this, &work, i};
            if (::pthread_create(&ids[i], nullptr, worker, &args[i]) != 0) ::abort();
        }
        while (__atomic_load_n(&ready_, __ATOMIC_SEQ_CST) < threads) sleep_ns(100'000);
        const u64 start = now_ns();
        __atomic_store_n(&go_, 1, __ATOMIC_RELEASE);
        sleep_ns(duration_ns);
        __atomic_store_n(&stop_, 1, __ATOMIC_RELAXED);
        for (int i = 0; i < threads; ++i) ::pthread_join(ids[i], nullptr);
        const u64 elapsed = now_ns() - start;
        u64 total = 0;
        for (int i = 0; i < threads; ++i) total += slots_[i].ops;
        return static_cast<double>(elapsed) / static_cast<double>(total);
    }

private:
    // Per-thread operation counts on their own cache lines.
    struct alignas(128) Slot {
        u64 ops;
    };

    alignas(128) int ready_ = 0;
    int go_ = 0;
    int stop_ = 0;
    Slot slots_[MAX_THREADS];
};

inline int compare_doubles(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Sorts both sets of RACE_RUNS figures and prints one line: the medians and
// the ratio theirs / ours. `column` says what the line is for (a thread
// count), or is empty.
inline void report_medians(const char* name, const char* column, double* ours, const char* theirs_name,
                           double* theirs) {
    ::qsort(ours, RACE_RUNS, sizeof ours[0], compare_doubles);
    ::qsort(theirs, RACE_RUNS, sizeof theirs[0], compare_doubles);
    const double a = ours[RACE_RUNS / 2], b = theirs[RACE_RUNS / 2];
    ::printf("%-28s %-9s   zeph %8.1f ns/op   %-15s %8.1f ns/op   ratio %6.2fx\n", name, column, a, theirs_name, b,
             b / a);
    ::fflush(stdout);
}

// `ours(threads, duration_ns)` and `theirs(...)` each run one race and
// return its nanoseconds per operation.
template <class Ours, class Theirs>
void compare_races(const char* name, Ours ours, const char* theirs_name, Theirs theirs) {
    const u64 duration_ns = run_ms() * 1'000'000 / RACE_RUNS;
    for (int threads : {2, 4, 8}) {
        double a[RACE_RUNS], b[RACE_RUNS];
        for (int r = 0; r < RACE_RUNS; ++r) {
            a[r] = ours(threads, duration_ns);
            b[r] = theirs(threads, duration_ns);
        }
        char column[24];  // "-2147483648 threads"
        ::snprintf(column, sizeof column, "%d threads", threads);
        report_medians(name, column, a, theirs_name, b);
    }
}

}  // namespace zb
