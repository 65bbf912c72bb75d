// SPDX-License-Identifier: MIT
// fon2bdf: writes the glyph font kavro.fon as the BDF font kavro.bdf, one
// glyph a record in file order, each encoded as the character it draws, for
// a font editor; bdf2fon brings it back byte for byte.

#include <string>

#include "bdf.h"
#include "glyphplaces.h"
#include "output.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"fon2bdf", "",
                         "Writes the glyph font kavro.fon as the BDF font kavro.bdf: every glyph an\n"
                         "8 x 12 cell in file order, encoded as the character gridnote's panel or the\n"
                         "charfile zmap.txt (where it is there) draws with it, and what bdf2fon needs\n"
                         "to give both files back.\n"};


// One glyph a record, every glyph the tools read and every byte after them:
// the last glyph may be partly past the end of the file, its rows there blank.
void describe(const std::string& fon, bdffont& font) {
  const std::size_t count = std::max(glyphs_max, (fon.size() + glyph_rows - 1) / glyph_rows);
  font.fontbytes = static_cast<long>(fon.size());
  font.glyphs.resize(count);
  for (std::size_t g = 0; g < count; ++g) {
    bdfglyph& glyph = font.glyphs[g];
    const int c = glyphcharacter(font.hascharfile ? font.charfile : std::string_view{}, g);
    glyph.name = glyphname(c, g);
    glyph.encoding = c;
    for (std::size_t r = 0; r < glyph_rows; ++r) {
      const std::size_t at = glyph_rows * g + r;
      glyph.rows[r] = at < fon.size() ? static_cast<std::uint8_t>(fon[at]) : 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows; no other argument.
  ehelporversion(argc, argv, about);
  if (argc != 1) die("Usage: fon2bdf\n");

  // 2. The font, whole: every byte of it goes into the BDF.
  const std::string fon =
      ereadinput(fontfile_name, fon_bytes_max,
                 {"Failed to open %s: %s\n", "Failed to read %s: %s\n", "%s: larger than 64 KiB, no glyph font\n"});

  // 3. The charfile where there is one.
  bdffont font;
  font.hascharfile = ereadcharfile(font.charfile);

  // 4. The glyphs, named and encoded as the tables say.
  describe(fon, font);

  // 5. The BDF text, whole or not at all.
  ewritewhole(bdf_file, writebdf(font), "Failed to create %s: %s\n", "Failed to write %s: %s\n");
  return status_ok;
}
