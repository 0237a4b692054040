#!/bin/sh
# Runs one compile-failure case: the file must not compile, and the compiler's
# output must contain the text of every `// expect-error: TEXT` line in it
# (compared as fixed strings; a case without any such line is itself an error).
# Usage: run.sh ZEPH_CXX CASE.cpp
zeph_cxx=$1
case_file=$2

expectations=$(sed -n 's|^[[:space:]]*// expect-error:[[:space:]]*||p' "$case_file" | sed 's/[[:space:]]*$//')
if [ -z "$expectations" ]; then
    echo "FAIL: $case_file has no '// expect-error:' line" >&2
    exit 1
fi

output=$("$zeph_cxx" -fsyntax-only "$case_file" 2>&1)
if [ $? -eq 0 ]; then
    echo "FAIL: $case_file compiled, but must not" >&2
    printf '%s\n' "$output" >&2
    exit 1
fi

status=0
while IFS= read -r text; do
    [ -n "$text" ] || continue
    if ! printf '%s\n' "$output" | grep -qF -- "$text"; then
        echo "FAIL: the compiler's output lacks: $text" >&2
        status=1
    fi
done <<END
$expectations
END

if [ $status -ne 0 ]; then
    echo "--- compiler output for $case_file:" >&2
    printf '%s\n' "$output" >&2
fi
exit $status
