// The futex locks (zeph/sys/unix/locks/) against musl's pthread mutex,
// reader-writer lock and condition variable, in the same process.
//
// Uncontended: one thread locks and unlocks in a loop (the harness's median
// of batches). Contended: 2, 4 and 8 threads lock, increment a shared
// counter and unlock as fast as they can for a fixed time; the figure is the
// wall time divided by all threads' operations together (the cost of one
// hand-over of the lock), the median of several alternating runs. The
// reader-writer lock runs three mixes: writers only, readers only, and one
// write in sixteen. Ping-pong: two threads pass a turn back and forth through
// one mutex and one condition variable; the figure is per hand-over.
//
// Ratios are pthread / zeph: above 1, the library is faster.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "bench/harness/bench.hpp"
#include "bench/harness/threads.hpp"
#include "core/time/duration.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sys/unix/locks/futex_condvar.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"
#include "zeph/sys/unix/locks/futex_rwlock.hpp"

using core::u64;
using zeph::sys::unix_::locks::futex_condvar::Condvar;
using zeph::sys::unix_::locks::futex_mutex::Mutex;
using zeph::sys::unix_::locks::futex_rwlock::RwLock;

namespace {

// ------------------------------------------------------------ lock adapters
// Each adapter gives exclusive (lock/unlock) and shared (lock_shared/
// unlock_shared) access; for a mutex both are the same.

struct ZephMutex {
    Mutex m;
    void lock() { m.lock(); }
    void unlock() { m.unlock(); }
    void lock_shared() { m.lock(); }
    void unlock_shared() { m.unlock(); }
};

struct PthreadMutex {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    void lock() { ::pthread_mutex_lock(&m); }
    void unlock() { ::pthread_mutex_unlock(&m); }
    void lock_shared() { ::pthread_mutex_lock(&m); }
    void unlock_shared() { ::pthread_mutex_unlock(&m); }
};

struct ZephRwLock {
    RwLock l;
    void lock() { l.write(); }
    void unlock() { l.write_unlock(); }
    void lock_shared() { l.read(); }
    void unlock_shared() { l.read_unlock(); }
};

struct PthreadRwLock {
    pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
    void lock() { ::pthread_rwlock_wrlock(&l); }
    void unlock() { ::pthread_rwlock_unlock(&l); }
    void lock_shared() { ::pthread_rwlock_rdlock(&l); }
    void unlock_shared() { ::pthread_rwlock_unlock(&l); }
};

// --------------------------------------------------------------- contended

// writes_per_16: how many of every 16 operations take the lock exclusively.
template <class Lock> struct Contended {
    Lock lock;
    alignas(128) u64 shared_counter = 0;
    zb::Race race;
    int writes_per_16 = 16;
    int outside_work = 0;

    // One thread's operations until the race stops.
    u64 work(int index) {
        u64 ops = 0;
        const int writes = writes_per_16;
        const int outside = outside_work;
        u64 x = static_cast<u64>(index);
        while (race.running()) {
            for (int i = 0; i < 16; ++i) {
                if (i < writes) {
                    lock.lock();
                    shared_counter = shared_counter + 1;
                    lock.unlock();
                } else {
                    lock.lock_shared();
                    zb::do_not_optimize(shared_counter);
                    lock.unlock_shared();
                }
                // Work between two acquisitions: a chain of dependent
                // multiplications, about 1 ns each.
                for (int k = 0; k < outside; ++k) {
                    x = x * 6364136223846793005u + 1442695040888963407u;
                    zb::do_not_optimize(x);
                }
            }
            ops += 16;
        }
        return ops;
    }

    // Nanoseconds per operation, all threads together.
    double run(int threads, int writes, int outside, u64 duration_ns) {
        writes_per_16 = writes;
        outside_work = outside;
        return race.run(threads, duration_ns, [this](int index) { return work(index); });
    }
};

template <class Ours, class Theirs>
void contended(const char* name, const char* theirs_name, int writes, int outside = 0) {
    static Contended<Ours> ours;
    static Contended<Theirs> theirs;
    zb::compare_races(
        name, [&](int threads, u64 ns) { return ours.run(threads, writes, outside, ns); }, theirs_name,
        [&](int threads, u64 ns) { return theirs.run(threads, writes, outside, ns); });
}

// --------------------------------------------------------------- ping-pong

struct ZephPair {
    Mutex m;
    Condvar c;
    void lock() { m.lock(); }
    void unlock() { m.unlock(); }
    void wait() { c.wait(m); }
    void notify() { c.notify_one(); }
};

struct PthreadPair {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    void lock() { ::pthread_mutex_lock(&m); }
    void unlock() { ::pthread_mutex_unlock(&m); }
    void wait() { ::pthread_cond_wait(&c, &m); }
    void notify() { ::pthread_cond_signal(&c); }
};

template <class Pair> struct PingPong {
    Pair pair;
    int turn = 0;
    u64 rounds = 0;

    void play(int me) {
        for (u64 i = 0; i < rounds; ++i) {
            pair.lock();
            while (turn != me) pair.wait();
            turn = 1 - me;
            pair.unlock();
            pair.notify();
        }
    }
    static void* second(void* p) {
        static_cast<PingPong*>(p)->play(1);
        return nullptr;
    }
    // Nanoseconds per hand-over.
    double run(u64 n) {
        turn = 0;
        rounds = n;
        pthread_t id;
        const u64 start = zb::now_ns();
        if (::pthread_create(&id, nullptr, &second, this) != 0) ::abort();
        play(0);
        ::pthread_join(id, nullptr);
        return static_cast<double>(zb::now_ns() - start) / static_cast<double>(2 * n);
    }
};

void ping_pong() {
    static PingPong<ZephPair> ours;
    static PingPong<PthreadPair> theirs;
    // Size the rounds so one run lasts about a fifth of the measuring time.
    const double probe = ours.run(2000);
    const u64 rounds = static_cast<u64>(static_cast<double>(zb::run_ms()) * 1e6 / zb::RACE_RUNS / 2 / probe) + 100;
    double a[zb::RACE_RUNS], b[zb::RACE_RUNS];
    for (int r = 0; r < zb::RACE_RUNS; ++r) {
        a[r] = ours.run(rounds);
        b[r] = theirs.run(rounds);
    }
    zb::report_medians("condvar ping-pong", "", a, "pthread_cond", b);
}

}  // namespace

