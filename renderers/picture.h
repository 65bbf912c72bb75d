// SPDX-License-Identifier: MIT
// The pictures of a field: the tile band that gridpic and gridnote share,
// and the output steps of every renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "bmp.h"
#include "field.h"
#include "output.h"
#include "tile.h"
#include "tool.h"

namespace gridkit {

// The tile picture: 64 cells of 16 pixels a row, two pixels a byte.
inline constexpr std::size_t tilepicture_side = field_side * tile_side;    // 1024
inline constexpr std::size_t tileband_bytes = field_side * tilerow_bytes;  // 512

// Fills one pixel row of the tile picture: tile row j (0 = bottom) of every
// cell of field row r. A tile row beyond the end of the tile file leaves what
// the row held before, cell by cell: the row is drawn over and over.
void drawband(std::span<std::uint8_t, tileband_bytes> row, const fieldgrid& field, const tileset& tiles, std::size_t r,
              std::size_t j);

// Fills the 16 pixel rows of field row r's band, tile row 0 (the bottom)
// first, row j at rows + stride * j, as drawband drawing one row over and
// over would (row 0 starting from row 15, the band before's last). With a
// whole tile file each cell's tile is copied once for all 16 rows.
void drawbandrows(std::uint8_t* rows, std::size_t stride, const fieldgrid& field, const tileset& tiles, std::size_t r);

// Starts "<name>.bmp" (its name left in path) as an unfinished output,
// ending the run with the renderers' message when it cannot be made.
void ecreatepicture(outfile& out, namebuf& path, const char* name);

// Writes the picture's header block, then its pixel rows in order, one or
// a band of them a call, through the output's buffered stream; a failed write ends the run
// with status 255.
void eputpicturehead(outfile& out, std::int32_t width, std::int32_t height, std::uint32_t datasize,
                     const palette& colours);
void eputrow(outfile& out, std::span<const std::uint8_t> row);

// Puts the picture in place; a failed write, close or rename ends the run
// with status 255, the older picture left as it was.
void efinishpicture(outfile& out);

}  // namespace gridkit
