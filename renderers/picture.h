// The pictures of a field: the tile band that gridpic and gridnote share,
// and the output steps of every renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "field.h"
#include "tile.h"
#include "tool.h"

namespace gridkit {

// The tile picture: 64 cells of 16 pixels a row, two pixels a byte.
inline constexpr std::size_t tilepicture_side = field_side * tile_side;    // 1024
inline constexpr std::size_t tileband_bytes = field_side * tilerow_bytes;  // 512

// Fills one pixel row of the tile picture: tile row j (0 = bottom) of every
// cell of field row r. A tile row beyond the end of the tile file leaves what
// the row held before, cell by cell.
void drawband(std::span<std::uint8_t, tileband_bytes> row, const fieldgrid& field, const tileset& tiles, std::size_t r,
              std::size_t j);

// Creates "<name>.bmp" (its name left in path), ending the run with the
// renderers' message when it cannot be made.
std::FILE* createpicture(namebuf& path, const char* name);

// Writes one pixel row; a failed write ends the run with status 255.
void putrow(std::FILE* out, std::span<const std::uint8_t> row, const char* path);

// Closes the picture; a failed write or close ends the run with status 255.
void finishpicture(std::FILE* out, const char* path);

}  // namespace gridkit
