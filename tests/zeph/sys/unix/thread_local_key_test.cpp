#include "zeph/sys/unix/thread_local_key.hpp"

#include <pthread.h>
#include <stdio.h>

#include "tests/harness/harness.hpp"
#include "zeph/rt/entry.hpp"

namespace {

namespace imp = zeph::sys::unix_::thread_local_key;

// Values the key's destructor saw, in order.
void* destroyed[4];
int destroyed_count = 0;

void note_destroyed(void* value) { destroyed[destroyed_count++] = value; }

int own_value = 0;

}  // namespace

// Every case runs in a fresh child, whose first key is musl's key 0: this
// process itself creates none.
TEST_CASE(key_zero_is_a_real_key) {
    zt::ChildResult r = zt::run_in_child([] {
        const imp::Key key = imp::create(note_destroyed);
        int main_value = 0;
        imp::set(key, &main_value);
        pthread_t t;
        ::pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                // A new thread starts with null under the key.
                ::printf("thread sees %s\n", imp::get(0) == nullptr ? "null" : "a value");
                imp::set(0, &own_value);
                return nullptr;
            },
            nullptr);
        ::pthread_join(t, nullptr);
        ::printf("key %u, main value kept %d, destructor ran %d time(s) with the thread's value %d\n", key,
                 imp::get(key) == &main_value, destroyed_count, destroyed_count == 1 && destroyed[0] == &own_value);
    });
    CHECK(r.exited);
    CHECK_EQ(r.out_str(),
             "thread sees null\n"
             "key 0, main value kept 1, destructor ran 1 time(s) with the thread's value 1\n");
}

// These checks need a process in which the runtime has created no thread-local
// key and installed no signal handler yet, so this program has its own C
// entry instead of the library's start-up (the start object is then not
// linked in) and runs the harness directly.
extern "C" int main(int, char**);
extern "C" int main(int, char**) { return zeph_main(); }
