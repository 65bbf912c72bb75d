#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every tool on a normal job under valgrind's memcheck: no error, no leak.
#   memcheck.sh BINDIR DATADIR
set -euo pipefail
bin=$(realpath "$1") data=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$data/terrain.tlb" "$data/kavro.fon" "$data/zmap.txt" .
printf 'A note\n\tindented\n' > notes.txt
check() {
  if ! valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
      --errors-for-leak-kinds=all "$bin/$1" "${@:2}" 2> vg.log; then
    echo "memcheck: $* failed"; cat vg.log; exit 1
  fi
  grep -q '^==' vg.log && { echo "memcheck: $*"; cat vg.log; exit 1; }
  echo "memcheck: $* clean"
}
check tilebake
check peeklib terrain
check gridtext hello GRIDKIT
check gridrand island 00
check gridpic island
check gridkey island
check gridnote hello notes.txt
check packlib again terr00.bmp terr35.bmp terr53.bmp
check fon2bdf
cp kavro.fon kavro-before.fon
check bdf2fon
cmp -s kavro.fon kavro-before.fon || { echo "memcheck: the BDF's round trip changed the font"; exit 1; }
if [ -x "$bin/fld2tmx" ]; then
  check fld2tmx island
  mv island.fld island-before.fld
  check tmx2fld island
  cmp -s island.fld island-before.fld || { echo "memcheck: the round trip changed the field"; exit 1; }
fi
if [ -x "$bin/gridview" ]; then
  check gridview island
  cp island.fld island-new.fld
  printf 'S' | dd of=island-new.fld bs=1 seek=5 conv=notrunc 2> /dev/null
  check gridview --diff island.fld island-new.fld diff.html
  check libview terrain
fi
if [ -x "$bin/tlb2png" ]; then
  check tlb2png terrain
  cp terrain.tlb terrain-before.tlb
  check png2tlb terrain
  cmp -s terrain.tlb terrain-before.tlb || { echo "memcheck: the sheet's round trip changed the library"; exit 1; }
  # Without its atlas: a grid of 16 x 16 tiles.
  mv terrain.json terrain-atlas.json
  check png2tlb terrain
fi
# The git tools: the text forms (into a file), equal diffs, clean merges.
for job in "fld2txt island.fld" "tlb2txt terrain.tlb" "fon2txt kavro.fon"; do
  check $job > text.out
  tail -1 text.out
done
check fldiff island.fld island.fld
check tlbdiff terrain.tlb terrain.tlb
cp island.fld ours.fld && cp island.fld theirs.fld
printf 'S' | dd of=ours.fld bs=1 seek=5 conv=notrunc 2> /dev/null
printf 'T' | dd of=theirs.fld bs=1 seek=4000 conv=notrunc 2> /dev/null
check fldmerge island.fld ours.fld theirs.fld
cp terrain.tlb ours.tlb && cp terrain.tlb theirs.tlb
printf 'S' | dd of=ours.tlb bs=1 seek=1060 conv=notrunc 2> /dev/null
printf 'T' | dd of=theirs.tlb bs=1 seek=$(($(stat -c %s terrain.tlb) - 10)) conv=notrunc 2> /dev/null
check tlbmerge terrain.tlb ours.tlb theirs.tlb
