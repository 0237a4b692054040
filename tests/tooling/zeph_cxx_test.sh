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
        *' -nostdinc++ -std=c++20 -fno-rtti -I'*" $mode a.cpp ") ;;
        *) fail "$mode: unexpected command: $line" ;;
    esac
    [ "$(specs_count "$line")" = 1 ] || fail "$mode: the specs file is not given once: $line"
done
line=$(args -O2 a.o -o prog -lm)
case $line in
    *' -nodefaultlibs -Wl,--eh-frame-hdr -L'*' -O2 a.o -o prog -lm -lzeph_start -lzeph -lc -lgcc ') ;;
    *) fail "unexpected link command: $line" ;;
esac
[ "$(specs_count "$line")" = 1 ] || fail "link: the specs file is not given once: $line"
case $line in *gcc_eh* | *gcc_s* | *stdc++*) fail "link names GCC's runtime: $line" ;; esac
line=$(args -shared -fPIC a.o -o liba.so)
case $line in
    *-lzeph_start*) fail "-shared links the start object: $line" ;;
    *' -shared -fPIC a.o -o liba.so -lzeph -lc -lgcc ') ;;
    *) fail "unexpected -shared command: $line" ;;
esac

echo "zeph-c++ builds and links programs"
