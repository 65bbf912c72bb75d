// SPDX-License-Identifier: MIT
// gridnote NAME TEXTFILE: draws NAME.fld as gridpic does and sets the first
// 85 lines of TEXTFILE in a panel to its right; 1280 x 1024 in NAME.bmp.
#include <array>

#include "bmp.h"
#include "panel.h"
#include "picture.h"

using namespace gridkit;

namespace {
constexpr std::size_t note_width = tilepicture_side + panel_columns * glyph_width;  // 1280
constexpr std::size_t note_row_bytes = tileband_bytes + panel_bytes;                // 640
tileset tiles;
glyphtable font;
paneltext text;
fieldgrid field;
outfile out;
constexpr toolinfo about{"gridnote", "NAME TEXTFILE",
                         "Draws the field NAME.fld as gridpic does, with the tiles of terrain.dat, and\n"
                         "sets the first 85 lines of TEXTFILE in the glyph font kavro.fon in a panel to\n"
                         "its right: NAME.bmp, 1280 x 1024.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly two arguments: the field name and the text file. The usage
  //    line names gridkey: kept as it always was, since scripts match on it.
  if (argc != 3) die("Usage: GRIDKEY <field name> <text file>\n");
  const char* name = argv[1];
  echeckname(name);

  // 3. The tiles.
  eloadtiles(tiles, wording::original);

  // 4. The font.
  if (!loadfont(glyphs_max, font)) die("Failed to open font file\n");

  // 5. The text, its first 85 lines.
  std::FILE* in = openinput(argv[2]);
  if (in == nullptr) die("Failed to open text file\n");
  readpanel(in, text);
  std::fclose(in);

  // 6. The whole field, the last input, before the picture is touched.
  if (!readfield(name, field)) return status_error;

  // 7. The picture, unfinished until its last row.
  namebuf path;
  ecreatepicture(out, path, name);

  // 8. Its header block.
  eputpicturehead(out, note_width, tilepicture_side, note_row_bytes * tilepicture_side, terrain_palette);

  // 9. Bottom row first, a band's 16 rows at a time: the tile band of
  //    gridpic, then the panel, each line's glyphs looked up once for its
  //    rows.
  static std::array<std::uint8_t, note_row_bytes * tile_side> band{};
  std::size_t line = panel_lines + 1;  // none yet
  panelglyphs glyphs;
  for (std::size_t y = field_side; y-- > 0;) {
    drawbandrows(band.data(), note_row_bytes, field, tiles, y);
    for (std::size_t j = 0; j < tile_side; ++j) {
      const std::size_t t = tile_side * y + tile_side - 1 - j;  // 0: the top row
      if (t / glyph_rows != line) glyphs = lineglyphs(text, font, line = t / glyph_rows);
      drawpanel(std::span(band).subspan(note_row_bytes * j + tileband_bytes).first<panel_bytes>(), glyphs,
                t % glyph_rows);
    }
    eputrow(out, band);
  }

  // 10. The picture in place; the status says whether it got there.
  efinishpicture(out);
  return status_ok;
}
