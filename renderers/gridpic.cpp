// SPDX-License-Identifier: MIT
// gridpic NAME: draws NAME.fld with the tiles of "terrain.dat" into the
// 1024 x 1024 picture NAME.bmp.
#include <array>

#include "bmp.h"
#include "picture.h"

using namespace gridkit;

namespace {
tileset tiles;
fieldgrid field;
outfile out;
constexpr toolinfo about{"gridpic", "NAME",
                         "Draws the field NAME.fld with the tiles of terrain.dat into NAME.bmp, a\n"
                         "1024 x 1024 picture in the terrain palette, field row 0 along the top.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the field name. The usage line names gridkey:
  //    kept as it always was, since scripts match on it.
  if (argc != 2) die("Usage: GRIDKEY <field name>\n");
  const char* name = argv[1];
  echeckname(name);

  // 3. The tiles.
  eloadtiles(tiles, wording::original);

  // 4. The whole field, before the picture is touched.
  if (!readfield(name, field)) return status_error;

  // 5. The picture, unfinished until its last row.
  namebuf path;
  ecreatepicture(out, path, name);

  // 6. Its header block.
  eputpicturehead(out, tilepicture_side, tilepicture_side, tileband_bytes * tilepicture_side, terrain_palette);

  // 7. Bottom band first; within a band tile row 0 (its bottom) first.
  static std::array<std::uint8_t, tileband_bytes * tile_side> band{};
  for (std::size_t r = field_side; r-- > 0;) {
    drawbandrows(band.data(), tileband_bytes, field, tiles, r);
    eputrow(out, band);
  }

  // 8. The picture in place; the status says whether it got there.
  efinishpicture(out);
  return status_ok;
}
