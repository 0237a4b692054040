#!/bin/sh
# Builds the benchmarks and runs them, or only those whose names are given:
#     scripts/bench.sh                  every bench/*_bench.cpp
#     scripts/bench.sh fmt_int_bench    one of them
# Each benchmark measures the library against the C library's equivalent in
# the same process and prints the ratios. ZEPH_BENCH_MS sets the measuring
# time per body (default 300 ms). Build directory: ZEPH_BUILD_DIR (build).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${ZEPH_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DZEPH_BUILD_BENCH=ON >/dev/null
ninja -C "$build"

if [ $# -eq 0 ]; then
    for program in "$build"/bench/*_bench; do
        [ -x "$program" ] && set -- "$@" "${program##*/}"
    done
fi
[ $# -gt 0 ] || { echo "bench.sh: no benchmarks built" >&2; exit 1; }
for name in "$@"; do
    echo "==== $name"
    "$build/bench/$name"
done
