#!/bin/sh
# Programs built by zeph-c++ run the library's start-up, whether dynamically
# linked or fully static (-static), and whether they define `int zeph_main()`
# or a plain `int main()` / `int main(int, char**)`: a last print without a
# newline is flushed, a panic in main exits with 101 after its report, a
# caught panic and a thread's thread-local destructor work. A program with
# no entry at all fails to link, naming zeph_main.
# Usage: runtime_test.sh ZEPH_CXX SOURCE_DIR WORK_DIR
zeph_cxx=$1
src=$2
work=$3
. "$src/common.sh"
fresh_dir "$work"

# check_probe PROGRAM: the runtime probe's four modes behave.
check_probe() {
    expect_output 'hello from runtime_probe' "$1" hello
    expect_output 'caught: boom' "$1" catch
    expect_output 'thread-local destroyed
joined 42' "$1" thread
    "$1" panic >"$work/panic.out" 2>"$work/panic.err"
    _status=$?
    [ $_status -eq 101 ] || fail "$1 panic exited with $_status, not 101"
    grep -q "^thread 'main' panicked at 'boom', .*runtime_probe.cpp:" "$work/panic.err" \
        || fail "$1 panic reported: $(cat "$work/panic.err")"
}

# static_elf PROGRAM: no interpreter, no dynamic section, no unwinder taken
# from elsewhere.
static_elf() {
    readelf -l -- "$1" | grep -q 'INTERP' && fail "$1 has an interpreter"
    readelf -d -- "$1" | grep -q 'There is no dynamic section' || fail "$1 is dynamic: $(readelf -d -- "$1")"
    nm -- "$1" | grep -q ' T _Unwind_RaiseException$' || fail "$1 lacks the unwinder"
}

"$zeph_cxx" -O2 "$src/runtime_probe.cpp" -o "$work/probe" || fail "building the probe failed"
musl_interpreter "$work/probe"
check_probe "$work/probe"

"$zeph_cxx" -O2 -static "$src/runtime_probe.cpp" -o "$work/probe_static" || fail "building the static probe failed"
static_elf "$work/probe_static"
check_probe "$work/probe_static"

# A static hello, and its size once stripped.
"$zeph_cxx" -O2 -static "$src/hello.cpp" -o "$work/hello_static" || fail "building the static hello failed"
static_elf "$work/hello_static"
expect_output 'hello, world from zeph-c++' "$work/hello_static"
strip -o "$work/hello_stripped" "$work/hello_static" || fail "strip failed"
expect_output 'hello, world from zeph-c++' "$work/hello_stripped"
echo "static hello, stripped: $(wc -c <"$work/hello_stripped") bytes"

# `int main()` without parameters, dynamic and static.
cat >"$work/plain.cpp" <<'END'
#include "zeph/io/stdio.hpp"
int main() {
    zeph::io::print<"plain {}">(7);
    return 3;
}
END
for mode in "" -static; do
    # shellcheck disable=SC2086 # $mode is empty or one word
    "$zeph_cxx" $mode "$work/plain.cpp" -o "$work/plain" || fail "building plain main ($mode) failed"
    _out=$("$work/plain")
    _status=$?
    [ "$_out" = 'plain 7' ] && [ $_status -eq 3 ] || fail "plain main ($mode): '$_out', status $_status"
done

# No entry at all: the link fails and names the documented one.
printf '#include "zeph/rt/entry.hpp"\nint helper() { return 0; }\n' >"$work/no_entry.cpp"
"$zeph_cxx" "$work/no_entry.cpp" -o "$work/no_entry" 2>"$work/no_entry.err" && fail "a program without an entry linked"
grep -q "undefined reference to .zeph_main()'" "$work/no_entry.err" \
    || fail "the link failure does not name zeph_main: $(cat "$work/no_entry.err")"

echo "programs run the start-up, dynamic and static"
