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
}  // namespace

int main(int argc, char** argv) {
  // 1. Exactly one argument, the field name. The usage line names gridkey:
  //    kept as it always was, since scripts match on it.
  if (argc != 2) die("Usage: GRIDKEY <field name>\n");
  const char* name = argv[1];
  echeckname(name);

  // 2. The tiles.
  if (!loadtiles(tiles)) die("Failed to open tile file\n");

  // 3. The whole field, before the picture is touched.
  if (!readfield(name, field)) return status_error;

  // 4. The picture, unfinished until its last row.
  namebuf path;
  ecreatepicture(out, path, name);

  // 5. Its header block.
  writebmphead(out.stream, tilepicture_side, tilepicture_side, tileband_bytes * tilepicture_side, terrain_palette);

  // 6. Bottom band first; within a band tile row 0 (its bottom) first.
  std::array<std::uint8_t, tileband_bytes> row{};
  for (std::size_t r = field_side; r-- > 0;)
    for (std::size_t j = 0; j < tile_side; ++j) {
      drawband(row, field, tiles, r, j);
      eputrow(out, row);
    }

  // 7. The picture in place; the status says whether it got there.
  efinishpicture(out);
  return status_ok;
}
