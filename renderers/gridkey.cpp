// SPDX-License-Identifier: MIT
// gridkey NAME: draws the 256 x 256 object-type overview of NAME.fld into
// NAME.bmp, field row 0 at the bottom.
#include <array>

#include "bmp.h"
#include "objecttypes.h"
#include "picture.h"

using namespace gridkit;

namespace {

constexpr std::size_t cell_pixels = 4;
constexpr std::size_t overview_side = field_side * cell_pixels;  // 256
constexpr std::size_t overview_row_bytes = overview_side / 2;    // 128

fieldgrid field;
outfile out;

constexpr toolinfo about{"gridkey", "NAME",
                         "Draws the object-type overview of the field NAME.fld into NAME.bmp, a\n"
                         "256 x 256 picture, each cell a 4 x 4 square in its object type's colour.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the field name.
  if (argc != 2) die("Usage: GRIDKEY <field name>\n");
  const char* name = argv[1];
  echeckname(name);

  // 3. The whole field, before the picture is touched.
  if (!readfield(name, field)) return status_error;

  // 4. The picture, unfinished until its last row.
  namebuf path;
  ecreatepicture(out, path, name);

  // 5. Its header block.
  eputpicturehead(out, overview_side, overview_side, overview_row_bytes * overview_side, overview_palette);

  // 6. Field row 0 first, each row four pixel rows high.
  std::array<std::uint8_t, overview_row_bytes> row;
  for (std::size_t r = 0; r < field_side; ++r) {
    for (std::size_t c = 0; c < field_side; ++c) {
      const std::uint8_t v = objecttype(field[cellindex(r, c)]);
      row[2 * c] = row[2 * c + 1] = static_cast<std::uint8_t>(v << 4 | v);
    }
    for (std::size_t k = 0; k < cell_pixels; ++k) eputrow(out, row);
  }

  // 7. The picture in place; the status says whether it got there.
  efinishpicture(out);
  return status_ok;
}
