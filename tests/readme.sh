#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's worked examples as a new user types them, in a scratch
# home, from the top of the source tree: every command must succeed and
# every output the README shows must be what the command prints.
#   readme.sh SOURCEDIR BUILDDIR
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The block under "## Worked examples", with the build folder this test has.
block=$(awk '/^## Worked examples/ {on = 1} on && /^```sh/ {inside = 1; next} inside && /^```/ {exit} inside' "$src/README.md")
rel=$(realpath --relative-to="$src" "$build")
block=${block//build\/release/$rel}
script="$home/script.sh" expected="$home/expected" actual="$home/actual"
: > "$script"
: > "$expected"
n=0
while IFS= read -r line; do
  if [[ "$line" == '$ '* ]]; then
    n=$((n + 1))
    printf 'echo "@@ %d"\n%s\n' "$n" "${line#\$ }" >> "$script"
    printf 'st=$?; [ $st -eq 0 ] || { echo "readme: command %d failed with status $st"; exit 1; }\n' "$n" >> "$script"
    echo "@@ $n" >> "$expected"
  elif [ -n "$line" ]; then
    echo "$line" >> "$expected"
  fi
done <<< "$block"
[ "$n" -gt 5 ] || { echo "readme: no worked examples found"; exit 1; }
# Commands whose output the README does not show print nothing to compare.
cd "$src"
if ! HOME="$home" OLDPWD= bash "$script" > "$actual" 2>&1; then
  echo "readme: a command failed:"; cat "$actual"; exit 1
fi
# Compare only the commands that show output, in order.
awk 'FNR == NR { if (/^@@/) k = $2; else want[k] = want[k] $0 "\n"; next }
     /^@@/ { k = $2; next } { got[k] = got[k] $0 "\n" }
     END { bad = 0
           for (k in want) if (want[k] != got[k]) { printf "readme: command %s printed:\n%sinstead of:\n%s", k, got[k], want[k]; bad = 1 }
           exit bad }' "$expected" "$actual"
echo "readme: $n commands as written"
