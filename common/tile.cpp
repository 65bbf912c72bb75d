// SPDX-License-Identifier: MIT
#include "tile.h"

#include <cerrno>

#include "tool.h"

namespace gridkit {

namespace {

// Reads the addressable part of an open tile file.
void readtiles(std::FILE* in, tileset& tiles) {
  tiles.size = 0;
  // One fread may return less than it was asked for, so the loop goes on until the array is full
  // or a read gives nothing; size then counts only bytes really read.
  while (tiles.size < tiles.bytes.size()) {
    std::size_t got = std::fread(tiles.bytes.data() + tiles.size, 1, tiles.bytes.size() - tiles.size, in);
    if (got == 0) break;
    tiles.size += got;
  }
}

}  // namespace

void eloadtiles(tileset& tiles, wording how) {
  if (loadtiles(tiles)) return;
  if (how == wording::original) die("Failed to open tile file\n");
  // The errno read here is still the one openinput set, since loadtiles returns false before any
  // other call.
  die("Failed to open %s: %s (run tilebake first)\n", tilefile_name, inputreason(errno));
}

bool loadtiles(tileset& tiles) {
  std::FILE* in = openinput(tilefile_name);
  if (in == nullptr) return false;
  readtiles(in, tiles);
  std::fclose(in);
  return true;
}

}  // namespace gridkit
