// SPDX-License-Identifier: MIT
// Tile file "terrain.dat": 16 x 16-pixel tiles back to back, no header.
//
//   offset               size  content
//   128 * n + 8 * k      8     row k of tile n, k = 0 the bottom row;
//                              two pixels a byte, the left one in the high nibble
//
// Tile numbers are bytes, so only the first 256 tiles (32768 bytes) can ever
// be addressed; nothing in the file tells how many it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace gridkit {

inline constexpr std::size_t tile_side = 16;
inline constexpr std::size_t tilerow_bytes = tile_side / 2;
inline constexpr std::size_t tile_bytes = tilerow_bytes * tile_side;
inline constexpr std::size_t tiles_addressable = 256;
inline constexpr std::size_t tilefile_addressable = tile_bytes * tiles_addressable;

inline constexpr char tilefile_name[] = "terrain.dat";

// The addressable part of a tile file, held in memory: size says how many of
// its bytes the file really has.
struct tileset {
  std::array<std::uint8_t, tilefile_addressable> bytes;
  std::size_t size;
};

// Opens "terrain.dat", reads its addressable part and closes it; false when
// it cannot be opened.
bool loadtiles(tileset& tiles);

// The same, ending the run when it cannot be opened: "Failed to open tile
// file", or naming the file, the reason and the tool that makes it.
enum class wording;
void eloadtiles(tileset& tiles, wording how);

// Copies row k of tile n to dest: only the bytes the file holds, so a row
// beyond a short file leaves dest (or its tail) as it was. Returns the count.
inline std::size_t fetchtilerow(const tileset& tiles, std::uint8_t n, std::size_t k, std::uint8_t* dest) {
  const std::size_t at = tile_bytes * n + tilerow_bytes * k;
  const std::size_t have = at < tiles.size ? tiles.size - at : 0;
  const std::size_t count = have < tilerow_bytes ? have : tilerow_bytes;
  std::memcpy(dest, tiles.bytes.data() + at, count);
  return count;
}

}  // namespace gridkit
