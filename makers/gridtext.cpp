// SPDX-License-Identifier: MIT
// gridtext NAME TEXT: writes NAME.fld spelling the first 49 characters of
// TEXT in ink tiles on background tiles.
#include <unistd.h>

#include "output.h"
#include "textfield.h"
#include "tool.h"

using namespace gridkit;

namespace {
glyphtable font;
chargentable chargen;
fieldgrid grid;
outfile out;
constexpr toolinfo about{"gridtext", "NAME TEXT",
                         "Writes the field NAME.fld spelling the first 49 characters of TEXT in wall\n"
                         "tiles (83) on ground tiles (53), each character in the glyph font kavro.fon as\n"
                         "the charfile zmap.txt maps it. An existing field keeps any bytes after its grid.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly two arguments, the field name short enough for its extension.
  if (argc != 3) die("Usage: %s <field> <txt>\n", progname(argc, argv, "gridtext"));
  echeckname(argv[1]);

  // 3. The field file first, neither truncated nor replaced: a stored field
  //    may carry bytes after the grid, and they stay.
  namebuf path;
  eformname(path, argv[1], field_ext);
  eopenfieldout(out, path, "Failed to create file %s\n");

  // 4. The charfile. "Cold not open" is misspelt on purpose: scripts match
  //    on the messages as they have always been.
  const int in = openinputfd(charfile_name);
  if (in < 0) die("Cold not open charfile\n");

  // 5. The font.
  if (!loadfont(chargen_glyphs, font)) die("Cold not open font file\n");

  // 6. Glyphs paired with their codes.
  charcodes codes;
  readcharfile(in, codes);
  close(in);
  buildchargen(codes, font, chargen);

  // 7. Background, then the text place by place.
  drawtext(grid, chargen, argv[2]);

  // 8. The grid in one write; the status says whether it and the close went through.
  ewritefield(out, grid, "Failed to write file %s: %s\n");
  return status_ok;
}
