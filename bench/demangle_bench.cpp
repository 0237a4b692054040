// Demangling: nanoseconds per name for C++ names (every C++ symbol of the
// library), against libiberty's cplus_demangle on the same names when its
// static library is installed (bench/demangle_iberty.c, a separate C
// program: the ratio is its time over ours); and for the two schemes of the
// demangler's own, alone (no other demangler of those schemes is run).
// Each operation demangles one name and renders it into a sink that only
// counts, as a backtrace's printer would.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "backtrace/demangle/demangle.hpp"
#include "bench/harness/bench.hpp"
#include "core/fmt/formatter.hpp"
#include "zeph/rt/entry.hpp"

namespace {

using core::Str;
using core::usize;

class Counter final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str s) override {
        n += s.len();
        return core::fmt::Ok;
    }
    usize n = 0;
};

usize render(Str name) {
    Counter c;
    core::fmt::Formatter f(c);
    (void)zeph::stacktrace::demangle::demangle(name).fmt(f);
    return c.n;
}

}  // namespace

int zeph_main() {
    static const char* const LIST = "/tmp/zeph_demangle_bench_names.txt";
    char command[1024];
    snprintf(command, sizeof command,
             "{ nm %s; nm -D %s; } 2>/dev/null | awk '{print $NF}' | grep '^_Z' | sort -u > %s", ZEPH_LIB_PATH,
             ZEPH_LIB_PATH, LIST);
    if (::system(command) != 0) return 1;
    FILE* f = fopen(LIST, "r");
    if (f == nullptr) return 1;
    ::alloc::string::String storage;
    ::alloc::vec::Vec<usize> ends;
    char line[8192];
    while (fgets(line, sizeof line, f) != nullptr) {
        line[strcspn(line, "\n")] = 0;
        storage.push_str(Str::from_c_str(line));
        ends.push(storage.len());
    }
    fclose(f);
    const usize n = ends.len();
    auto name = [&](usize i) {
        const usize start = i == 0 ? 0 : ends[i - 1];
        return Str(storage.as_str().data() + start, ends[i] - start);
    };

    usize i = 0;
    const zb::Measurement ours = zb::measure([&] {
        zb::do_not_optimize(render(name(i)));
        i = i + 1 == n ? 0 : i + 1;
    });
    printf("C++ names (%zu of the library): zeph %.1f ns/name\n", n, ours.ns_per_op);
    snprintf(command, sizeof command, "%s %s", ZEPH_IBERTY_BENCH, LIST);
    FILE* p = ::popen(command, "r");
    double theirs = 0;
    if (p != nullptr && fscanf(p, "%lf", &theirs) == 1 && theirs > 0) {
        printf("  libiberty cplus_demangle %.1f ns/name, ratio libiberty/zeph %.2f\n", theirs, theirs / ours.ns_per_op);
    } else {
        printf("  libiberty not available\n");
    }
    if (p != nullptr) ::pclose(p);

    static const Str LEGACY[] = {
        "_ZN4core3fmt5Write9write_fmt17h0123456789abcdefE",
        "_ZN91_$LT$alloc..vec..Vec$LT$T$GT$$u20$as$u20$core..ops..drop..Drop$GT$4drop17h0123456789abcdefE"};
    static const Str V0[] = {"_RNvMNtCs1234_4core3fmtNtB2_9Formatter3pad",
                             "_RINvNtCs1234_5alloc3vec8from_elemNtNtCs5678_4core3str3StrECs9_4main"};
    usize k = 0;
    zb::run("length-prefixed names", [&] {
        zb::do_not_optimize(render(LEGACY[k & 1]));
        ++k;
    });
    zb::run("tagged names", [&] {
        zb::do_not_optimize(render(V0[k & 1]));
        ++k;
    });
    return 0;
}
