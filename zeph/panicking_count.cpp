// The storage of the panic counts and their operations.
#include "zeph/panicking.hpp"

namespace zeph::panicking::panic_count {

usize GLOBAL_PANIC_COUNT = 0;

namespace {

// A plain word: only its own thread reads or writes it.
__thread usize LOCAL_PANIC_COUNT = 0;

}  // namespace

Increased increase() {
    const usize global = __atomic_fetch_add(&GLOBAL_PANIC_COUNT, 1, __ATOMIC_RELAXED);
    const usize local = ++LOCAL_PANIC_COUNT;
    return Increased{(global & ALWAYS_ABORT_FLAG) != 0, local};
}

void decrease() {
    __atomic_fetch_sub(&GLOBAL_PANIC_COUNT, 1, __ATOMIC_RELAXED);
    --LOCAL_PANIC_COUNT;
}

usize get_count() { return LOCAL_PANIC_COUNT; }

void set_always_abort() { __atomic_fetch_or(&GLOBAL_PANIC_COUNT, ALWAYS_ABORT_FLAG, __ATOMIC_RELAXED); }

bool is_zero_slow_path() { return LOCAL_PANIC_COUNT == 0; }

}  // namespace zeph::panicking::panic_count
