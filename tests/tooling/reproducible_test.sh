#!/bin/sh
# Two builds of the same sources in different directories give the same
# libzeph.so, byte for byte: no path of the source or build tree is in it.
# Usage: reproducible_test.sh SOURCE_ROOT WORK_DIR CMAKE GENERATOR BUILD_TYPE
root=$1
work=$2
cmake=$3
generator=$4
build_type=$5
. "$root/tests/tooling/common.sh"
fresh_dir "$work"

# Copies of the tree without build directories or the repository, at paths of
# different lengths; one build directory inside its tree, one outside.
copy() {
    mkdir -p "$1" || fail "cannot make $1"
    (cd "$root" && tar --exclude='./build*' --exclude=./.git -cf - .) | (cd "$1" && tar -xf -) \
        || fail "copying the tree to $1 failed"
}
copy "$work/a"
copy "$work/second-tree"
build() {
    "$cmake" -S "$1" -B "$2" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
        -DZEPH_BUILD_TESTS=OFF -DZEPH_BUILD_BENCH=OFF >"$2.log" 2>&1 \
        && "$cmake" --build "$2" --target zeph >>"$2.log" 2>&1 \
        || { cat "$2.log" >&2; fail "building in $2 failed"; }
}
build "$work/a" "$work/a/build"
build "$work/second-tree" "$work/out"
cmp "$work/a/build/lib/libzeph.so" "$work/out/lib/libzeph.so" || fail "the two builds of libzeph.so differ"
strings -a "$work/out/lib/libzeph.so" | grep -q -e "$work" && fail "libzeph.so holds a build path"

echo "libzeph.so does not depend on where it was built"
