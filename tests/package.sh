#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as a packager would, from this source tree in a
# build of its own (the library-using tools linked against Debian's shared
# libraries, the others static), and checks it with lintian: any error or
# warning fails. Skips (status 77) where lintian is not installed.
#   package.sh SOURCEDIR
set -euo pipefail
src=$(realpath "$1")
if ! command -v lintian > /dev/null; then echo "lintian is not installed: apt-get install lintian"; exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DGRIDKIT_SHARED_LIBS=ON -DGRIDKIT_TESTS=OFF \
  -DGRIDKIT_SETUP=off > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$(nproc)" > "$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
(cd "$work/build" && cpack -G DEB -B "$work" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
contents=$(dpkg-deb -c "$deb")
for want in usr/share/man/man7/gridkit.7.gz usr/share/doc/gridkit/LICENSE usr/share/doc/gridkit/notices/nlohmann-json3-dev \
  usr/share/doc/gridkit/notices/libc6 usr/share/doc/gridkit/docs/gridview.png usr/share/gridkit/tiled/gridkit-field.js \
  usr/share/gridkit/data/terrain.tlb usr/share/gridkit/palettes/library.gpl usr/share/gridkit/palettes/terrain.gpl; do
  grep -q " \./$want\$" <<< "$contents" || { echo "no $want in the package"; exit 1; }
done
# The library-using tools depend on Debian's libraries, the others on nothing.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libexpat1 libpng16-16 libsodium23 libssl3 libzstd1 zlib1g; do
  grep -q "$lib" <<< "$depends" || { echo "Depends lacks $lib: $depends"; exit 1; }
done
mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
for tool in fld2tmx tmx2fld gridview libview; do
  file "$work/x/usr/bin/$tool" | grep -q 'dynamically linked' || { echo "$tool is not linked dynamically"; exit 1; }
done
for tool in peeklib packlib tilebake gridpic gridkey gridnote gridtext gridrand; do
  file "$work/x/usr/bin/$tool" | grep -q 'statically linked' || { echo "$tool is not linked statically"; exit 1; }
done
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then echo "$report"; exit 1; fi
echo "package: $(basename "$deb") has no lintian errors or warnings"
