// Byte-view search (core/slice/bytes.hpp) against musl's memmem and memchr,
// on the short lines that parsers of /proc files and wire formats search
// (one call per line, the searcher set up each time) and on a 64 KiB view.
// Ratios above 1 mean the library is faster.
#include <stdio.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "core/slice/bytes.hpp"
#include "zeph/rt/entry.hpp"

using core::Str;
using core::usize;
namespace bytes = core::slice::bytes;

namespace {

void run(const char* name, Str haystack, Str needle) {
    const bytes::Bytes h = haystack.as_bytes(), n = needle.as_bytes();
    const core::Option<usize> got = bytes::find(h, n);
    const void* want = ::memmem(haystack.data(), haystack.len(), needle.data(), needle.len());
    if (got.is_some() != (want != nullptr)) ::printf("warning: %s: the answers differ\n", name);
    zb::compare(
        name, "zeph", [&] { zb::do_not_optimize(bytes::find(h, n)); }, "memmem",
        [&] {
            zb::do_not_optimize(::memmem(haystack.data(), haystack.len(), needle.data(), needle.len()));
            zb::clobber_memory();
        });
}

}  // namespace

int zeph_main() {
    const Str mountinfo =
        "33 30 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec shared:9 - cgroup cgroup rw,cpu";
    run("mountinfo line, \" - \" found", mountinfo, " - ");
    run("mountinfo line, \"cpuset\" absent", mountinfo, "cpuset");
    run("cgroup line, \"::\" found", "0::/user.slice/user-1000.slice/session-2.scope", "::");
    static char big[65536];
    for (usize i = 0; i < sizeof big; ++i) big[i] = static_cast<char>('a' + i * 7 % 23);
    run("64 KiB, 9 B absent", Str(big, sizeof big), "ahovcjqxz");
    const bytes::Bytes line = mountinfo.as_bytes();
    zb::compare(
        "mountinfo line, byte '-'", "zeph", [&] { zb::do_not_optimize(bytes::find(line, '-')); }, "memchr",
        [&] {
            zb::do_not_optimize(::memchr(mountinfo.data(), '-', mountinfo.len()));
            zb::clobber_memory();
        });
    return 0;
}
