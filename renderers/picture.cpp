// SPDX-License-Identifier: MIT
#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gridkit {

namespace {
// The one picture a run writes goes out through this block, a write of its
// size each time it fills: the stream itself is unbuffered, so a row costs
// a copy into the block rather than a pass through the stream's own.
struct pictureblock {
  std::size_t used = 0;
  std::uint8_t bytes[1 << 16];
} block;
constexpr char msg_write_failed[] = "Failed to write BMP file %s: %s\n";

bool wholetiles(const tileset& tiles) { return tiles.size == tiles.bytes.size(); }

void ewriteblock(outfile& out) {
  if (std::fwrite(block.bytes, 1, block.used, out.stream) != block.used)
    diewith(status_write_failed, msg_write_failed, out.path,
            std::strerror(errno));  // the exit removes the unfinished file
  block.used = 0;
}

void eputbytes(outfile& out, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), sizeof block.bytes - block.used);
    std::memcpy(block.bytes + block.used, bytes.data(), n);
    block.used += n;
    bytes = bytes.subspan(n);
    if (block.used == sizeof block.bytes) ewriteblock(out);
  }
}
}  // namespace

void drawband(std::span<std::uint8_t, tileband_bytes> row, const fieldgrid& field, const tileset& tiles, std::size_t r,
              std::size_t j) {
  const std::uint8_t* cells = field.data() + cellindex(r, 0);
  std::uint8_t* out = row.data();
  if (tiles.size == tiles.bytes.size()) {
    // Every tile row is there: each cell is one 8-byte copy.
    const std::uint8_t* rows = tiles.bytes.data() + tilerow_bytes * j;
#pragma GCC unroll 8
    for (std::size_t c = 0; c < field_side; ++c)
      std::memcpy(out + tilerow_bytes * c, rows + tile_bytes * cells[c], tilerow_bytes);
    return;
  }
  // A short tile file: the tiles below the first whose row j the file cuts
  // are whole there, copied as above; that one only as far as the file
  // goes, and those after it not at all.
  const std::size_t rowend = tilerow_bytes * (j + 1);
  const std::size_t whole = tiles.size >= rowend ? (tiles.size - rowend) / tile_bytes + 1 : 0;
  const std::uint8_t* rows = tiles.bytes.data() + tilerow_bytes * j;
#pragma GCC unroll 8
  for (std::size_t c = 0; c < field_side; ++c)
    if (cells[c] < whole) std::memcpy(out + tilerow_bytes * c, rows + tile_bytes * cells[c], tilerow_bytes);
  if (tile_bytes * whole + tilerow_bytes * j < tiles.size)
    for (std::size_t c = 0; c < field_side; ++c)
      if (cells[c] == whole) fetchtilerow(tiles, cells[c], j, out + tilerow_bytes * c);
}

void drawbandrows(std::uint8_t* rows, std::size_t stride, const fieldgrid& field, const tileset& tiles, std::size_t r) {
  if (wholetiles(tiles)) {
    // Every cell of every row is drawn: no row keeps anything of the last.
    const std::uint8_t* cells = field.data() + cellindex(r, 0);
    for (std::size_t c = 0; c < field_side; ++c) {
      const std::uint8_t* tile = tiles.bytes.data() + tile_bytes * cells[c];
      std::uint8_t* out = rows + tilerow_bytes * c;
#pragma GCC unroll 16
      for (std::size_t j = 0; j < tile_side; ++j)
        std::memcpy(out + stride * j, tile + tilerow_bytes * j, tilerow_bytes);
    }
    return;
  }
  for (std::size_t j = 0; j < tile_side; ++j) {
    std::uint8_t* row = rows + stride * j;
    std::memcpy(row, rows + stride * ((j + tile_side - 1) % tile_side), tileband_bytes);
    drawband(std::span<std::uint8_t, tileband_bytes>(row, tileband_bytes), field, tiles, r, j);
  }
}

void ecreatepicture(outfile& out, namebuf& path, const char* name) {
  if (!formname(path, name, ".bmp") || !openoutput(out, path)) die("Failed to open BMP file\n");
  std::setvbuf(out.stream, nullptr, _IONBF, 0);
}

void eputpicturehead(outfile& out, std::int32_t width, std::int32_t height, std::uint32_t datasize,
                     const palette& colours) {
  eputbytes(out, makebmphead(width, height, datasize, colours));
}

void eputrow(outfile& out, std::span<const std::uint8_t> row) { eputbytes(out, row); }

std::uint8_t* eplaceband(std::span<std::uint8_t> band, const tileset& tiles) {
  if (wholetiles(tiles) && block.used + band.size() <= sizeof block.bytes) return block.bytes + block.used;
  return band.data();
}

void eputband(outfile& out, std::span<const std::uint8_t> band, const std::uint8_t* drawn) {
  if (drawn == band.data()) return eputbytes(out, band);
  block.used += band.size();
  if (block.used == sizeof block.bytes) ewriteblock(out);
}

void efinishpicture(outfile& out) {
  ewriteblock(out);
  if (!commitoutput(out)) diewith(status_write_failed, msg_write_failed, out.path, outputreason(out));
}

}  // namespace gridkit
