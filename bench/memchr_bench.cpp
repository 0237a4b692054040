// Byte search: core::slice::memchr::memchr and memrchr against musl's memchr
// and memrchr, on views from 16 bytes to 64 KiB. The byte is placed at the
// far end (the last byte for memchr, the first for memrchr), so every byte is
// read. Ratios above 1 mean the library is faster.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "core/slice/memchr.hpp"
#include "zeph/rt/entry.hpp"

using core::Slice;
using core::u8;
using core::usize;

namespace {

void report_gbps(const char* name, usize bytes, const zb::Comparison& c) {
    double a = static_cast<double>(bytes) / c.first.ns_per_op, b = static_cast<double>(bytes) / c.second.ns_per_op;
    ::printf("%-22s zeph %8.2f GB/s %8.2f ns   musl %8.2f GB/s %8.2f ns   ratio %6.2fx\n", name, a, c.first.ns_per_op,
             b, c.second.ns_per_op, c.ratio());
    ::fflush(stdout);
}

}  // namespace

int zeph_main() {
    constexpr usize MAX = 64 * 1024;
    // One byte off alignment, as views into larger buffers usually are.
    u8* storage = static_cast<u8*>(::malloc(MAX + 64));
    if (storage == nullptr) return 1;
    u8* buf = storage + 1;
    zb::Rng rng{1};
    for (usize i = 0; i < MAX; ++i) buf[i] = static_cast<u8>('a' + rng.next() % 26);

    for (usize size : {usize{16}, usize{64}, usize{256}, usize{4096}, MAX}) {
        char name[48];
        buf[size - 1] = '#';
        Slice<const u8> view(buf, size);
        auto zeph = [&] { zb::do_not_optimize(core::slice::memchr::memchr('#', view)); };
        auto musl = [&] {
            zb::do_not_optimize(::memchr(buf, '#', size));
            zb::clobber_memory();
        };
        ::snprintf(name, sizeof name, "memchr %zu", size);
        report_gbps(name, size,
                    zb::compare_raw(&zb::run_batch<decltype(zeph)>, &zeph, &zb::run_batch<decltype(musl)>, &musl));
        buf[size - 1] = 'a';

        buf[0] = '#';
        auto zeph_r = [&] { zb::do_not_optimize(core::slice::memchr::memrchr('#', view)); };
        auto musl_r = [&] {
            zb::do_not_optimize(::memrchr(buf, '#', size));
            zb::clobber_memory();
        };
        ::snprintf(name, sizeof name, "memrchr %zu", size);
        report_gbps(
            name, size,
            zb::compare_raw(&zb::run_batch<decltype(zeph_r)>, &zeph_r, &zb::run_batch<decltype(musl_r)>, &musl_r));
        buf[0] = 'a';
    }

    // Short views at random lengths 0..31: the byte-loop and first-vector paths.
    static usize lengths[1024];
    for (usize& len : lengths) len = rng.next() % 32;
    usize k = 0;
    auto zeph_short = [&] {
        usize len = lengths[k++ & 1023];
        zb::do_not_optimize(core::slice::memchr::memchr('#', Slice<const u8>(buf, len)));
    };
    usize k2 = 0;
    auto musl_short = [&] {
        usize len = lengths[k2++ & 1023];
        zb::do_not_optimize(::memchr(buf, '#', len));
        zb::clobber_memory();
    };
    report_gbps("memchr 0..31 random", 16,
                zb::compare_raw(&zb::run_batch<decltype(zeph_short)>, &zeph_short, &zb::run_batch<decltype(musl_short)>,
                                &musl_short));
    ::free(storage);
    return 0;
}
