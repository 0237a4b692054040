// Panics caught by catch_unwind, against setjmp/longjmp, the C library's way
// of leaving several frames at once.
//
// Each operation raises at the bottom of a chain of `depth` frames (1, 10,
// 50) and returns to the catching frame: for the library, a panic with a
// literal message (the hook replaced by an empty one, so the figures are the
// runtime's, not standard error's), unwinding through frames that each hold
// an object with a destructor; for the C library, longjmp out of the same
// chain, which runs no destructors. The ratio is longjmp's time over the
// panic's: below 1 the C library is faster, as expected, since a panic
// does strictly more work (a heap-allocated exception, two table-driven
// passes over the frames, cleanups), so the ratio shows the cost of that.
//
// With ZEPH_PANIC_COUNT=DEPTH:COUNT in the environment it only raises COUNT
// panics at DEPTH and exits: scripts/panic_count.sh runs that under callgrind
// for instruction counts per panic and per frame, which timing cannot give
// without noise.
//
// The last line is the panicking test of lock guards while nobody panics,
// against one relaxed load of a global: it must be that load and nothing
// more (no thread-local access; objdump of `probe_panicking` shows it).
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench/harness/bench.hpp"
#include "core/panicking.hpp"
#include "zeph/panic.hpp"
#include "zeph/rt/entry.hpp"

namespace {

int g_sink = 0;

struct Counted {
    ~Counted() { zb::do_not_optimize(++g_sink); }
};

// The `depth == 0` exits only keep the compiler from calling these
// recursions endless.
ZEPH_NOINLINE void panic_at(int depth) {
    if (depth == 0) return;
    Counted c;
    if (depth <= 1) core::panicking::panic("bench");
    panic_at(depth - 1);
    zb::clobber_memory();
}

jmp_buf g_jump;

ZEPH_NOINLINE void jump_at(int depth) {
    if (depth == 0) return;
    volatile int frame = depth;
    if (depth <= 1) ::longjmp(g_jump, 1);
    jump_at(depth - 1);
    zb::do_not_optimize(frame);
}

}  // namespace

// Outside the anonymous namespace so that its name is easy to find in the
// disassembly.
ZEPH_NOINLINE bool probe_panicking();
ZEPH_NOINLINE bool probe_panicking() { return zeph::panicking::panicking(); }

namespace {

unsigned long g_word = 0;
ZEPH_NOINLINE bool probe_load() { return __atomic_load_n(&g_word, __ATOMIC_RELAXED) != 0; }

}  // namespace

int zeph_main() {
    zeph::panic::set_hook([](const zeph::panic::PanicInfo&) {});
    if (const char* count = ::getenv("ZEPH_PANIC_COUNT")) {
        int depth = 0, panics = 0;
        if (::sscanf(count, "%d:%d", &depth, &panics) != 2 || depth < 1) return 2;
        for (int i = 0; i < panics; ++i) {
            auto r = zeph::panic::catch_unwind([&] { panic_at(depth); });
            zb::do_not_optimize(r.is_err());
        }
        return 0;
    }
    for (int depth : {1, 10, 50}) {
        char name[64];
        ::snprintf(name, sizeof name, "catch at depth %d", depth);
        zb::compare(
            name, "catch_unwind",
            [&] {
                auto r = zeph::panic::catch_unwind([&] { panic_at(depth); });
                zb::do_not_optimize(r.is_err());
            },
            "longjmp",
            [&] {
                if (setjmp(g_jump) == 0) jump_at(depth);
                zb::clobber_memory();
            });
    }
    zb::compare(
        "panicking() while nobody panics", "panicking()", [] { zb::do_not_optimize(probe_panicking()); },
        "relaxed load", [] { zb::do_not_optimize(probe_load()); });
    return 0;
}
