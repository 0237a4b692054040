#!/bin/sh
# Lower layers never include higher ones: nothing under core/ includes
# "alloc/..." or "zeph/...", nothing under alloc/ includes "zeph/...".
# Prints each offending line and exits 1 if there is one.
cd "$(dirname "$0")/.." || exit 1

status=0
check() {
    layer=$1
    pattern=$2
    forbidden=$3
    [ -d "$layer" ] || return 0
    found=$(grep -rnE --include='*.hpp' --include='*.cpp' --include='*.h' \
        "^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*[<\"]($pattern)/" "$layer")
    if [ -n "$found" ]; then
        echo "layering: $layer/ must not include headers of $forbidden:" >&2
        printf '%s\n' "$found" >&2
        status=1
    fi
}
check core 'alloc|zeph' 'alloc/ or zeph/'
check alloc 'zeph' 'zeph/'

[ $status -eq 0 ] && echo "layering: core/ and alloc/ include no higher layer"
exit $status
