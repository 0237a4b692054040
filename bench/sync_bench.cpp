// The higher synchronization objects against their plain equivalents, in
// the same process:
//
// - Once after completion against one acquire load of a word and a compare
//   (what a completed Once should cost);
// - the public Mutex (futex word, poison flag and guard) against musl's
//   pthread mutex and against the bare futex mutex underneath, uncontended,
//   alone and with a second (idle) thread alive;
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
#include <unistd.h>

#include "bench/harness/bench.hpp"
#include "bench/harness/threads.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/sync/once.hpp"
#include "zeph/sync/rwlock.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"
#include "zeph/sys_common/remutex.hpp"

using core::u64;
using core::usize;

namespace {

constinit zeph::sync::Once once;
usize plain_word = 3;
u64 once_value = 0;

ZEPH_NOINLINE void never_called() { ::abort(); }

// ------------------------------------------------------------- contended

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

template <class Lock> struct Contended {
    Lock lock;
    zb::Race race;

    double run(int threads, u64 duration_ns) {
        return race.run(threads, duration_ns, [this](int) {
            u64 ops = 0;
            while (race.running()) {
                for (int i = 0; i < 16; ++i) lock.increment();
                ops += 16;
            }
            return ops;
        });
    }
};

// The public Mutex against musl's and against the futex mutex underneath,
// no other thread taking it.
void uncontended_mutex() {
    static constinit zeph::sync::Mutex<u64> m(0);
    static pthread_mutex_t pm = PTHREAD_MUTEX_INITIALIZER;
    static u64 pvalue = 0;
    static zeph::sys::unix_::locks::futex_mutex::Mutex raw;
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

// An idle thread, blocked in read(2) until `stop` writes to its pipe: locks
// must take their multi-threaded paths while it lives.
struct IdleThread {
    int pipe_fds[2];
    pthread_t thread;

    IdleThread() {
        if (::pipe(pipe_fds) != 0) ::abort();
        auto wait = [](void* arg) -> void* {
            char byte;
            (void)!::read(*static_cast<int*>(arg), &byte, 1);
            return nullptr;
        };
        if (::pthread_create(&thread, nullptr, wait, &pipe_fds[0]) != 0) ::abort();
    }
    ~IdleThread() {
        (void)!::write(pipe_fds[1], "x", 1);
        ::pthread_join(thread, nullptr);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
    }
};

void contended() {
    static Contended<ZephMutex> ours;
    static Contended<PthreadMutex> theirs;
    zb::compare_races(
        "Mutex<u64> increment", [](int threads, u64 ns) { return ours.run(threads, ns); }, "pthread_mutex",
        [](int threads, u64 ns) { return theirs.run(threads, ns); });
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
    uncontended_mutex();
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

    ::printf("\nuncontended, a second thread alive and idle; ratio = other / zeph\n");
    {
        IdleThread idle;
        uncontended_mutex();
    }

    ::printf("\ncontended (all threads together); ratio = pthread / zeph\n");
    contended();
    return 0;
}
