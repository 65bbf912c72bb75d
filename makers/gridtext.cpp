// gridtext NAME TEXT: writes NAME.fld spelling the first 49 characters of
// TEXT in ink tiles on background tiles.
#include <fcntl.h>
#include <unistd.h>

#include "textfield.h"
#include "tool.h"

using namespace gridkit;

namespace {
glyphtable font;
chargentable chargen;
fieldgrid grid;
}  // namespace

int main(int argc, char** argv) {
  // 1. Exactly two arguments, the field name short enough for its extension.
  if (argc != 3) die("Usage: %s <field> <txt>\n", progname(argc, argv, "gridtext"));
  checkname(argv[1]);

  // 2. and 3. The field file first, neither truncated nor replaced.
  namebuf path;
  formname(path, argv[1], field_ext);
  const int out = openfieldout(path, "Failed to create file %s\n");

  // 4. and 5. The charfile and the font.
  const int in = openinputfd(charfile_name);
  if (in < 0) die("Cold not open charfile\n");
  if (!loadfont(chargen_glyphs, font)) die("Cold not open font file\n");

  // 6. and 7. Glyphs paired with their codes.
  charcodes codes;
  readcharfile(in, codes);
  close(in);
  buildchargen(codes, font, chargen);

  // 8. and 9. Background, then the text place by place.
  drawtext(grid, chargen, argv[2]);

  // 10. and 11. The status is the field file's close.
  writefield(out, grid, path, "Failed to write file %s\n");
  return status_ok;
}
