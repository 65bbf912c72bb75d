#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# deps/setup on a machine that lacks a package: the line it prints must be
# one that works where the package lists are empty (the lists fetched first,
# then the install), and the same whether it only checks or cannot install
# (another user than root). Run on a copy of deps/ whose list names one
# package that no machine has.
#   setup.sh SOURCEDIR
set -euo pipefail
src=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/deps"
cp "$src/deps/setup" "$work/deps/"
printf '# a package no machine has\ngridkit-test-absent-package build # none\ncmake build # here\n' \
  > "$work/deps/debian-packages"
want="  sudo apt-get update && sudo apt-get install -y --no-install-recommends gridkit-test-absent-package"
fails=0
check() {  # title, expected status, command...
  local title=$1 status=$2 got=0
  shift 2
  "$@" > "$work/out" 2> "$work/err" || got=$?
  if [ "$got" -ne "$status" ] || [ -s "$work/out" ] || ! grep -qxF -- "$want" "$work/err"; then
    echo "setup: $title: status $got (want $status); it printed:"; cat "$work/out" "$work/err"; fails=1
  fi
}
check "checking" 0 "$work/deps/setup" build --check
if [ "$(id -u)" -eq 0 ]; then
  chmod -R a+rX "$work"
  check "another user" 1 setpriv --reuid=65534 --regid=65534 --clear-groups "$work/deps/setup" build
else
  check "another user" 1 "$work/deps/setup" build
fi
[ "$fails" -eq 0 ] && echo "setup: prints: $want"
exit "$fails"
