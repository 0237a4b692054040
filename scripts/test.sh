#!/bin/sh
# Builds libzeph and runs every check, as CI does:
#   1. layering: no directory includes a higher layer's headers
#      (scripts/check_layering.sh has the table)
#   2. format: the tree against .clang-format (fails without clang-format 14)
#   3. build (build/, the default build type), every library header compiled
#      on its own (the target zeph_header_check), and all tests with CTest
#   4. the unit tests once more under valgrind's memcheck
#   5. a Release build (build-release/, -O3) and its tests
#   6. a build with -fsanitize=undefined (build-ubsan/) and its tests
# Every build makes warnings errors (ZEPH_WERROR).
# Installs missing packages first (scripts/setup.sh). Every stage runs even
# when an earlier one failed (except what needs a failed build); the exit
# status is 1 if any stage failed.
#
# Options: --quick   stages 1-3 only
# Environment: ZEPH_BUILD_DIR, ZEPH_RELEASE_BUILD_DIR, ZEPH_UBSAN_BUILD_DIR
#              (default build, build-release, build-ubsan),
#              ZEPH_JOBS (default: the number of processors)
set -u
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)

quick=0
for arg in "$@"; do
    case $arg in
        --quick) quick=1 ;;
        *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
    esac
done

scripts/setup.sh || exit 1

build=${ZEPH_BUILD_DIR:-build}
release_build=${ZEPH_RELEASE_BUILD_DIR:-build-release}
ubsan_build=${ZEPH_UBSAN_BUILD_DIR:-build-ubsan}
jobs=${ZEPH_JOBS:-$(nproc 2>/dev/null || echo 2)}
log_dir=$(mktemp -d "${TMPDIR:-/tmp}/zeph-test.XXXXXX") || exit 1
trap 'rm -rf "$log_dir"' EXIT

results=
failed_stages=0
tests_passed=0
tests_failed=0

banner() {
    echo
    echo "==== $*"
}

# record NAME STATUS: remembers a stage's outcome for the summary.
record() {
    if [ "$2" -eq 0 ]; then
        results="$results
  ok      $1"
    else
        results="$results
  FAILED  $1"
        failed_stages=$((failed_stages + 1))
    fi
}

# run_ctest NAME BUILD_DIR CTEST_ARGS...: runs CTest, shows its output and
# adds its counts to the totals.
run_ctest() {
    name=$1
    dir=$2
    shift 2
    log=$log_dir/$(printf '%s' "$name" | tr -c 'a-zA-Z0-9' _).log
    { (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1; echo $? >"$log.status"; } | tee "$log"
    status=$(cat "$log.status")
    summary=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
    if [ -n "$summary" ]; then
        # shellcheck disable=SC2086 # two numbers
        set -- $summary
        tests_failed=$((tests_failed + $1))
        tests_passed=$((tests_passed + $2 - $1))
    elif [ "$status" -ne 0 ]; then
        tests_failed=$((tests_failed + 1))
    fi
    if [ "$status" -eq 0 ] && [ -z "$summary" ]; then
        echo "$name: CTest ran no test" >&2
        status=1
    fi
    record "$name" "$status"
}

# configure_and_build NAME DIR CMAKE_ARGS...
configure_and_build() {
    name=$1
    dir=$2
    shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DZEPH_WERROR=ON "$@" && ninja -C "$dir"
    status=$?
    record "$name" $status
    return $status
}

banner "layering"
scripts/check_layering.sh
record "layering check" $?

banner "format"
scripts/check_format.sh --strict
record "format check" $?

banner "build ($build)"
if configure_and_build "build" "$build"; then
    banner "headers compiled on their own"
    ninja -C "$build" zeph_header_check
    record "header self-containment" $?

    banner "tests"
    run_ctest "tests" "$build"

    if [ $quick -eq 0 ]; then
        banner "tests under valgrind memcheck"
        # The scripted tests (tooling, compile_fail) only run compilers: left out,
        # as are tests labelled no_memcheck (valgrind replaces what they test).
        # CTest's memcheck mode wants a dashboard file; an empty one does.
        # musl's malloc lives in its dynamic loader, which valgrind only
        # intercepts when told to look for the allocator outside any soname.
        [ -f "$build/DartConfiguration.tcl" ] || : >"$build/DartConfiguration.tcl"
        run_ctest "memcheck" "$build" -T memcheck -LE 'tooling|compile_fail|no_memcheck' --timeout 600 \
            --overwrite MemoryCheckCommand="$(command -v valgrind)" \
            --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --trace-children=no --soname-synonyms=somalloc=NONE --leak-check=full --errors-for-leak-kinds=definite --num-callers=30"
    fi
fi

if [ $quick -eq 0 ]; then
    banner "Release build ($release_build)"
    if configure_and_build "Release build" "$release_build" -DCMAKE_BUILD_TYPE=Release -DZEPH_BUILD_BENCH=OFF; then
        banner "Release tests"
        run_ctest "Release tests" "$release_build"
    fi

    banner "build with -fsanitize=undefined ($ubsan_build)"
    if configure_and_build "ubsan build" "$ubsan_build" -DZEPH_UBSAN=ON -DZEPH_BUILD_BENCH=OFF; then
        banner "tests with -fsanitize=undefined"
        run_ctest "ubsan tests" "$ubsan_build" -LE 'tooling|compile_fail'
    fi
fi

banner "summary"
echo "stages:$results"
echo "test.sh: $tests_passed passed, $tests_failed failed"
[ $failed_stages -eq 0 ]
