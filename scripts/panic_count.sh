#!/bin/sh
# Instruction counts of panics under callgrind: the noise-free companion of
# bench/panic_bench. For each depth (1, 10, 50 frames between the panic and
# the catching frame, each with a destructor), panic_bench runs 1 and then 21
# panics and exits; the difference of the two totals over 20 is the cost of
# one panic, and the slope from depth 10 to 50 the cost of one more frame.
#     scripts/panic_count.sh
# Build directory: ZEPH_BUILD_DIR (build).
set -eu
cd "$(dirname "$0")/.."
build=${ZEPH_BUILD_DIR:-build}
command -v valgrind >/dev/null || { echo "panic_count.sh: valgrind is needed" >&2; exit 1; }
cmake -S . -B "$build" -G Ninja -DZEPH_BUILD_BENCH=ON >/dev/null
ninja -C "$build" bench/panic_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# total DEPTH COUNT: the program's instructions for COUNT panics at DEPTH.
total() {
    ZEPH_PANIC_COUNT="$1:$2" valgrind --tool=callgrind --callgrind-out-file="$work/out" \
        "$build/bench/panic_bench" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    sed -n 's/^summary: //p' "$work/out"
}

for depth in 1 10 50; do
    one=$(total "$depth" 1)
    many=$(total "$depth" 21)
    per=$(( (many - one) / 20 ))
    eval "per_$depth=$per"
    printf 'panic + catch at depth %-2s %9s instructions\n' "$depth" "$per"
done
printf 'one more frame               %9s instructions\n' $(( (per_50 - per_10) / 40 ))
