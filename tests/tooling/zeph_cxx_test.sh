#!/bin/sh
# The build tree's zeph-c++ compiles and links a user's program, in one step
# and in two, and passes g++'s options through.
# Usage: zeph_cxx_test.sh ZEPH_CXX SOURCE_DIR WORK_DIR
zeph_cxx=$1
src=$2
work=$3
. "$src/common.sh"
fresh_dir "$work"

expected='hello, world from zeph-c++'

"$zeph_cxx" -O2 -Wall -Wextra -Werror "$src/hello.cpp" -o "$work/hello" || fail "one-step build failed"
expect_output "$expected" "$work/hello"
musl_interpreter "$work/hello"

# Compile and link as separate commands, as make does.
"$zeph_cxx" -c -g "$src/hello.cpp" -o "$work/hello.o" || fail "compiling with -c failed"
"$zeph_cxx" "$work/hello.o" -o "$work/hello2" || fail "linking the object failed"
expect_output "$expected" "$work/hello2"

# Commands that do not link still work (their exact arguments are checked below).
"$zeph_cxx" -fsyntax-only -Werror "$src/hello.cpp" || fail "-fsyntax-only failed"
"$zeph_cxx" -E "$src/hello.cpp" -o "$work/hello.ii" || fail "-E failed"
grep -q 'zeph_main' "$work/hello.ii" || fail "-E output lacks the program"

# Options reach g++: a macro definition and a failing -Werror.
printf '#include "zeph/rt/entry.hpp"\nint zeph_main() { return VALUE; }\n' >"$work/status.cpp"
"$zeph_cxx" -DVALUE=7 "$work/status.cpp" -o "$work/status" || fail "building with -D failed"
"$work/status"
[ $? -eq 7 ] || fail "zeph_main's result is not the exit status"
printf '#include "zeph/rt/entry.hpp"\nint zeph_main() { int unused; return 0; }\n' >"$work/warn.cpp"
"$zeph_cxx" -Wall -Werror -c "$work/warn.cpp" -o "$work/warn.o" 2>/dev/null && fail "-Werror was not passed through"

# The exact command lines, seen through a stand-in for g++ that prints its
# arguments one per line.
printf '#!/bin/sh\nprintf "%%s\\n" "$@"\n' >"$work/fake-g++"
chmod +x "$work/fake-g++"
args() {
    ZEPH_CXX=$work/fake-g++ "$zeph_cxx" "$@" | tr '\n' ' '
}
specs_count() {
    printf '%s\n' "$1" | tr ' ' '\n' | grep -c '^-specs='
}
for mode in -c -S -E -fsyntax-only -M -MM; do
    line=$(args "$mode" a.cpp)
    case $line in
        *-nodefaultlibs* | *-lzeph*) fail "$mode got link options: $line" ;;
    esac
    case $line in
        *' -nostdinc++ -std=c++20 -fno-rtti -isystem '*" $mode a.cpp ") ;;
        *) fail "$mode: unexpected command: $line" ;;
    esac
    [ "$(specs_count "$line")" = 1 ] || fail "$mode: the specs file is not given once: $line"
done
line=$(args -O2 a.o -o prog -lm)
case $line in
    *' -nodefaultlibs -Wl,--eh-frame-hdr -L'*' -Wl,--wrap=main -Wl,-rpath,'*' -O2 a.o -o prog -lm -lzeph_start -lzeph -lc -lgcc ') ;;
    *) fail "unexpected link command: $line" ;;
esac
line=$(args -static a.o -o prog)
case $line in
    *-rpath* | *-lzeph_start*) fail "-static links the start archive or a run path: $line" ;;
    *' -Wl,--wrap=main -Wl,--gc-sections -static a.o -o prog -lzeph -lc -lgcc ') ;;
    *) fail "unexpected -static command: $line" ;;
esac
[ "$(specs_count "$line")" = 1 ] || fail "link: the specs file is not given once: $line"
case $line in *gcc_eh* | *gcc_s* | *stdc++*) fail "link names GCC's runtime: $line" ;; esac
line=$(args -shared -fPIC a.o -o liba.so)
case $line in
    *-lzeph_start*) fail "-shared links the start object: $line" ;;
    *--wrap=main*) fail "-shared wraps main: $line" ;;
    *' -shared -fPIC a.o -o liba.so -lzeph -lc -lgcc ') ;;
    *) fail "unexpected -shared command: $line" ;;
esac