int zeph_main() {
    ::printf("uncontended (one thread); ratio = pthread / zeph\n");
    {
        static Mutex m;
        static pthread_mutex_t pm = PTHREAD_MUTEX_INITIALIZER;
        zb::compare(
            "mutex lock+unlock", "zeph",
            [&] {
                m.lock();
                zb::clobber_memory();
                m.unlock();
            },
            "pthread_mutex",
            [&] {
                ::pthread_mutex_lock(&pm);
                zb::clobber_memory();
                ::pthread_mutex_unlock(&pm);
            });
    }
    {
        static RwLock l;
        static pthread_rwlock_t pl = PTHREAD_RWLOCK_INITIALIZER;
        zb::compare(
            "rwlock read+unlock", "zeph",
            [&] {
                l.read();
                zb::clobber_memory();
                l.read_unlock();
            },
            "pthread_rwlock",
            [&] {
                ::pthread_rwlock_rdlock(&pl);
                zb::clobber_memory();
                ::pthread_rwlock_unlock(&pl);
            });
        zb::compare(
            "rwlock write+unlock", "zeph",
            [&] {
                l.write();
                zb::clobber_memory();
                l.write_unlock();
            },
            "pthread_rwlock",
            [&] {
                ::pthread_rwlock_wrlock(&pl);
                zb::clobber_memory();
                ::pthread_rwlock_unlock(&pl);
            });
    }

    ::printf("\ncontended (all threads together); ratio = pthread / zeph\n");
    contended<ZephMutex, PthreadMutex>("mutex", "pthread_mutex", 16);
    contended<ZephMutex, PthreadMutex>("mutex, 40 ns work between", "pthread_mutex", 16, 40);
    contended<ZephRwLock, PthreadRwLock>("rwlock, writers only", "pthread_rwlock", 16);
    contended<ZephRwLock, PthreadRwLock>("rwlock, readers only", "pthread_rwlock", 0);
    contended<ZephRwLock, PthreadRwLock>("rwlock, 1 write in 16", "pthread_rwlock", 1);

    ::printf("\n");
    ping_pong();
    return 0;
}
