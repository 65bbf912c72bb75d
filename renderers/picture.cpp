// SPDX-License-Identifier: MIT
#include "picture.h"

#include <cerrno>
#include <cstring>

namespace gridkit {

namespace {
constexpr char msg_write_failed[] = "Failed to write BMP file %s: %s\n";
// The picture's stream buffer: a write each 64 KiB rather than each block
// of the file system's (4 KiB), 8 writes for gridpic's picture in place of 128.
char streambuffer[1 << 16];
}  // namespace

// The tiles below the first whose row j the file cuts are whole there, each
// row an 8-byte copy; that one goes only as far as the file goes, and those
// after it not at all. With a whole tile file every cell is copied.
void drawband(std::span<std::uint8_t, tileband_bytes> row, const fieldgrid& field, const tileset& tiles, std::size_t r,
              std::size_t j) {
  const std::uint8_t* cells = field.data() + cellindex(r, 0);
  std::uint8_t* out = row.data();
  const std::size_t rowend = tilerow_bytes * (j + 1);
  const std::size_t whole = tiles.size >= rowend ? (tiles.size - rowend) / tile_bytes + 1 : 0;
  const std::uint8_t* rows = tiles.bytes.data() + tilerow_bytes * j;
  for (std::size_t c = 0; c < field_side; ++c)
    if (cells[c] < whole) std::memcpy(out + tilerow_bytes * c, rows + tile_bytes * cells[c], tilerow_bytes);
  if (tile_bytes * whole + tilerow_bytes * j < tiles.size)
    for (std::size_t c = 0; c < field_side; ++c)
      if (cells[c] == whole) fetchtilerow(tiles, cells[c], j, out + tilerow_bytes * c);
}

void drawbandrows(std::uint8_t* rows, std::size_t stride, const fieldgrid& field, const tileset& tiles, std::size_t r) {
  if (tiles.size == tiles.bytes.size()) {
    // Every cell of every row is drawn: no row keeps anything of the last.
    const std::uint8_t* cells = field.data() + cellindex(r, 0);
    for (std::size_t c = 0; c < field_side; ++c) {
      const std::uint8_t* tile = tiles.bytes.data() + tile_bytes * cells[c];
      for (std::size_t j = 0; j < tile_side; ++j)
        std::memcpy(rows + stride * j + tilerow_bytes * c, tile + tilerow_bytes * j, tilerow_bytes);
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
  if (!formname(path, name, ".bmp") || !openoutput(out, path, streambuffer, sizeof streambuffer))
    die("Failed to open BMP file\n");
}

void eputpicturehead(outfile& out, std::int32_t width, std::int32_t height, std::uint32_t datasize,
                     const palette& colours) {
  eputrow(out, makebmphead(width, height, datasize, colours));
}

void eputrow(outfile& out, std::span<const std::uint8_t> row) {
  if (std::fwrite(row.data(), 1, row.size(), out.stream) != row.size())
    diewith(status_write_failed, msg_write_failed, out.path,
            std::strerror(errno));  // the exit removes the unfinished file
}

void efinishpicture(outfile& out) {
  if (!commitoutput(out)) diewith(status_write_failed, msg_write_failed, out.path, outputreason(out));
}

}  // namespace gridkit
