// SPDX-License-Identifier: MIT
// fld2tmx NAME: writes NAME.fld as the Tiled map NAME.tmx, with the tileset
// terrain.tsx and its picture terrain.png beside it, made from the tiles of
// "terrain.dat" where they are missing: a tileset or picture the user has
// edited is never replaced. fld2tmx --tileset makes only those two.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bmp.h"
#include "field.h"
#include "output.h"
#include "pngread.h"
#include "pngwrite.h"
#include "tile.h"
#include "tmx.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"fld2tmx", "NAME | --tileset",
                         "Writes the field NAME.fld as the Tiled map NAME.tmx, one tile layer in CSV,\n"
                         "and beside it, where they are missing, the tileset terrain.tsx (each tile's\n"
                         "object type as its type) and its picture terrain.png, made from the tiles of\n"
                         "terrain.dat: an existing tileset or picture is kept. With --tileset, only\n"
                         "those two.\n"};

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

// The tileset's picture, whole or not at all.
void ewritesheet(const std::string& path) {
  outfile out;
  ewritepng(out, path.c_str(), {tilesheet_side, tilesheet_side, sheet}, terrain_palette);
  if (!commitoutput(out)) diewith(status_write_failed, msg_write_failed, path.c_str(), outputreason(out));
}

// An existing tileset must still describe the tiles the map numbers; one
// that does not ends the run before anything is written.
void echecktileset(const std::string& tsx) {
  const std::string text = ereadinput(
      tsx.c_str(), map_file_max,
      {"Failed to open %s: %s\n", "Failed to read %s: %s\n", "%s: larger than 8 MiB, no tileset of the terrain\n"});
  std::string differs;
  if (!checktileset(text, differs))
    die("%s: %s; it is kept, and nothing is written (move it away to have it made anew)\n", tsx.c_str(),
        differs.c_str());
}

// An existing picture is kept; where its pixels are not the tile file's,
// one line says from which tile on, and how to pack it back.
void comparesheet(const std::string& png) {
  pngpicture picture;
  std::string why;
  std::FILE* in = openinput(png.c_str());  // a FIFO in its place would block a plain open
  const bool read = in != nullptr && readpng(in, std::size_t{tilesheet_side} * tilesheet_side * 4, picture, why);
  if (in == nullptr) why = inputreason(errno);
  if (in != nullptr) std::fclose(in);
  if (!read) {
    say("%s: %s; it is kept as it is\n", png.c_str(), why.c_str());
    return;
  }
  if (picture.width != tilesheet_side || picture.height != tilesheet_side) {
    say("%s: %u x %u, not 256 x 256; it is kept as it is\n", png.c_str(), picture.width, picture.height);
    return;
  }
  // Compared as png2tlb reads it: a palette picture in the terrain or the
  // library palette by its indexes, any other by its colours.
  const std::size_t at = firstdifferent(picture, {tilesheet_side, tilesheet_side, sheet}, terrain_palette, tile_side);
  const std::size_t first =
      at == npos_pixel ? tiles_addressable
                       : tilesheet_columns * (at / tilesheet_side / tile_side) + at % tilesheet_side / tile_side;
  if (first < tiles_addressable)
    say("%s differs from %s from tile %zu on; it is kept (png2tlb terrain, then tilebake, packs it back)\n",
        png.c_str(), tilefile_name, first);
}

bool isthere(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument: the field name, or --tileset for the tileset
  //    alone (the Tiled extension opens fields with it).
  if (argc != 2) die("Usage: fld2tmx <field name>\n");
  const bool tilesetonly = std::string_view(argv[1]) == "--tileset";
  const char* name = tilesetonly ? "" : argv[1];
  echeckname(name);

  // 3. The tiles, then the whole field, as the renderers read them.
  eloadtiles(tiles, wording::named);
  if (!tilesetonly) ereadfieldnamed(name, field);
  drawsheet();

  // 4. The three files go in NAME's folder, so that the map finds its
  //    tileset and the tileset its picture. A tileset the user has is
  //    checked before anything is written, and kept.
  const std::string folder(name, folderlength(name));
  const std::string tsx = folder + tileset_file, png = folder + tilesheet_file;
  const bool hastsx = isthere(tsx), haspng = isthere(png);
  if (hastsx) echecktileset(tsx);

  // 5. The picture first, the map last; a picture the user has is kept.
  if (haspng)
    comparesheet(png);
  else
    ewritesheet(png);
  if (!hastsx) ewritewhole(tsx.c_str(), tilesettext(), msg_create_failed, msg_write_failed);
  if (!tilesetonly) {
    namebuf path;
    eformname(path, name, ".tmx");
    ewritewhole(path, maptext(field), msg_create_failed, msg_write_failed);
  }

  // 6. Tiles the tile file lacks are said once.
  const std::size_t held = tiles.size / tile_bytes;
  if (held < tiles_addressable)
    say("Tile file holds %zu of 256 tiles; the others are colour 0 in %s%s\n", held, folder.c_str(), tilesheet_file);
  return status_ok;
}
