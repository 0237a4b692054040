/*
 * Checks how VESK_MIN_STACK sets the default stack size and that a spawned thread receives it.
 * Each child sets or clears the variable before its first min_stack call or spawn, because the
 * first answer is kept for the rest of the process. The child prints what it saw and the parent
 * compares the text.
 */
#include "zeph/sys_common/thread.hpp"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "tests/harness/harness.hpp"
#include "zeph/thread/builder.hpp"

// The default is computed once per process, so every case runs in a child
// of this process, which never asks for it itself.

namespace {

using core::usize;

// Gives 0 if the attributes cannot be read, which fails the range check in the caller.
usize own_stack_size() {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    usize size = 0;
    (void)::pthread_attr_getstack(&attr, &low, &size);
    (void)::pthread_attr_destroy(&attr);
    return size;
}

}  // namespace

TEST_CASE(vesk_min_stack_chooses_the_default_stack) {
    struct Case {
        const char* value;  // null: unset
        usize expected;
    };
    // A plain decimal number is taken as it is, even one as small as 4096. Empty, signed, partly
    // numeric, non-UTF-8 or too large values fall back to 2 MiB, 2097152 bytes.
    const Case cases[] = {
        {nullptr, 2097152},    {"65536", 65536},
        {"4096", 4096},        {"", 2097152},
        {"12ab", 2097152},     {"-5", 2097152},
        {"\xff\xfe", 2097152}, {"99999999999999999999999", 2097152},  // does not fit a machine word
    };
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child([&c] {
            if (c.value == nullptr)
                ::unsetenv("VESK_MIN_STACK");
            else
                ::setenv("VESK_MIN_STACK", c.value, 1);
            ::printf("%lu", zeph::sys_common::thread::min_stack());
        });
        char expected[32];
        ::snprintf(expected, sizeof expected, "%lu", c.expected);
        // Several rows expect the same size, so the value is printed to tell which one failed.
        if (!(r.out_str() == core::Str::from_c_str(expected))) ::printf("case: %s\n", c.value ? c.value : "(unset)");
        CHECK_EQ(r.out_str(), core::Str::from_c_str(expected));
    }
}

TEST_CASE(vesk_min_stack_is_read_once) {
    zt::ChildResult r = zt::run_in_child([] {
        ::setenv("VESK_MIN_STACK", "65536", 1);
        const usize first = zeph::sys_common::thread::min_stack();
        ::setenv("VESK_MIN_STACK", "8192", 1);
        ::printf("%lu %lu", first, zeph::sys_common::thread::min_stack());
    });
    CHECK_EQ(r.out_str(), "65536 65536");
}

TEST_CASE(spawned_threads_get_the_default_stack) {
    zt::ChildResult r = zt::run_in_child([] {
        ::setenv("VESK_MIN_STACK", "65536", 1);
        // The accepted range is 65536 up to, but not including, 131072, which leaves room for what
        // the C library adds.
        const usize size = zeph::thread::spawn([] { return own_stack_size(); }).join().unwrap();
        ::printf("%d", size >= 65536 && size < 65536 + 64 * 1024);
    });
    CHECK_EQ(r.out_str(), "1");
}
