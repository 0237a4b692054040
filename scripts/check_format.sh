#!/bin/sh
# Checks the tree's C and C++ files against .clang-format with clang-format 14
# (other versions format differently). Lists the files that differ; with
# --strict (as CI runs it) it then exits 1. A missing clang-format 14 is a
# failure, never a pass: scripts/setup.sh installs it (clang-format-14).
#
# The files: in a git checkout every tracked or untracked, not ignored file
# (so new files count before they are added); elsewhere every file below the
# top except the build directories.
cd "$(dirname "$0")/.." || exit 1

strict=0
[ "${1-}" = --strict ] && strict=1

clang_format=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1 &&
        "$candidate" --version 2>/dev/null | grep -q 'version 14\.'; then
        clang_format=$candidate
        break
    fi
done
if [ -z "$clang_format" ]; then
    echo "format: clang-format 14 is not installed (scripts/setup.sh installs clang-format-14); nothing was checked" >&2
    exit 1
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' '*.c')
else
    files=$(find . \( -path './build*' -o -path './.git' \) -prune -o \
        -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) -print | sed 's|^\./||')
fi

differing=
count=0
for file in $files; do
    [ -f "$file" ] || continue
    if ! "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        differing="$differing
  $file"
        count=$((count + 1))
    fi
done

if [ $count -eq 0 ]; then
    echo "format: every file matches .clang-format"
    exit 0
fi
echo "format: $count file(s) differ from .clang-format (run $clang_format -i on them):$differing"
[ $strict -eq 1 ] && exit 1
exit 0
