#include "zeph/sys_common/thread_local_key.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>

#include "tests/harness/harness.hpp"
#include "zeph/rt/entry.hpp"

// The library's keys come from here: this definition takes the place of the
// C library's for the whole process, so that tests can make creation return
// key 0 every time or fail once. By default it forwards.
namespace {

enum class Creation { Forward, AlwaysZero, FailOnce };
Creation creation = Creation::Forward;
int creations = 0;

}  // namespace

extern "C" int pthread_key_create(pthread_key_t* key, void (*dtor)(void*)) {
    creations += 1;
    if (creation == Creation::AlwaysZero) {
        *key = 0;
        return 0;
    }
    if (creation == Creation::FailOnce) {
        // Only once: reporting the panic may need keys of its own.
        creation = Creation::Forward;
        return EAGAIN;
    }
    using Create = int (*)(pthread_key_t*, void (*)(void*));
    static Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_key_create"));
    return real(key, dtor);
}

namespace {

using zeph::sys_common::thread_local_key::Key;
using zeph::sys_common::thread_local_key::StaticKey;

void* destroyed = nullptr;
int destroyed_count = 0;
void note_destroyed(void* value) {
    destroyed = value;
    destroyed_count += 1;
}

constinit StaticKey KEY{note_destroyed};
int thread_value = 0;

}  // namespace

// Every case runs in a fresh child, whose first key is musl's key 0: this
// process itself creates none.
TEST_CASE(static_key_swaps_key_zero_for_another) {
    zt::ChildResult r = zt::run_in_child([] {
        pthread_key_t first = 1;
        ::pthread_key_create(&first, nullptr);
        ::pthread_key_delete(first);
        const auto key = KEY.key();
        int main_value = 0;
        KEY.set(&main_value);
        pthread_t t;
        ::pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                ::printf("thread: %s, same key %d\n", KEY.get() == nullptr ? "null" : "value", KEY.key() == KEY.key());
                KEY.set(&thread_value);
                return nullptr;
            },
            nullptr);
        ::pthread_join(t, nullptr);
        ::printf("first %u, key nonzero %d, creations %d, main kept %d, destructor %d with %d\n", first, key != 0,
                 creations, KEY.get() == &main_value, destroyed_count, destroyed == &thread_value);
    });
    CHECK(r.exited);
    // The probe, key 0 (taken by the StaticKey and given back) and its replacement.
    CHECK_EQ(r.out_str(),
             "thread: null, same key 1\n"
             "first 0, key nonzero 1, creations 3, main kept 1, destructor 1 with 1\n");
}

namespace {

constinit StaticKey RACED{nullptr};
constexpr int RACERS = 8;
int ready = 0;
pthread_key_t seen[RACERS];

}  // namespace

TEST_CASE(racing_threads_settle_on_one_key) {
    zt::ChildResult r = zt::run_in_child([] {
        pthread_t threads[RACERS];
        for (int i = 0; i < RACERS; ++i) {
            ::pthread_create(
                &threads[i], nullptr,
                [](void* slot) -> void* {
                    __atomic_add_fetch(&ready, 1, __ATOMIC_RELAXED);
                    while (__atomic_load_n(&ready, __ATOMIC_RELAXED) < RACERS) {
                    }
                    *static_cast<pthread_key_t*>(slot) = RACED.key();
                    return nullptr;
                },
                &seen[i]);
        }
        for (pthread_t t : threads) ::pthread_join(t, nullptr);
        int same = 0;
        for (pthread_t k : seen) same += k == RACED.key();
        ::printf("%d of %d\n", same, RACERS);
    });
    CHECK(r.exited);
    CHECK_EQ(r.out_str(), "8 of 8\n");
}

TEST_CASE(owned_key_is_created_at_once) {
    zt::ChildResult r = zt::run_in_child([] {
        const int before = creations;
        Key key(nullptr);
        int value = 0;
        key.set(&value);
        // A Key may be 0 (nothing reserves it) and is a real key.
        ::printf("%d %u %d\n", creations - before, key.key(), key.get() == &value);
    });
    CHECK(r.exited);
    CHECK_EQ(r.out_str(), "1 0 1\n");
}

TEST_CASE(failures_of_key_creation) {
    zt::ChildResult r = zt::run_in_child([] {
        // A real key first: musl sets up the thread's key table then, and
        // deleting key 0 needs it.
        pthread_key_t probe;
        ::pthread_key_create(&probe, nullptr);
        creation = Creation::AlwaysZero;
        (void)KEY.key();
    });
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: assertion failed: key != 0\n");

    r = zt::run_in_child([] {
        creation = Creation::FailOnce;
        (void)KEY.key();
    });
    CHECK(r.exited && r.status == 101);
    CHECK(zt::contains(r.err_str(), "assertion failed: `(left == right)`\n  left: `11`,\n right: `0`"));
}

// These checks need a process in which the runtime has created no thread-local
// key and installed no signal handler yet, so this program has its own C
// entry instead of the library's start-up (the start object is then not
// linked in) and runs the harness directly.
extern "C" int main(int, char**);
extern "C" int main(int, char**) { return zeph_main(); }