# A user's warnings stay the user's: the library's headers are system headers.
cat >"$work/pedantic.cpp" <<'END'
#include <cmath>
#include <cstdio>
#include <cstring>

#include "alloc/collections/btree/map.hpp"
#include "core/try.hpp"
#include "zeph/env.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/thread/builder.hpp"

static zeph::io::Result<int> twice(zeph::io::Result<int> r) {
    int v = ZEPH_TRY(core::move(r));
    return core::Ok(2 * v);
}

int zeph_main() {
    zeph::io::println<"{}, {:>5}!">("hello", "world");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", std::sqrt(2.25f));
    return twice(core::Ok(static_cast<int>(std::strlen(text)) - 3)).unwrap();
}
END
"$zeph_cxx" -Wall -Wextra -Wpedantic -Werror "$work/pedantic.cpp" -o "$work/pedantic" || fail "a -Wpedantic -Werror build failed"
expect_output 'hello, world!' "$work/pedantic"

# The README's example, as a user copies it, under the same warnings.
sed -n '/^\/\/ hello.cpp$/,/^```$/p' "$src/../../README.md" | sed '$d' >"$work/readme.cpp"
grep -q 'int main' "$work/readme.cpp" || fail "no example found in README.md"
"$zeph_cxx" -Wall -Wextra -Wpedantic -Werror "$work/readme.cpp" -o "$work/readme" || fail "the README's example does not build"
expect_output '{"fig": 1, "pear": 2}, world!' "$work/readme"

# The umbrella header and the short names, under the same warnings.
cat >"$work/umbrella.cpp" <<'END'
#include "zeph.hpp"

int zeph_main() {
    zeph::BTreeMap<zeph::String, int> counts;
    for (zeph::Str w : {zeph::Str("b"), zeph::Str("a"), zeph::Str("b")}) counts.entry(zeph::String::from(w)).or_insert(0) += 1;
    zeph::Mutex<double> total(zeph::parse<double>("0.5").unwrap());
    auto worker = zeph::thread::spawn([&] { *total.lock().unwrap() += std::sqrt(2.25); });
    worker.join().unwrap();
    zeph::println<"{:?} {}">(counts, *total.lock().unwrap());
    return 0;
}
END
"$zeph_cxx" -Wall -Wextra -Wpedantic -Werror "$work/umbrella.cpp" -o "$work/umbrella" || fail "a -Wpedantic -Werror build with zeph.hpp failed"
expect_output '{"a": 1, "b": 2} 2' "$work/umbrella"

# The GNU dialect, which predefines `unix` and `linux` as macros, compiles
# the headers too.
"$zeph_cxx" -std=gnu++20 -Wall -Wextra -Werror "$work/umbrella.cpp" -o "$work/umbrella_gnu" ||
    fail "a -std=gnu++20 build with zeph.hpp failed"
expect_output '{"a": 1, "b": 2} 2' "$work/umbrella_gnu"

# Exceptions and RTTI: the link fails with one line that says what to use.
cat >"$work/throws.cpp" <<'END'
#include "zeph/rt/entry.hpp"
struct Oops {};
static int check(int v) {
    if (v < 0) throw Oops{};
    return v;
}
int zeph_main() {
    try {
        return check(0);
    } catch (const Oops&) {
        return 1;
    }
}
END
"$zeph_cxx" "$work/throws.cpp" -o "$work/throws" 2>"$work/throws.err" && fail "a program that throws linked"
grep -q '^zeph-c++: this program uses C++ exceptions or RTTI .*core::Result.*catch_unwind' "$work/throws.err" \
    || fail "no explanation of the failed link: $(cat "$work/throws.err")"
grep -q -e '__cxa_throw' -e 'typeinfo for' "$work/throws.err" && fail "the raw undefined references remain: $(cat "$work/throws.err")"
[ "$(grep -c 'zeph-c++:' "$work/throws.err")" = 1 ] || fail "the explanation is not one line: $(cat "$work/throws.err")"
# Other link failures pass through unchanged.
printf 'int missing();\nint zeph_main() { return missing(); }\n' >"$work/missing.cpp"
"$zeph_cxx" "$work/missing.cpp" -o "$work/missing" 2>"$work/missing.err" && fail "a program with a missing function linked"
grep -q "undefined reference to .missing()'" "$work/missing.err" || fail "the link error was lost: $(cat "$work/missing.err")"
grep -q 'zeph-c++:' "$work/missing.err" && fail "an unrelated link failure got the explanation"

echo "zeph-c++ builds and links programs"
