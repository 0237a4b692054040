// The symbolizer against addr2line: a probe program built in several ways
// (DWARF 4 and 5, -O0 and -O2, compressed sections in both forms, a debug
// file found by debug link, stripped to .symtab and to .dynsym) resolves
// addresses of its own functions (their starts and middles); the frames,
// names, files and lines must be those `addr2line -f -i` gives.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "alloc/string.hpp"
#include "tests/harness/harness.hpp"

namespace {

using ::alloc::string::String;
using core::Str;

bool run(const char* command, String& out) {
    FILE* p = ::popen(command, "r");
    if (p == nullptr) return false;
    char buf[8192];
    while (fgets(buf, sizeof buf, p) != nullptr) out.push_str(Str::from_c_str(buf));
    return ::pclose(p) == 0;
}

// The next line of `text` at *at, with addr2line's discriminator note and
// its "??:?" spelling of an unknown line made comparable.
Str next_line(Str text, core::usize* at) {
    const char* start = text.data() + *at;
    core::usize n = 0;
    while (*at + n < text.len() && start[n] != '\n') ++n;
    *at += n + 1;
    Str line(start, n);
    for (core::usize i = 0; i + 16 <= line.len(); ++i)
        if (__builtin_memcmp(line.data() + i, " (discriminator ", 16) == 0) line = Str(line.data(), i);
    // A file without a line is as unknown as no file.
    if (line.len() >= 2 && line.data()[line.len() - 2] == ':' && line.data()[line.len() - 1] == '?') line = "??:0";
    return line;
}

// Compares the probe's output for the addresses with addr2line's; the
// addresses are read from the symbol table of `symbols_of`.
void agrees_with_addr2line(const char* probe, const char* symbols_of, const char* oracle, const char* wrap = "") {
    char command[16384];
    snprintf(command, sizeof command, "nm -S --defined-only '%s'", symbols_of);
    String symbols;
    CHECK(run(command, symbols));
    // Each function's start and middle, for at most 300 functions.
    String addrs;
    core::usize at = 0;
    int functions = 0;
    while (at < symbols.len() && functions < 300) {
        const Str line = next_line(symbols.as_str(), &at);
        char buf[512];
        const core::usize n = line.len() < sizeof buf - 1 ? line.len() : sizeof buf - 1;
        __builtin_memcpy(buf, line.data(), n);
        buf[n] = '\0';
        unsigned long start, size;
        char type;
        if (sscanf(buf, "%lx %lx %c", &start, &size, &type) != 3) continue;
        if (type != 't' && type != 'T' && type != 'W' && type != 'w') continue;
        char piece[64];
        snprintf(piece, sizeof piece, "%lx %lx ", start, start + size / 2);
        addrs.push_str(Str::from_c_str(piece));
        ++functions;
    }
    CHECK(addrs.len() > 0);
    snprintf(command, sizeof command, "addr2line -a -f -i -e '%s' %.*s", oracle, static_cast<int>(addrs.len()),
             addrs.as_str().data());
    String want;
    if (!run(command, want)) {
        fprintf(stderr, "skipped: addr2line missing\n");
        return;
    }
    snprintf(command, sizeof command, "%s'%s' %.*s", wrap, probe, static_cast<int>(addrs.len()), addrs.as_str().data());
    String got;
    CHECK(run(command, got));

    // Both print, per address, the address and then name and location
    // lines for each frame, innermost first.
    struct Group {
        Str lines[64];
        core::usize count;
    };
    auto next_group = [](Str text, core::usize* pos, Group* g) {
        g->count = 0;
        if (*pos >= text.len()) return false;
        g->lines[g->count++] = next_line(text, pos);
        while (*pos < text.len() && text.data()[*pos] != '0' && g->count < 64)
            g->lines[g->count++] = next_line(text, pos);
        return true;
    };
    core::usize a = 0, b = 0;
    int mismatches = 0;
    static Group w, g;
    while (next_group(want.as_str(), &a, &w) && next_group(got.as_str(), &b, &g)) {
        // musl's start file includes crt1.c from Scrt1.c; the line table
        // names crt1.c (file 1 of DWARF 5), where addr2line says Scrt1.c.
        bool skip = false;
        for (core::usize i = 0; i < w.count; ++i)
            if (zt::contains(w.lines[i], "crt/Scrt1.c")) skip = true;
        if (skip) continue;
        auto has_name = [](const Group& group, Str name) {
            for (core::usize k = 1; k < group.count; k += 2)
                if (group.lines[k] == name) return true;
            return false;
        };
        bool same = w.count == g.count;
        for (core::usize i = 0; same && i < w.count; ++i) {
            if (w.lines[i] == g.lines[i]) continue;
            // addr2line gives the function's symbol name to the innermost
            // frame when that frame starts at the function's first byte,
            // even when it is an inlined one; this symbolizer gives it to
            // the function itself. The names trade places.
            const bool name_line = i % 2 == 1;
            if (name_line && w.count > 3 && (has_name(g, w.lines[i]) || has_name(w, g.lines[i]))) continue;
            // The same function spelled by its symbol on one side (a clone,
            // ".constprop.0", or an internal function) and by its debug
            // name on the other.
            const bool mangled_w = w.lines[i].len() > 2 && w.lines[i].data()[0] == '_' && w.lines[i].data()[1] == 'Z';
            const bool mangled_g = g.lines[i].len() > 2 && g.lines[i].data()[0] == '_' && g.lines[i].data()[1] == 'Z';
            if (name_line && mangled_w != mangled_g) continue;
            same = false;
        }
        if (!same && ++mismatches <= 5) {
            fprintf(stderr, "%s at %.*s: addr2line gave %zu lines, the probe %zu\n", probe,
                    static_cast<int>(w.lines[0].len()), w.lines[0].data(), w.count, g.count);
            for (core::usize i = 1; i < w.count || i < g.count; ++i) {
                const Str x = i < w.count ? w.lines[i] : Str("-");
                const Str y = i < g.count ? g.lines[i] : Str("-");
                fprintf(stderr, "  %.*s | %.*s\n", static_cast<int>(x.len()), x.data(), static_cast<int>(y.len()),
                        y.data());
            }
        }
    }
    CHECK(a >= want.len() && b >= got.len());
    CHECK_EQ(mismatches, 0);
}

}  // namespace

