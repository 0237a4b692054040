// A module the unwinder tests load with dlopen: its frames hold a cleanup
// and call back into the program, so a panic raised in the callback unwinds
// through an object that was not loaded at start-up.
#include "core/base.hpp"

extern "C" {
ZEPH_EXPORT void plugin_call(void (*callback)(int), int depth);
ZEPH_EXPORT int plugin_cleanups();
}

namespace {

int g_cleanups = 0;

struct Counted {
    ~Counted() { __atomic_add_fetch(&g_cleanups, 1, __ATOMIC_RELAXED); }
};

}  // namespace

ZEPH_NOINLINE void plugin_call(void (*callback)(int), int depth) {
    Counted c;
    if (depth <= 1) {
        callback(depth);
    } else {
        plugin_call(callback, depth - 1);
    }
    asm volatile("" ::: "memory");
}

int plugin_cleanups() { return __atomic_load_n(&g_cleanups, __ATOMIC_RELAXED); }
