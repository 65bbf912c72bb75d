#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's Tiled extension step, as a new user types it from the top of
# the source tree after a build, in a scratch home: the extension must end
# up where Tiled finds it, and the README's check must print " fld".
# Skips (status 77) where Tiled is not installed.
#   readme_extension.sh SOURCEDIR BUILDDIR
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
command -v tiled > /dev/null || { echo "Tiled is not installed: apt-get install tiled"; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The block under "## Edit a field in Tiled" up to the line that opens a
# field, with the build folder this test has.
block=$(awk '/^## Edit a field in Tiled/ {on = 1} on && /^```sh/ {inside = 1; next} inside && /^```/ {exit} inside' \
  "$src/README.md")
rel=$(realpath --relative-to="$src" "$build")
block=${block//build\/release/$rel}
script=$(sed -n 's/^\$ //p' <<< "$block" | sed '/^tiled [^-]/,$d' | sed 's/ *# .*$//')
grep -q 'export-formats' <<< "$script" || { echo "readme: the extension step has no check"; exit 1; }
cd "$src"
if ! out=$(HOME="$home" QT_QPA_PLATFORM=offscreen bash -euo pipefail -c "$script" 2> "$home/err"); then
  echo "readme: the extension step failed:"; echo "$script"; cat "$home/err"; exit 1
fi
[ "$out" = " fld" ] || { echo "readme: the check printed '$out', not ' fld':"; echo "$script"; exit 1; }
[ -e "$home/.config/tiled/extensions/gridkit-field.js" ] || { echo "readme: the link leads nowhere"; exit 1; }
echo "readme: the extension step puts it where Tiled finds it"