TEST_CASE(every_build_of_the_probe_agrees_with_addr2line) {
    char list[4096];
    snprintf(list, sizeof list, "%s", ZEPH_PROBES);
    for (char* p = strtok(list, ","); p != nullptr; p = strtok(nullptr, ",")) {
        // A build whose compressed sections addr2line cannot read comes
        // with a decompressed copy for it.
        char plain[1024];
        snprintf(plain, sizeof plain, "%s.plain", p);
        agrees_with_addr2line(p, p, ::access(plain, R_OK) == 0 ? plain : p);
    }
}

TEST_CASE(separate_and_stripped_debug_information) {
    // Through .gnu_debuglink; then names from .symtab alone and from
    // .dynsym alone (addr2line reads the same tables).
    static const char* const SUFFIXES[] = {".split", ".symtab", ".dynsym"};
    for (const char* suffix : SUFFIXES) {
        char path[1024];
        snprintf(path, sizeof path, "%s%s", ZEPH_PROBE_O2, suffix);
        agrees_with_addr2line(path, ZEPH_PROBE_O2, path);
    }
}

TEST_CASE(debug_files_by_build_id_and_a_stale_one) {
    // Files under /usr/lib/debug only in a private mount namespace.
    if (::system("unshare -m true 2>/dev/null") != 0) {
        fprintf(stderr, "skipped: no mount namespace\n");
        return;
    }
    auto wrap_with = [](const char* debug_file, char* out, core::usize size) {
        snprintf(out, size,
                 "unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs none /usr/lib/debug && "
                 "id=$(readelf -n %s | grep \"Build ID\" | sed \"s/.*: //\") && "
                 "dir=/usr/lib/debug/.build-id/$(echo $id | cut -c1-2) && mkdir -p $dir && "
                 "cp %s $dir/$(echo $id | cut -c3-).debug && exec \"$0\" \"$@\"' ",
                 ZEPH_PROBE_BUILD_ID, debug_file);
    };
    char stripped[1024], debug[1024], wrap[2048];
    snprintf(stripped, sizeof stripped, "%s.stripped", ZEPH_PROBE_BUILD_ID);
    snprintf(debug, sizeof debug, "%s.debug", ZEPH_PROBE_BUILD_ID);
    // The stripped program resolves through its debug file as the
    // unstripped one does.
    wrap_with(debug, wrap, sizeof wrap);
    agrees_with_addr2line(stripped, ZEPH_PROBE_BUILD_ID, ZEPH_PROBE_BUILD_ID, wrap);
    // A debug file of another build at that path is not used: names come
    // from the symbol table alone, as for the stripped program.
    char other[1024];
    snprintf(other, sizeof other, "%s.split.debug", ZEPH_PROBE_O2);
    wrap_with(other, wrap, sizeof wrap);
    agrees_with_addr2line(stripped, ZEPH_PROBE_BUILD_ID, stripped, wrap);
}
