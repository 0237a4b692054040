#include "zeph/sys/unix/thread_local_dtor.hpp"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"

namespace {

using zeph::sys::unix_::thread_local_dtor::register_dtor;

// Destructor records: each destructor appends its letter.
char order[32];
int order_len = 0;

void note(void* letter) { order[order_len++] = static_cast<char>(reinterpret_cast<core::usize>(letter)); }
void* letter(char c) { return reinterpret_cast<void*>(static_cast<core::usize>(c)); }

// 'B' registers 'D' while destructors run, and 'D' registers 'E'.
void note_then_register_e(void* l) {
    note(l);
    register_dtor(letter('E'), note);
}
void note_then_register_d(void* l) {
    note(l);
    register_dtor(letter('D'), note_then_register_e);
}

core::Str recorded() { return core::Str(order, static_cast<core::usize>(order_len)); }

void* run_on_thread(void* (*body)(void*)) {
    pthread_t t;
    ::pthread_create(&t, nullptr, body, nullptr);
    ::pthread_join(t, nullptr);
    return nullptr;
}

}  // namespace

TEST_CASE(destructors_run_at_thread_exit_newest_first) {
    order_len = 0;
    run_on_thread([](void*) -> void* {
        register_dtor(letter('A'), note);
        register_dtor(letter('B'), note_then_register_d);
        register_dtor(letter('C'), note);
        return nullptr;
    });
    // One registered during the pass runs right after the destructor that
    // registered it, before the older entries.
    CHECK_EQ(recorded(), "CBDEA");

    // A second thread has its own list; the first left nothing behind.
    order_len = 0;
    run_on_thread([](void*) -> void* {
        register_dtor(letter('x'), note);
        return nullptr;
    });
    CHECK_EQ(recorded(), "x");
}

namespace {

pthread_key_t late_key;

}  // namespace

// musl runs the destructors of keys in key order. One of a later key than
// the list's may register a destructor after the list has run; musl then
// makes another round, which runs it.
TEST_CASE(destructors_registered_after_the_list_ran_still_run) {
    order_len = 0;
    run_on_thread([](void*) -> void* {
        register_dtor(letter('A'), note);  // the list's key exists from here
        ::pthread_key_create(&late_key, [](void*) { register_dtor(letter('L'), note); });
        ::pthread_setspecific(late_key, letter('k'));
        return nullptr;
    });
    CHECK_EQ(recorded(), "AL");
    ::pthread_key_delete(late_key);
}

TEST_CASE(the_thread_that_calls_exit_runs_its_destructors) {
    zt::ChildResult r = zt::run_in_child([] {
        register_dtor(letter('1'), [](void*) { ::write(1, "first\n", 6); });
        register_dtor(letter('2'), [](void*) {
            ::write(1, "second\n", 7);
            register_dtor(letter('3'), [](void*) { ::write(1, "during\n", 7); });
        });
        ::exit(0);
    });
    CHECK(r.exited);
    CHECK_EQ(r.out_str(), "second\nduring\nfirst\n");
}
