#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with the README's own packaging line, run as
# written in a copy of this source tree, and checks it: the library-using
# tools linked against Debian's shared libraries and depending on them, the
# others static, and lintian without an error or a warning. Then cpack in
# the static build under test must refuse, naming that line's command.
# Skips (status 77) where lintian is not installed.
#   package.sh SOURCEDIR BUILDDIR
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
if ! command -v lintian > /dev/null; then echo "lintian is not installed: apt-get install lintian"; exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1. The README's line: the one under "Building and installing" that names
#    a .deb, and the package it says it makes.
line=$(awk '/^## Building and installing/ {on = 1} on && /^```sh/ {inside = 1; next} inside && /^```/ {exit}
            inside && /\.deb/' "$src/README.md")
[ -n "$line" ] || { echo "package: the README has no packaging line"; exit 1; }
command=${line%%#*}
command=${command%"${command##*[![:space:]]}"}
named=$(grep -o '[^ ]*\.deb' <<< "${line#*#}")
echo "package: the README's line: $command"

# 2. Run as written, in a copy of the tree without its builds.
mkdir "$work/src"
tar -C "$src" --exclude=./build --exclude=./.git --exclude=./deps/node_modules -cf - . | tar -C "$work/src" -xf -
(cd "$work/src" && bash -c "$command") > "$work/package.log" 2>&1 || { tail -50 "$work/package.log"; exit 1; }
deb="$work/src/$named"
[ -f "$deb" ] || { echo "package: no $named after the README's line; there are: $(cd "$work/src" && ls build/*/*.deb)"; exit 1; }

# 3. What it holds and how its tools are linked.
contents=$(dpkg-deb -c "$deb")
for want in usr/share/man/man7/gridkit.7.gz usr/share/doc/gridkit/LICENSE usr/share/doc/gridkit/notices/nlohmann-json3-dev \
  usr/share/doc/gridkit/notices/libc6 usr/share/doc/gridkit/docs/gridview.png usr/share/gridkit/tiled/gridkit-field.js \
  usr/share/gridkit/data/terrain.tlb usr/share/lintian/overrides/gridkit \
  usr/share/gridkit/palettes/library.gpl usr/share/gridkit/palettes/terrain.gpl; do
  grep -q " \./$want\$" <<< "$contents" || { echo "no $want in the package"; exit 1; }
done
# The library-using tools depend on Debian's libraries, the others on nothing.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libexpat1 libpng16-16 libsodium23 libzstd1 zlib1g; do
  grep -q "$lib" <<< "$depends" || { echo "Depends lacks $lib: $depends"; exit 1; }
done
mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
for tool in fld2tmx tmx2fld gridview libview tlb2png png2tlb; do
  file "$work/x/usr/bin/$tool" | grep -q 'dynamically linked' || { echo "$tool is not linked dynamically"; exit 1; }
done
for tool in peeklib packlib tilebake gridpic gridkey gridnote gridtext gridrand fld2txt tlb2txt fon2txt fldiff tlbdiff \
  fldmerge tlbmerge; do
  file "$work/x/usr/bin/$tool" | grep -q 'statically linked' || { echo "$tool is not linked statically"; exit 1; }
done
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then echo "$report"; exit 1; fi
echo "package: $named has no lintian errors or warnings"

# 4. cpack in the static build under test makes no package and names the line.
if ! grep -q '^GRIDKIT_SHARED_LIBS:BOOL=ON' "$build/CMakeCache.txt"; then
  if (cd "$build" && cpack -G DEB -B "$work/static") > "$work/static.log" 2>&1; then
    echo "package: cpack -G DEB made a package in the static build $build"; exit 1
  fi
  grep -q "^gridkit: .*build the package with: $command\$" "$work/static.log" ||
    { echo "package: cpack in the static build did not name the command:"; cat "$work/static.log"; exit 1; }
  ! ls "$work/static"/*.deb > /dev/null 2>&1 || { echo "package: a .deb was left by the static build"; exit 1; }
  echo "package: cpack -G DEB in the static build stops with: $(grep '^gridkit:' "$work/static.log")"
fi
