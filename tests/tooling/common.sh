# Shared by the tooling tests (sourced, POSIX sh): failure reporting and a
# scratch directory that each test empties first.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# fresh_dir DIR: DIR exists and is empty.
fresh_dir() {
    { rm -rf -- "$1" && mkdir -p -- "$1"; } || fail "cannot make $1"
}

# expect_output EXPECTED COMMAND...: COMMAND exits 0 and prints exactly EXPECTED.
expect_output() {
    _want=$1
    shift
    _got=$("$@") || fail "$* exited with status $?"
    [ "$_got" = "$_want" ] || fail "$* printed '$_got', expected '$_want'"
}

# no_own_unwinder PROGRAM: the program defines no _Unwind_* of its own (a
# process must have one unwinder, libzeph's); references are fine.
no_own_unwinder() {
    _symbols=$(nm -- "$1") || fail "nm $1 failed"
    _defined=$(printf '%s\n' "$_symbols" | grep '_Unwind_' | grep -v '^ *U ') && fail "$1 defines: $_defined"
    return 0
}

# musl_interpreter PROGRAM: the program runs on musl's dynamic loader.
musl_interpreter() {
    readelf -l -- "$1" | grep -q 'interpreter: /lib/ld-musl-x86_64.so.1]' \
        || fail "$1 has another interpreter: $(readelf -l -- "$1" | grep interpreter)"
}
