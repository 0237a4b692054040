#!/bin/sh
# `cmake --install` gives users a working prefix: the installed zeph-c++, the
# pkg-config file and the CMake package each build a program that runs, and
# the prefix still works after it has been moved.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR CMAKE GENERATOR
build=$1
src=$2
work=$3
cmake=$4
generator=$5
. "$src/common.sh"
fresh_dir "$work"
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for file in bin/zeph-c++ lib/libzeph.so lib/libzeph.a lib/libzeph_start.a lib/pkgconfig/zeph.pc \
    lib/cmake/zeph/zephConfig.cmake lib/cmake/zeph/zephConfigVersion.cmake \
    include/zeph/core/base.hpp include/zeph/zeph/rt/entry.hpp include/zeph/zeph.hpp; do
    [ -f "$prefix/$file" ] || fail "the prefix lacks $file"
done
[ -x "$prefix/bin/zeph-c++" ] || fail "the installed zeph-c++ is not executable"
find "$prefix/include" -type f ! -name '*.hpp' ! -path '*/include/zeph/cheaders/c*' | grep -q . \
    && fail "non-header files installed under include/"
[ -f "$prefix/include/zeph/cheaders/cmath" ] || fail "the prefix lacks <cmath>"

expected='hello, world from zeph-c++'

# The installed driver, through a symbolic link as a package manager makes.
ln -s "$prefix/bin/zeph-c++" "$work/zeph-c++"
"$work/zeph-c++" -O2 "$src/hello.cpp" -o "$work/hello" || fail "the installed zeph-c++ failed"
expect_output "$expected" "$work/hello"
no_own_unwinder "$work/hello"

# pkg-config, compiling and linking in one step.
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs zeph) || fail "pkg-config failed"
# shellcheck disable=SC2086 # the flags are words
g++ -Wall -Wextra -Wpedantic -Werror "$src/hello.cpp" -o "$work/hello_pc" $flags || fail "building with pkg-config's flags failed"
expect_output "$expected" "$work/hello_pc"
# The same flags with -static, for a plain main.
# shellcheck disable=SC2086 # the flags are words
g++ -static "$src/runtime_probe.cpp" -o "$work/probe_pc" $flags || fail "a static build with pkg-config's flags failed"
readelf -l "$work/probe_pc" | grep -q INTERP && fail "the pkg-config static build has an interpreter"
expect_output 'hello from runtime_probe' "$work/probe_pc"

# A user's CMake project with find_package and the plain compilers.
"$cmake" -S "$src/consumer" -B "$work/consumer" -G "$generator" \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; fail "configuring the consumer failed"; }
"$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1 \
    || { cat "$work/consumer.log" >&2; fail "building the consumer failed"; }
expect_output 'consumer: built with find_package' "$work/consumer/app"
no_own_unwinder "$work/consumer/app"
musl_interpreter "$work/consumer/app"
expect_output 'consumer: static, 42' "$work/consumer/static_app"
readelf -d "$work/consumer/static_app" | grep -q 'There is no dynamic section' || fail "zeph::zeph_static made a dynamic program"

# Move the prefix: the driver and the package find their new place.
mv "$prefix" "$work/moved"
"$work/moved/bin/zeph-c++" "$src/hello.cpp" -o "$work/hello_moved" || fail "the moved zeph-c++ failed"
expect_output "$expected" "$work/hello_moved"
"$cmake" -S "$src/consumer" -B "$work/consumer_moved" -G "$generator" \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCMAKE_PREFIX_PATH="$work/moved" \
    >"$work/consumer_moved.log" 2>&1 && "$cmake" --build "$work/consumer_moved" >>"$work/consumer_moved.log" 2>&1 \
    || { cat "$work/consumer_moved.log" >&2; fail "the consumer against the moved prefix failed"; }
expect_output 'consumer: built with find_package' "$work/consumer_moved/app"

echo "the installed prefix builds programs with zeph-c++, pkg-config and find_package"
