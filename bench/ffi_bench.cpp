// C strings and byte-string case operations against what a C program does:
//   CString::new_ + drop      memchr for a nul, malloc(n + 1), memcpy, free
//   eq_ignore_ascii_case      musl's strncasecmp (which stops at a nul; the
//                             inputs have none)
//   make_ascii_lowercase      a tolower loop
// on lengths typical of names and paths. Ratios above 1 mean the library is
// faster.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "alloc/ffi/c_str.hpp"
#include "bench/harness/bench.hpp"
#include "core/slice/ascii_case.hpp"
#include "zeph/rt/entry.hpp"

using core::Slice;
using core::u8;
using core::usize;

int zeph_main() {
    constexpr usize MAX = 4096;
    // Static storage keeps about 12 KiB off the stack and starts zeroed; the fill loop stops at
    // MAX, so the extra last byte stays nul.
    static u8 text[MAX + 1], upper[MAX + 1], scratch[MAX + 1];
    zb::Rng rng{7};
    for (usize i = 0; i < MAX; ++i) {
        // About one byte in four is a slash and the rest are letters a to z. No nul occurs, so the
        // scans below run the full length instead of stopping early.
        u8 c = static_cast<u8>(rng.next() % 4 == 0 ? '/' : 'a' + rng.next() % 26);
        text[i] = c;
        // toupper leaves '/' alone, so upper differs from text just in letter case and the
        // equality benchmark has to compare all size bytes before answering true.
        upper[i] = static_cast<u8>(::toupper(c));
    }

    for (usize size : {usize{8}, usize{24}, usize{64}, usize{256}}) {
        char name[48];
        Slice<const u8> view(text, size);
        auto zeph = [&] { zb::do_not_optimize(alloc::ffi::CString::new_(view).is_ok()); };
        auto musl = [&] {
            bool ok = ::memchr(text, 0, size) == nullptr;
            char* p = static_cast<char*>(::malloc(size + 1));
            ::memcpy(p, text, size);
            p[size] = '\0';
            // Letting the pointer escape before the free keeps the compiler from removing the
            // malloc, copy and free as a pair without effect.
            zb::do_not_optimize(p);
            ::free(p);
            zb::do_not_optimize(ok);
        };
        ::snprintf(name, sizeof name, "CString::new_ %zu", size);
        zb::compare(name, "zeph", zeph, "musl", musl);
    }

    for (usize size : {usize{8}, usize{24}, usize{64}, usize{256}, MAX}) {
        char name[48];
        Slice<const u8> a(text, size), b(upper, size);
        auto zeph = [&] { zb::do_not_optimize(core::slice::eq_ignore_ascii_case(a, b)); };
        auto musl = [&] {
            zb::do_not_optimize(
                ::strncasecmp(reinterpret_cast<const char*>(text), reinterpret_cast<const char*>(upper), size) == 0);
            zb::clobber_memory();
        };
        ::snprintf(name, sizeof name, "eq_ignore_ascii_case %zu", size);
        zb::compare(name, "zeph", zeph, "musl", musl);
    }

    for (usize size : {usize{8}, usize{24}, usize{64}, usize{256}, MAX}) {
        char name[48];
        // Lowercasing works in place, so both bodies first restore the uppercase input; without
        // that, later operations would run on text already in lowercase. The copy's cost is part
        // of both timings and pulls the ratio toward 1.
        auto zeph = [&] {
            ::memcpy(scratch, upper, size);
            core::slice::make_ascii_lowercase(Slice<u8>(scratch, size));
            zb::clobber_memory();
        };
        auto musl = [&] {
            ::memcpy(scratch, upper, size);
            for (usize i = 0; i < size; ++i) scratch[i] = static_cast<u8>(::tolower(scratch[i]));
            zb::clobber_memory();
        };
        ::snprintf(name, sizeof name, "make_ascii_lowercase %zu", size);
        zb::compare(name, "zeph", zeph, "musl", musl);
    }
    return 0;
}
