#!/bin/sh
# Code size per formatted call site: programs with 200 distinct format
# strings against the same programs with none, compiled with the build's
# zeph-c++ -O2 and stripped; the difference over 200 is the cost of one call
# site (its code, its constant tables and, in a position-independent program,
# their relocation records).
#
#     bench/fmt_code_size.sh [BUILD_DIR]     (default: build)
#
# Shapes: all 200 println calls in one function; one println per function;
# one writeln to a Stdout handle per function (which returns the Result).
# The argument mix cycles through one Display argument, two, a padded one
# with a bool, and none.
set -eu
build=$(cd "${1:-build}" && pwd)
cxx="$build/bin/zeph-c++"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# gen SHAPE COUNT: a program of COUNT call sites of the given shape.
gen() {
    shape=$1
    count=$2
    echo '#include "zeph/io/stdio.hpp"'
    echo '#include "zeph/io/write.hpp"'
    echo '#include "zeph/rt/entry.hpp"'
    echo 'volatile int vi = 3; volatile unsigned long vu = 5; const char* volatile vs = "x"; volatile bool vb = true;'
    call() {
        k=$1
        case $((k % 4)) in
            0) args='"site '$k': {}">(ARGi)' ;;
            1) args='"site '$k': {} and {}">(ARGs, u)' ;;
            2) args='"site '$k': {:>8} {}">(ARGi, b)' ;;
            *) args='"site '$k'">(ARG)' ;;
        esac
        echo "$args"
    }
    k=0
    case $shape in
        one_function)
            echo 'ZEPH_NOINLINE void sites(int i, unsigned long u, const char* s, bool b) {'
            while [ $k -lt "$count" ]; do
                echo "    zeph::io::println<$(call $k | sed 's/ARG//')"';'
                k=$((k + 1))
            done
            echo '    (void)i; (void)u; (void)s; (void)b;'
            echo '}'
            echo 'int zeph_main() { sites(vi, vu, vs, vb); return 0; }'
            ;;
        println_functions)
            while [ $k -lt "$count" ]; do
                echo "ZEPH_NOINLINE void site$k(int i, unsigned long u, const char* s, bool b) {"
                echo "    zeph::io::println<$(call $k | sed 's/ARG//')"';'
                echo '    (void)i; (void)u; (void)s; (void)b;'
                echo '}'
                k=$((k + 1))
            done
            echo 'int zeph_main() {'
            k=0
            while [ $k -lt "$count" ]; do
                echo "    site$k(vi, vu, vs, vb);"
                k=$((k + 1))
            done
            echo '    return 0;'
            echo '}'
            ;;
        writeln_functions)
            while [ $k -lt "$count" ]; do
                echo "ZEPH_NOINLINE zeph::io::Result<void> site$k(zeph::io::Stdout& w, int i, unsigned long u, const char* s, bool b) {"
                echo "    return zeph::io::writeln<$(call $k | sed 's/(ARG)/(w)/; s/(ARG/(w, /')"';'
                echo '    (void)i; (void)u; (void)s; (void)b;'
                echo '}'
                k=$((k + 1))
            done
            echo 'int zeph_main() {'
            echo '    zeph::io::Stdout w = zeph::io::stdout_();'
            k=0
            while [ $k -lt "$count" ]; do
                echo "    (void)site$k(w, vi, vu, vs, vb);"
                k=$((k + 1))
            done
            echo '    return 0;'
            echo '}'
            ;;
    esac
}

# section_sum FILE: the bytes of code, of constant data with its relocation
# records, and of unwind tables, in one line.
section_sum() {
    size -A "$1" | awk '
        $1 == ".text" { code += $2 }
        $1 == ".rodata" || $1 == ".data.rel.ro" || $1 == ".rela.dyn" || $1 == ".data" { data += $2 }
        $1 == ".eh_frame" || $1 == ".eh_frame_hdr" || $1 == ".gcc_except_table" { unwind += $2 }
        END { print code, data, unwind }'
}

printf '%-20s %10s %10s %10s %10s\n' "bytes per site" "file" "code" "data+rel" "unwind"
for shape in one_function println_functions writeln_functions; do
    for n in 0 200; do
        gen "$shape" "$n" >"$work/$shape$n.cpp"
        "$cxx" -O2 "$work/$shape$n.cpp" -o "$work/$shape$n"
        strip -o "$work/$shape$n.stripped" "$work/$shape$n"
    done
    full0=$(wc -c <"$work/${shape}0.stripped")
    full=$(wc -c <"$work/${shape}200.stripped")
    set -- $(section_sum "$work/${shape}0.stripped") $(section_sum "$work/${shape}200.stripped")
    awk -v s="$shape" -v f0="$full0" -v f="$full" -v c0="$1" -v d0="$2" -v u0="$3" -v c="$4" -v d="$5" -v u="$6" \
        'BEGIN { printf "%-20s %10.1f %10.1f %10.1f %10.1f\n", s, (f - f0) / 200, (c - c0) / 200, (d - d0) / 200, (u - u0) / 200 }'
done
