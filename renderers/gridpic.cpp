// gridpic NAME: draws NAME.fld with the tiles of "terrain.dat" into the
// 1024 x 1024 picture NAME.bmp.
#include <array>

#include "bmp.h"
#include "picture.h"

using namespace gridkit;

namespace {
tileset tiles;
fieldgrid field;
}  // namespace

int main(int argc, char** argv) {
  // 1. Exactly one argument, the field name.
  if (argc != 2) die("Usage: GRIDKEY <field name>\n");
  const char* name = argv[1];
  checkname(name);

  // 2. The tiles, then 3. the whole field, before the picture is touched.
  if (!loadtiles(tiles)) die("Failed to open tile file\n");
  if (!readfield(name, field)) return status_error;

  // 4. and 5. The picture and its header block.
  namebuf path;
  std::FILE* out = createpicture(path, name);
  writebmphead(out, tilepicture_side, tilepicture_side, tileband_bytes * tilepicture_side, terrain_palette);

  // 6. to 8. Bottom band first; within a band tile row 0 (its bottom) first.
  std::array<std::uint8_t, tileband_bytes> row{};
  for (std::size_t r = field_side; r-- > 0;)
    for (std::size_t j = 0; j < tile_side; ++j) {
      drawband(row, field, tiles, r, j);
      putrow(out, row, path);
    }

  // 9. The status is the picture's close.
  finishpicture(out, path);
  return status_ok;
}
