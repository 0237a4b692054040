#!/bin/sh
# The shape of libzeph.so and of the programs linked against it: the library
# needs only musl's libc and exports the unwinder and the formatting driver;
# a program takes the unwinder from the library and runs on musl's loader.
# Usage: elf_test.sh LIBZEPH ZEPH_CXX SOURCE_DIR WORK_DIR
lib=$1
zeph_cxx=$2
src=$3
work=$4
. "$src/common.sh"
fresh_dir "$work"

needed=$(readelf -d -- "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so" ] || fail "libzeph.so needs: $(printf '%s ' "$needed")"

exports=$(nm -D --defined-only -- "$lib") || fail "nm -D failed"
for symbol in _Unwind_RaiseException _Unwind_Resume _ZN4core3fmt5writeERNS0_5WriteERKNS0_9ArgumentsE; do
    printf '%s\n' "$exports" | grep -q " T $symbol\$" || fail "libzeph.so does not export $symbol"
done
"$zeph_cxx" "$src/unwind_ref.cpp" -o "$work/unwind_ref" || fail "building the program failed"
"$work/unwind_ref" || fail "the program failed"
no_own_unwinder "$work/unwind_ref"
nm -- "$work/unwind_ref" | grep -q '^ *U _Unwind_Resume$' || fail "the program does not take _Unwind_Resume from a library"
musl_interpreter "$work/unwind_ref"
needed=$(readelf -d -- "$work/unwind_ref" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so libzeph.so " ] || fail "the program needs: $needed"

echo "libzeph.so and its programs link as intended"
