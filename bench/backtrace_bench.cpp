// Backtraces: capturing against a bare walk of the unwinder, and resolving
// the frames of one capture against addr2line.
//
// Capture: Backtrace::force_capture() at the bottom of `depth` frames (10,
// 50, 100) against _Unwind_Backtrace counting the same frames; the ratio is
// the walk's time over the capture's (1 would be "no cost beyond the walk").
//
// ZEPH_BENCH_DEPTH=N measures the capture at that depth only, and skips
// resolution (for callgrind: `ZEPH_BENCH_ITERS=1000 ZEPH_BENCH_DEPTH=50
// valgrind --tool=callgrind`, then the inclusive costs of capture_once and
// walk_once over their calls).
//
// Resolution: the 50-odd frames of one capture in the library and this
// program (both built with -g). Cold is the process's first resolution,
// parsing included (once, so it is timed directly); warm is a second
// resolution of the same addresses, per address. addr2line -f -i -C gets
// the same addresses in one batch per object; its per-address time is that
// run's time over the number of addresses.
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "backtrace/symbolize/symbolize.hpp"
#include "bench/harness/bench.hpp"
#include "zeph/backtrace.hpp"
#include "zeph/personality/unwind.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sys_common/backtrace.hpp"

namespace {

using core::u64;
using core::usize;

// One recursive function for both sides, with the body behind a pointer,
// so that both walks step through the same frames (a body inlined into the
// recursion changes every frame's unwind rules, and so the cost of each
// step).
ZEPH_NOINLINE void at_depth(int depth, void (*f)()) {
    if (depth <= 1) {
        f();
    } else {
        at_depth(depth - 1, f);
    }
    zb::clobber_memory();
}

_Unwind_Reason_Code count_frame(_Unwind_Context*, void* n) {
    ++*static_cast<usize*>(n);
    return _URC_NO_REASON;
}

ZEPH_NOINLINE void capture_once() { zb::do_not_optimize(zeph::backtrace::Backtrace::force_capture()); }

ZEPH_NOINLINE void walk_once() {
    usize n = 0;
    _Unwind_Backtrace(&count_frame, &n);
    zb::do_not_optimize(n);
}

u64 g_ips[256];
usize g_count = 0;

// The addresses of a capture made here.
ZEPH_NOINLINE void take_addresses() {
    zeph::backtrace::Backtrace b = zeph::backtrace::Backtrace::force_capture();
    (void)b;
    auto guard = zeph::sys_common::backtrace::lock();
    zeph::stacktrace::backtrace::trace_unsynchronized([&](const zeph::stacktrace::backtrace::Frame& f) {
        if (g_count < 256 && f.ip() != 0) g_ips[g_count++] = f.ip();
        return true;
    });
}

struct Object {
    u64 bias;
    char name[512];
};

// The object an address lies in (its path and load bias).
bool object_of(u64 addr, Object* out) {
    struct Find {
        u64 addr;
        Object* out;
        bool found;
    } find{addr, out, false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Find& f = *static_cast<Find*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                const u64 start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && f.addr >= start && f.addr < start + ph.p_memsz) {
                    f.out->bias = info->dlpi_addr;
                    const char* n = info->dlpi_name;
                    if (n == nullptr || n[0] == '\0') n = "/proc/self/exe";
                    snprintf(f.out->name, sizeof f.out->name, "%s", n);
                    f.found = true;
                    return 1;
                }
            }
            return 0;
        },
        &find);
    return find.found;
}

}  // namespace

int zeph_main() {
    const char* only = ::getenv("ZEPH_BENCH_DEPTH");
    for (int depth : {10, 50, 100}) {
        if (only != nullptr && atoi(only) != depth) continue;
        char name[64];
        snprintf(name, sizeof name, "capture, depth %d", depth);
        zb::compare(
            name, "capture", [&] { at_depth(depth, &capture_once); }, "_Unwind_Backtrace",
            [&] { at_depth(depth, &walk_once); });
    }

    if (only != nullptr) return 0;

    // The addresses of one capture at depth 50.
    at_depth(50, &take_addresses);
    const usize count = g_count;
    const u64* ips = g_ips;

    usize symbols = 0;
    auto resolve_all = [&] {
        auto guard = zeph::sys_common::backtrace::lock();
        for (usize i = 0; i < count; ++i)
            zeph::stacktrace::symbolize::resolve_unsynchronized(ips[i], [&](const auto&) { ++symbols; });
    };
    const double t0 = zb::wall_ns();
    resolve_all();
    const double cold = zb::wall_ns() - t0;
    const zb::Measurement warm = zb::measure(resolve_all);

    // addr2line, one batch per object.
    double addr2line = 0;
    bool have_addr2line = true;
    static bool done[256];
    for (usize i = 0; i < count && have_addr2line; ++i) {
        if (done[i]) continue;
        Object obj;
        if (!object_of(ips[i] - 1, &obj)) continue;
        char command[16384];
        int n = snprintf(command, sizeof command, "addr2line -f -i -C -e '%s'", obj.name);
        for (usize k = i; k < count; ++k) {
            Object other;
            if (done[k] || !object_of(ips[k] - 1, &other) || strcmp(other.name, obj.name) != 0) continue;
            done[k] = true;
            n += snprintf(command + n, sizeof command - static_cast<usize>(n), " %lx", ips[k] - 1 - obj.bias);
        }
        snprintf(command + n, sizeof command - static_cast<usize>(n), " >/dev/null");
        const double a0 = zb::wall_ns();
        if (::system(command) != 0) have_addr2line = false;
        addr2line += zb::wall_ns() - a0;
    }

    printf("resolution of %zu addresses:\n", count);
    printf("  cold, first resolution:   %12.0f ns\n", cold);
    printf("  warm, per address:        %12.1f ns\n", warm.ns_per_op / double(count));
    if (have_addr2line) {
        printf("  addr2line -f -i -C batch: %12.0f ns   cold ratio addr2line/zeph: %.2f\n", addr2line,
               addr2line / cold);
        printf("  addr2line per address:    %12.1f ns   warm ratio addr2line/zeph: %.2f\n", addr2line / double(count),
               (addr2line / double(count)) / (warm.ns_per_op / double(count)));
    }
    return 0;
}
