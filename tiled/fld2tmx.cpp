// SPDX-License-Identifier: MIT
// fld2tmx NAME: writes NAME.fld as the Tiled map NAME.tmx, with the tileset
// terrain.tsx and its picture terrain.png beside it, from the tiles of
// "terrain.dat".
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "bmp.h"
#include "field.h"
#include "output.h"
#include "pngwrite.h"
#include "tile.h"
#include "tmx.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"fld2tmx", "NAME",
                         "Writes the field NAME.fld as the Tiled map NAME.tmx, one tile layer in CSV, and beside it\n"
                         "the tileset terrain.tsx (each tile's object type as its type) and its picture\n"
                         "terrain.png, made from the tiles of terrain.dat.\n"};

tileset tiles;
fieldgrid field;
constexpr std::size_t sheet_row_bytes = tilesheet_side / 2;
std::array<std::uint8_t, sheet_row_bytes * tilesheet_side> sheet;  // zero: colour 0

// The tiles as one picture: tile t at column t mod 16, row t div 16, its
// rows top first; what the tile file does not hold is colour 0. Tile rows
// are packed as the picture's rows are, so each is one copy.
void drawsheet() {
  for (std::size_t t = 0; t < tiles_addressable; ++t)
    for (std::size_t k = 0; k < tile_side; ++k) {  // k = 0 is the tile's bottom row
      const std::size_t y = tile_side * (t / tilesheet_columns) + tile_side - 1 - k;
      fetchtilerow(tiles, static_cast<std::uint8_t>(t), k,
                   sheet.data() + sheet_row_bytes * y + tilerow_bytes * (t % tilesheet_columns));
    }
}

// One output whole or not at all.
constexpr char msg_create_failed[] = "Failed to create %s: %s\n";
constexpr char msg_write_failed[] = "Failed to write %s: %s\n";

// The tileset's picture, whole or not at all, through libpng's stream.
void ewritesheet(const std::string& path) {
  drawsheet();
  const packedimage image{tilesheet_side, tilesheet_side, sheet};
  outfile out;
  if (!openoutput(out, path.c_str())) die(msg_create_failed, path.c_str(), outputreason(out));
  if (!writepng(out.stream, image, terrain_palette)) {
    const int err = errno;
    dropoutput(out);
    diewith(status_write_failed, msg_write_failed, path.c_str(), std::strerror(err != 0 ? err : EIO));
  }
  if (!commitoutput(out)) diewith(status_write_failed, msg_write_failed, path.c_str(), outputreason(out));
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the field name.
  if (argc != 2) die("Usage: fld2tmx <field name>\n");
  const char* name = argv[1];
  echeckname(name);

  // 3. The tiles, then the whole field, as the renderers read them.
  eloadtiles(tiles, wording::named);
  ereadfieldnamed(name, field);

  // 4. The three files go in NAME's folder, so that the map finds its
  //    tileset and the tileset its picture: the picture first, the map last.
  const std::string folder(name, folderlength(name));
  ewritesheet(folder + tilesheet_file);
  const std::string tsx = folder + tileset_file;
  ewritewhole(tsx.c_str(), tilesettext(), msg_create_failed, msg_write_failed);
  namebuf path;
  formcheckedname(path, name, ".tmx");
  ewritewhole(path, maptext(field), msg_create_failed, msg_write_failed);

  // 5. Tiles the tile file lacks are said once.
  const std::size_t held = tiles.size / tile_bytes;
  if (held < tiles_addressable)
    say("Tile file holds %zu of 256 tiles; the others are colour 0 in %s%s\n", held, folder.c_str(), tilesheet_file);
  return status_ok;
}
