#!/usr/bin/env bash
# Builds the Debian package from this build and checks it with lintian:
# any error fails. Skips (status 77) where lintian is not installed.
#   package.sh BUILDDIR
set -euo pipefail
build=$(realpath "$1")
if ! command -v lintian > /dev/null; then echo "lintian is not installed: apt-get install lintian"; exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
dpkg-deb -c "$deb" | grep -q 'usr/share/man/man7/gridkit.7.gz' || { echo "no gridkit(7) in the package"; exit 1; }
if ! report=$(lintian --fail-on error "$deb" 2>&1); then echo "$report"; exit 1; fi
echo "package: $(basename "$deb") has no lintian errors"
