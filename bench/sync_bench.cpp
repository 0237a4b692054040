// The higher synchronization objects against their plain equivalents, in
// the same process:
//
// - Once after completion against one acquire load of a word and a compare
//   (what a completed Once should cost);
// - the public Mutex (futex word, poison flag and guard) against musl's
//   pthread mutex and against the bare futex mutex underneath, uncontended;
// - the public RwLock's read and write against pthread_rwlock;
// - ReentrantMutex (first and nested lock) against a recursive pthread mutex;
// - the public Mutex under contention (2, 4 and 8 threads incrementing one
//   counter; wall time over all threads' operations) against pthread_mutex.
//
// Ratios are the second / the first: above 1, the first (the library) is
// faster.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "bench/harness/bench.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/sync/once.hpp"
#include "zeph/sync/rwlock.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"
#include "zeph/sys_common/remutex.hpp"

using core::u64;
using core::usize;

namespace {

u64 now_ns() {
    ::timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<u64>(t.tv_sec) * 1'000'000'000 + static_cast<u64>(t.tv_nsec);
}

void sleep_ns(u64 ns) {
    ::timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (::nanosleep(&t, &t) != 0) {
    }
}

u64 run_ms() {
    const char* text = ::getenv("ZEPH_BENCH_MS");
    return text != nullptr && *text != '\0' ? ::strtoull(text, nullptr, 10) : 300;
}

constinit zeph::sync::Once once;
usize plain_word = 3;
u64 once_value = 0;

ZEPH_NOINLINE void never_called() { ::abort(); }

// ------------------------------------------------------------- contended

constexpr int MAX_THREADS = 8;

struct ZephMutex {
    zeph::sync::Mutex<u64> m{0};
    void increment() {
        auto g = m.lock().unwrap();
        *g += 1;
    }
};

struct PthreadMutex {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    u64 value = 0;
    void increment() {
        ::pthread_mutex_lock(&m);
        value += 1;
        ::pthread_mutex_unlock(&m);
    }
};

struct alignas(128) Slot {
    u64 ops;
};

template <class Lock> struct Contended {
    Lock lock;
    alignas(128) int ready = 0;
    int go = 0;
    int stop = 0;
    Slot slots[MAX_THREADS];

    struct Arg {
        Contended* self;
        int index;
    };

    static void* worker(void* p) {
        Arg* a = static_cast<Arg*>(p);
        Contended& c = *a->self;
        __atomic_fetch_add(&c.ready, 1, __ATOMIC_SEQ_CST);
        while (!__atomic_load_n(&c.go, __ATOMIC_ACQUIRE)) __builtin_ia32_pause();
        u64 ops = 0;
        while (!__atomic_load_n(&c.stop, __ATOMIC_RELAXED)) {
            for (int i = 0; i < 16; ++i) c.lock.increment();
            ops += 16;
        }
        c.slots[a->index].ops = ops;
        return nullptr;
    }

    double run(int threads, u64 duration_ns) {
        ready = go = stop = 0;
        pthread_t ids[MAX_THREADS];
        Arg args[MAX_THREADS];
        for (int i = 0; i < threads; ++i) {
            args[i] = Arg{this, i};
            if (::pthread_create(&ids[i], nullptr, &worker, &args[i]) != 0) ::abort();
        }
        while (__atomic_load_n(&ready, __ATOMIC_SEQ_CST) < threads) sleep_ns(100'000);
        const u64 start = now_ns();
        __atomic_store_n(&go, 1, __ATOMIC_RELEASE);
        sleep_ns(duration_ns);
        __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
        for (int i = 0; i < threads; ++i) ::pthread_join(ids[i], nullptr);
        const u64 elapsed = now_ns() - start;
        u64 total = 0;
        for (int i = 0; i < threads; ++i) total += slots[i].ops;
        return static_cast<double>(elapsed) / static_cast<double>(total);
    }
};

int compare_doubles(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

void contended() {
    constexpr int RUNS = 5;
    const u64 duration_ns = run_ms() * 1'000'000 / RUNS;
    static Contended<ZephMutex> ours;
    static Contended<PthreadMutex> theirs;
    for (int threads : {2, 4, 8}) {
        double a[RUNS], b[RUNS];
        for (int r = 0; r < RUNS; ++r) {
            a[r] = ours.run(threads, duration_ns);
            b[r] = theirs.run(threads, duration_ns);
        }
        ::qsort(a, RUNS, sizeof a[0], compare_doubles);
        ::qsort(b, RUNS, sizeof b[0], compare_doubles);
        ::printf("%-28s %d threads   zeph %8.1f ns/op   %-15s %8.1f ns/op   ratio %6.2fx\n", "Mutex<u64> increment",
                 threads, a[RUNS / 2], "pthread_mutex", b[RUNS / 2], b[RUNS / 2] / a[RUNS / 2]);
        ::fflush(stdout);
    }
}

}  // namespace

int zeph_main() {
    once.call_once([] { once_value = 1; });

    // Eight checks per body, so that the position of the harness's loop in
    // the code (which changes the timing of a two-instruction body by a
    // cycle) weighs little; the figures are per eight checks.
    ::printf("completed Once, 8 checks per op; ratio = plain load / Once\n");
    zb::compare(
        "Once::call_once, complete", "Once",
        [] {
            for (int i = 0; i < 8; ++i) {
                once.call_once(never_called);
                zb::clobber_memory();
            }
        },
        "acquire load",
        [] {
            for (int i = 0; i < 8; ++i) {
                if (__atomic_load_n(&plain_word, __ATOMIC_ACQUIRE) != 3) never_called();
                zb::clobber_memory();
            }
        });

    ::printf("\nuncontended (one thread); ratio = other / zeph\n");
    {
        static constinit zeph::sync::Mutex<u64> m(0);
        static pthread_mutex_t pm = PTHREAD_MUTEX_INITIALIZER;
        static u64 pvalue = 0;
        static zeph::sys::unix::locks::futex_mutex::Mutex raw;
        static u64 raw_value = 0;
        zb::compare(
            "Mutex lock+unlock", "zeph",
            [] {
                auto g = m.lock().unwrap();
                *g += 1;
            },
            "pthread_mutex",
            [] {
                ::pthread_mutex_lock(&pm);
                pvalue += 1;
                ::pthread_mutex_unlock(&pm);
            });
        zb::compare(
            "Mutex lock+unlock", "zeph",
            [] {
                auto g = m.lock().unwrap();
                *g += 1;
            },
            "futex mutex",
            [] {
                raw.lock();
                raw_value += 1;
                zb::clobber_memory();
                raw.unlock();
            });
        zb::compare(
            "Mutex try_lock+unlock", "zeph",
            [] {
                auto r = m.try_lock();
                if (r.is_ok()) *r.unwrap_unchecked() += 1;
            },
            "pthread_mutex",
            [] {
                if (::pthread_mutex_trylock(&pm) == 0) {
                    pvalue += 1;
                    ::pthread_mutex_unlock(&pm);
                }
            });
    }
    {
        static constinit zeph::sync::RwLock<u64> l(0);
        static pthread_rwlock_t pl = PTHREAD_RWLOCK_INITIALIZER;
        static u64 pvalue = 0;
        zb::compare(
            "RwLock read+unlock", "zeph",
            [] {
                auto g = l.read().unwrap();
                zb::do_not_optimize(*g);
            },
            "pthread_rwlock",
            [] {
                ::pthread_rwlock_rdlock(&pl);
                zb::do_not_optimize(pvalue);
                ::pthread_rwlock_unlock(&pl);
            });
        zb::compare(
            "RwLock write+unlock", "zeph",
            [] {
                auto g = l.write().unwrap();
                *g += 1;
            },
            "pthread_rwlock",
            [] {
                ::pthread_rwlock_wrlock(&pl);
                pvalue += 1;
                ::pthread_rwlock_unlock(&pl);
            });
    }
    {
        using zeph::sys_common::remutex::ReentrantMutex;
        static constinit ReentrantMutex<u64> rm(0);
        static pthread_mutex_t prm;
        pthread_mutexattr_t attr;
        ::pthread_mutexattr_init(&attr);
        ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        ::pthread_mutex_init(&prm, &attr);
        zb::compare(
            "ReentrantMutex lock+unlock", "zeph",
            [] {
                auto g = rm.lock();
                zb::do_not_optimize(*g);
            },
            "pthread recursive",
            [] {
                ::pthread_mutex_lock(&prm);
                zb::clobber_memory();
                ::pthread_mutex_unlock(&prm);
            });
        auto outer = rm.lock();
        ::pthread_mutex_lock(&prm);
        zb::compare(
            "ReentrantMutex nested", "zeph",
            [] {
                auto g = rm.lock();
                zb::do_not_optimize(*g);
            },
            "pthread recursive",
            [] {
                ::pthread_mutex_lock(&prm);
                zb::clobber_memory();
                ::pthread_mutex_unlock(&prm);
            });
        ::pthread_mutex_unlock(&prm);
    }

    ::printf("\ncontended (all threads together); ratio = pthread / zeph\n");
    contended();
    return 0;
}
