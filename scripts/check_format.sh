#!/bin/sh
# Checks the tree's C++ files against .clang-format with clang-format 14.
# Lists the files that differ; with --strict (as CI runs it) it then exits 1.
# Skipped when clang-format is absent.
cd "$(dirname "$0")/.." || exit 1

strict=0
[ "${1-}" = --strict ] && strict=1

clang_format=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
        clang_format=$candidate
        break
    fi
done
if [ -z "$clang_format" ]; then
    echo "format: clang-format not installed; check skipped"
    exit 0
fi

if [ -d .git ] && command -v git >/dev/null 2>&1; then
    files=$(git ls-files -- '*.cpp' '*.hpp' '*.h')
else
    files=$(find core alloc zeph unwind_glue backtrace detect tests bench examples \
        \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -type f 2>/dev/null)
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
echo "format: warning: $count file(s) differ from .clang-format (run $clang_format -i on them):$differing"
[ $strict -eq 1 ] && exit 1
exit 0
