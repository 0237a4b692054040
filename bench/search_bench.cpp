// Substring search: the Two-Way searcher (core::str::pattern::StrSearcher,
// first match) against musl's memmem, in GB/s of haystack.
//
// Cases:
//   - natural text: English prose (the GPL-3 text when the system has it,
//     else generated prose), needles of 4 to 64 bytes that do not occur, so
//     the whole haystack is searched;
//   - periodic: "aaa...ab" needles in a haystack of "aaa...", where a naive
//     search is quadratic;
//   - long needles: 256 and 1024 bytes of the text with the last byte
//     changed, and a needle that occurs once, at the end.
// Ratios above 1 mean the library is faster.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "core/str/pattern.hpp"
#include "zeph/rt/entry.hpp"

using core::Str;
using core::u8;
using core::usize;

namespace {

constexpr usize HAYSTACK = 1024 * 1024;

// Fills `buf` with prose: lines of the license text in random order (so that
// long stretches do not repeat), or generated sentences without it.
void fill_prose(char* buf, usize n) {
    usize len = 0;
    zb::Rng rng{9};
    static char text[65536];
    usize got = 0;
    if (FILE* f = ::fopen("/usr/share/common-licenses/GPL-3", "r")) {
        got = ::fread(text, 1, sizeof text, f);
        ::fclose(f);
    }
    static usize line_start[4096];
    usize lines = 0;
    for (usize i = 0; i < got && lines < 4096; ++i)
        if (i == 0 || text[i - 1] == '\n') line_start[lines++] = i;
    while (lines > 1 && len < n) {
        usize k = rng.next() % (lines - 1);
        usize from = line_start[k], to = line_start[k + 1];
        for (usize i = from; i < to && len < n; ++i) buf[len++] = text[i];
    }
    static const char* const WORDS[] = {"the ",  "of ",   "program ", "license ", "software ", "you ",
                                        "to ",   "and ",  "a ",       "or ",      "work ",     "any ",
                                        "this ", "that ", "is ",      "in ",      "copy ",     "may "};
    while (len < n) {
        const char* w = WORDS[rng.next() % 18];
        while (*w != '\0' && len < n) buf[len++] = *w++;
    }
}

double gbps(usize bytes, double ns) { return static_cast<double>(bytes) / ns; }

void run(const char* name, Str haystack, Str needle) {
    auto zeph = [&] {
        core::str::pattern::StrSearcher s = core::str::pattern::StrSearcher::new_(haystack, needle);
        zb::do_not_optimize(s.next_match());
    };
    auto musl = [&] {
        zb::do_not_optimize(::memmem(haystack.data(), haystack.len(), needle.data(), needle.len()));
        zb::clobber_memory();
    };
    // Both must agree on the answer.
    core::str::pattern::StrSearcher check = core::str::pattern::StrSearcher::new_(haystack, needle);
    core::Option<core::str::pattern::Range> m = check.next_match();
    const void* found = ::memmem(haystack.data(), haystack.len(), needle.data(), needle.len());
    long zeph_at = m.is_some() ? static_cast<long>(m.unwrap_unchecked().start) : -1;
    long musl_at = found ? static_cast<const char*>(found) - haystack.data() : -1;
    if (zeph_at != musl_at) ::printf("warning: %s: zeph found %ld, musl %ld\n", name, zeph_at, musl_at);

    zb::Comparison c = zb::compare_raw(&zb::run_batch<decltype(zeph)>, &zeph, &zb::run_batch<decltype(musl)>, &musl);
    // Bytes examined: up to the match, or the whole haystack.
    usize bytes = zeph_at >= 0 ? static_cast<usize>(zeph_at) + needle.len() : haystack.len();
    ::printf("%-34s zeph %8.2f GB/s   musl memmem %8.2f GB/s   ratio %7.2fx\n", name, gbps(bytes, c.first.ns_per_op),
             gbps(bytes, c.second.ns_per_op), c.ratio());
    ::fflush(stdout);
}

}  // namespace

int zeph_main() {
    char* prose = static_cast<char*>(::malloc(HAYSTACK));
    char* as = static_cast<char*>(::malloc(HAYSTACK));
    char* needle_buf = static_cast<char*>(::malloc(4096));
    if (prose == nullptr || as == nullptr || needle_buf == nullptr) return 1;
    fill_prose(prose, HAYSTACK);
    ::memset(as, 'a', HAYSTACK);

    for (usize size : {usize{64 * 1024}, HAYSTACK}) {
        Str text(prose, size);
        const char* label = size == HAYSTACK ? "1MiB" : "64KiB";
        char name[64];
        // Natural text, needles that do not occur.
        static const Str ABSENT[] = {"zqxj", "Free Softwarf", "the terms of this License, extended",
                                     "you may convey a work covered by this License in any medium"};
        for (Str needle : ABSENT) {
            ::snprintf(name, sizeof name, "prose %s, absent %zu B", label, needle.len());
            run(name, text, needle);
        }
        // Periodic needles in "aaa...".
        for (usize n : {usize{16}, usize{64}, usize{256}}) {
            ::memset(needle_buf, 'a', n - 1);
            needle_buf[n - 1] = 'b';
            ::snprintf(name, sizeof name, "a^%zu b in a^n %s", n - 1, label);
            run(name, Str(as, size), Str(needle_buf, n));
        }
        // "ab" repeated: periodic with period 2, broken at the end.
        ::snprintf(name, sizeof name, "(ab)^32 c in (ab)^n %s", label);
        {
            char* ab = static_cast<char*>(::malloc(size));
            for (usize i = 0; i < size; ++i) ab[i] = i % 2 ? 'b' : 'a';
            for (usize i = 0; i < 64; ++i) needle_buf[i] = i % 2 ? 'b' : 'a';
            needle_buf[64] = 'c';
            run(name, Str(ab, size), Str(needle_buf, 65));
            ::free(ab);
        }
        // Long needles cut from the text, the last byte changed.
        for (usize n : {usize{256}, usize{1024}}) {
            ::memcpy(needle_buf, prose + 5000, n);
            needle_buf[n - 1] = '\x01';
            ::snprintf(name, sizeof name, "prose %s, absent %zu B", label, n);
            run(name, text, Str(needle_buf, n));
        }
        // A long needle that occurs once, at the end.
        {
            ::memcpy(needle_buf, prose + size - 300, 300);
            ::snprintf(name, sizeof name, "prose %s, 300 B at the end", label);
            run(name, text, Str(needle_buf, 300));
        }
    }
    ::free(prose);
    ::free(as);
    ::free(needle_buf);
    return 0;
}
