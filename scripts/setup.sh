#!/bin/sh
# Installs what building and testing libzeph needs on Debian 12 and does
# nothing when it is all there. Runs apt-get as root, through sudo when the
# caller is not root.
#
# Note: the unwinder is LLVM's libunwind-14-dev. Debian's `libunwind-dev` is
# another library with the same header names; the two conflict, and apt would
# remove one for the other.
set -eu

# Needed to build and test (clang-format-14 for the format check, which
# fails without it; python3 for the header-order test).
required="gcc g++ gcc-12 g++-12 binutils musl-dev musl-tools libunwind-14-dev cmake ninja-build valgrind pkg-config clang-format-14 python3"
# Wanted, but the build and the checks go on without them.
optional=""

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing() {
    list=
    for package in "$@"; do
        installed "$package" || list="$list $package"
    done
    echo "$list"
}

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "setup.sh: this script installs Debian packages; install by hand:$required" >&2
    exit 1
fi

# shellcheck disable=SC2086 # word lists
missing_required=$(missing $required)
# shellcheck disable=SC2086
missing_optional=$(missing $optional)

if [ -z "$missing_required$missing_optional" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "setup.sh: missing packages:$missing_required$missing_optional; run as root or install sudo" >&2
    exit 1
fi

apt() {
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@"
}

if installed libunwind-dev; then
    echo "setup.sh: libunwind-dev conflicts with libunwind-14-dev and will be replaced" >&2
fi

echo "setup.sh: installing$missing_required$missing_optional"
apt update
if [ -n "$missing_required" ]; then
    # shellcheck disable=SC2086
    apt install --no-install-recommends $missing_required
fi
if [ -n "$missing_optional" ]; then
    # shellcheck disable=SC2086
    apt install --no-install-recommends $missing_optional \
        || echo "setup.sh: could not install$missing_optional; going on without" >&2
fi

# shellcheck disable=SC2086
still_missing=$(missing $required)
if [ -n "$still_missing" ]; then
    echo "setup.sh: still missing:$still_missing" >&2
    exit 1
fi
