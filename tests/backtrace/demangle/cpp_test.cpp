// C++ names: agreement with binutils' c++filt (default style) on a corpus
// of awkward names and, when the tools are installed, on every symbol of
// the library and of this program; the short form; hostile names.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "backtrace/demangle/demangle.hpp"
#include "tests/harness/harness.hpp"

namespace {

using ::alloc::string::String;
using core::Str;
using zeph::stacktrace::demangle::demangle;
using zeph::stacktrace::demangle::Style;

struct Case {
    Str mangled;
    Str shown;
};

constexpr Case CORPUS[] = {
#include "tests/backtrace/demangle/cpp_corpus.inc"
};

String plain(Str s) { return alloc::fmt::format<"{}">(demangle(s)); }
String alt(Str s) { return alloc::fmt::format<"{:#}">(demangle(s)); }

// Runs `command` and reads its output lines into `lines` (at most `cap`),
// backed by `storage`. Returns the count, or -1 when it could not run.
long read_lines(const char* command, String& storage, Str* lines, long cap) {
    FILE* p = ::popen(command, "r");
    if (p == nullptr) return -1;
    char buf[8192];
    while (fgets(buf, sizeof buf, p) != nullptr) storage.push_str(Str::from_c_str(buf));
    if (::pclose(p) != 0) return -1;
    long count = 0;
    const char* at = storage.as_str().data();
    const char* end = at + storage.len();
    while (at < end && count < cap) {
        const char* nl = static_cast<const char*>(::memchr(at, '\n', static_cast<core::usize>(end - at)));
        if (nl == nullptr) nl = end;
        lines[count++] = Str(at, static_cast<core::usize>(nl - at));
        at = nl + 1;
    }
    return count;
}

// Compares with c++filt on every C++ symbol of a binary; false when the
// tools are missing.
bool agrees_on_symbols_of(const char* path) {
    constexpr long CAP = 40000;
    static Str mangled[CAP];
    static Str shown[CAP];
    char command[1024];
    snprintf(command, sizeof command,
             "command -v nm >/dev/null && command -v c++filt >/dev/null && "
             "{ nm '%s'; nm -D '%s'; } 2>/dev/null | awk '{print $NF}' | grep '^_Z' | sort -u",
             path, path);
    String names;
    const long n = read_lines(command, names, mangled, CAP);
    if (n <= 0) return false;
    snprintf(command, sizeof command,
             "{ nm '%s'; nm -D '%s'; } 2>/dev/null | awk '{print $NF}' | grep '^_Z' | sort -u | c++filt", path, path);
    String filtered;
    const long m = read_lines(command, filtered, shown, CAP);
    CHECK_EQ(m, n);
    if (m != n) return true;
    long mismatches = 0;
    for (long i = 0; i < n; ++i) {
        const String got = plain(mangled[i]);
        if (!(got.as_str() == shown[i]) && ++mismatches <= 10) CHECK_EQ(got.as_str(), shown[i]);
    }
    CHECK_EQ(mismatches, 0);
    return true;
}

}  // namespace

TEST_CASE(agrees_with_cxxfilt_on_the_corpus) {
    for (const Case& c : CORPUS) {
        const String shown = plain(c.mangled);
        CHECK_EQ(shown.as_str(), c.shown);
        // What C++ tools leave alone is not recognized either.
        if (c.mangled == c.shown) CHECK(demangle(c.mangled).style() == Style::None);
    }
}

TEST_CASE(agrees_with_cxxfilt_on_the_library_and_this_program) {
    if (!agrees_on_symbols_of(ZEPH_LIB_PATH)) {
        fprintf(stderr, "skipped: nm or c++filt missing\n");
        return;
    }
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    CHECK(n > 0);
    if (n <= 0) return;
    self[n] = '\0';
    CHECK(agrees_on_symbols_of(self));
}

TEST_CASE(short_form_drops_parameter_lists_and_return_types) {
    struct Alt {
        Str mangled;
        Str shown;
    };
    static constexpr Alt CASES[] = {
        {"_ZNK1A1fEv", "A::f"},
        {"_ZN1AIiE1fIcEEvT_", "A<int>::f<char>"},
        {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()"},
        {"_Z1fv.constprop.0.isra.0.cold", "f [clone .constprop.0] [clone .isra.0] [clone .cold]"},
        {"_Z1fIiEPFvvEv", "f<int>"},
        {"_ZTV1A", "vtable for A"},
        {"_ZN12_GLOBAL__N_11xE", "(anonymous namespace)::x"},
        {"_ZN3foo2h1E", "foo::h1"},
    };
    for (const Alt& c : CASES) {
        const String shown = alt(c.mangled);
        CHECK_EQ(shown.as_str(), c.shown);
    }
    // A namespace member reads as C++; a length-prefixed name with a hash
    // keeps its own scheme.
    CHECK(demangle("_ZN12_GLOBAL__N_11xE").style() == Style::Cpp);
    CHECK(demangle("_ZN3foo17h0123456789abcdefE").style() == Style::Legacy);
}

TEST_CASE(hostile_names_stay_bounded) {
    // Nesting deeper than the parser's limit: not recognized.
    String deep;
    deep.push_str("_Z1f");
    for (int i = 0; i < 5000; ++i) deep.push('P');
    deep.push('i');
    CHECK(demangle(deep.as_str()).style() == Style::None);
    const String deep_shown = plain(deep.as_str());
    CHECK_EQ(deep_shown.as_str(), deep.as_str());

    // More nodes than the arena holds: not recognized.
    String wide;
    wide.push_str("_Z1f");
    for (int i = 0; i < 3000; ++i) wide.push_str("Pi");
    CHECK(demangle(wide.as_str()).style() == Style::None);

    // Each template argument list repeats the previous one twice through
    // substitutions: the printed form would double at every level. It is
    // bounded by the work limit (and then not shown half printed).
    String doubling;
    doubling.push_str("_Z1fI1AIiiE");
    for (int i = 0; i < 30; ++i) {
        char piece[32];
        snprintf(piece, sizeof piece, "1AIS%d_S%d_E", 2 * i, 2 * i);
        doubling.push_str(Str::from_c_str(piece));
    }
    doubling.push_str("EvT_");
    const String shown = plain(doubling.as_str());
    CHECK(shown.len() <= 1000100);

    // Truncations of a real name never crash and never half print.
    const Str real =
        "_ZN4core6result8internal12fail_showingIN4zeph2io5ErrorEEEvNS_11conditionalIXaa23is_trivially_"
        "copyable_vIT_ElestS7_mlLi2EstPvES7_RKS7_E4typeENS_3StrESt15source_location";
    for (core::usize n = 0; n < real.len(); ++n) {
        const Str cut(real.data(), n);
        CHECK(plain(cut).len() > 0 || n == 0);
    }
}
