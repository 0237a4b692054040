#!/bin/sh
# Lower layers never include higher ones. Each top directory of the library
# may include headers of these directories only (by their path from the top,
# "dir/..." or <dir/...>):
#
#   core/         core/ detect/                      the freestanding layer
#   detect/       core/ detect/                      CPU features: freestanding, usable by every layer
#   alloc/        core/ detect/ alloc/
#   zeph/         core/ detect/ alloc/ zeph/
#   unwind_glue/  core/ detect/ alloc/ zeph/ unwind_glue/
#   backtrace/    core/ detect/ alloc/ zeph/ backtrace/
#
# unwind_glue/ and backtrace/ build on zeph/ (the panic payload, locks, files,
# the environment); zeph/ reaches them only through the entry points it
# declares itself (zeph/unwind_entry.hpp), never through their headers. No
# library directory includes tests/, bench/, examples/ or tools/.
#
# Every C and C++ file below these directories is checked, whatever its name
# or depth. Prints each offending line and exits 1 if there is one.
cd "$(dirname "$0")/.." || exit 1

# The project's top directories that a quoted or angled include can name.
known='core|detect|alloc|zeph|unwind_glue|backtrace|tests|bench|examples|tools'

status=0
checked=
# check DIR ALLOWED...: DIR's includes of known directories must name one
# of ALLOWED.
check() {
    dir=$1
    shift
    [ -d "$dir" ] || return 0
    checked="$checked $dir/"
    allowed=$(printf '%s|' "$@")
    allowed=${allowed%|}
    found=$(find "$dir" -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.inc' \) \
        -exec grep -nHE "^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*[<\"]($known)/" {} + |
        grep -vE "#[[:space:]]*(include|import)[[:space:]]*[<\"]($allowed)/")
    if [ -n "$found" ]; then
        echo "layering: $dir/ may include only $(printf '%s/ ' "$@")but:" >&2
        printf '%s\n' "$found" >&2
        status=1
    fi
}

check core core detect
check detect core detect
check alloc core detect alloc
check zeph core detect alloc zeph
check unwind_glue core detect alloc zeph unwind_glue
check backtrace core detect alloc zeph backtrace

[ $status -eq 0 ] && echo "layering: every include of$checked is allowed"
exit $status
