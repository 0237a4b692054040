#!/bin/sh
# Instructions per printed line, counted by callgrind: println of a constant
# line and of "x = {}", against one write(2) of the finished line through
# musl, descriptor 1 on /dev/null. Each program runs with 1000 and with 2000
# lines; the difference over 1000 is the cost of one line, start-up and exit
# cancelled out.
#
#     bench/println_instructions.sh [BUILD_DIR]     (default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/lines.cpp" <<'EOF'
#include <stdlib.h>

#include "zeph/io/stdio.hpp"
#include "zeph/rt/entry.hpp"

int zeph_main() {
    const long n = ::atol(::getenv("LINES"));
    if (::getenv("CONSTANT") != nullptr) {
        for (long i = 0; i < n; ++i) zeph::io::println<"hello, world">();
    } else {
        for (long i = 0; i < n; ++i) zeph::io::println<"x = {}">(100 + (i & 511));
    }
    return 0;
}
EOF
cat >"$work/raw.c" <<'EOF'
#include <stdlib.h>
#include <unistd.h>

int main(void) {
    const long n = atol(getenv("LINES"));
    for (long i = 0; i < n; ++i) (void)write(1, "x = 123\n", 8);
    return 0;
}
EOF
"$build/bin/zeph-c++" -O2 "$work/lines.cpp" -o "$work/lines"
musl-gcc -O2 "$work/raw.c" -o "$work/raw"

# per_line PROGRAM [ENV...]: instructions per line.
per_line() {
    program=$1
    shift
    for n in 1000 2000; do
        env "$@" LINES=$n valgrind --tool=callgrind --callgrind-out-file="$work/out.$n" "$program" >/dev/null 2>&1
    done
    a=$(sed -n 's/^totals: //p' "$work/out.1000")
    b=$(sed -n 's/^totals: //p' "$work/out.2000")
    echo $(((b - a) / 1000))
}

raw=$(per_line "$work/raw")
constant=$(per_line "$work/lines" CONSTANT=1)
formatted=$(per_line "$work/lines")
echo "instructions per line: raw write $raw, println constant $constant (+$((constant - raw))), println \"x = {}\" $formatted (+$((formatted - raw)))"
