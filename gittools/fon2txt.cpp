// SPDX-License-Identifier: MIT
// fon2txt FILE: a glyph font as text on standard output, for git's
// textconv: each glyph a block of its 12 rows, ink '#' and paper '.', so
// that a changed pixel is one changed character in its glyph's row.
#include <string>

#include "font.h"
#include "parts.h"
#include "textout.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"fon2txt", "FILE",
                         "Writes the glyph font FILE (any name, such as kavro.fon) as text on standard\n"
                         "output, for git's textconv: each glyph a line \"glyph N\", then its 12 rows of\n"
                         "8 pixels, top row first, '#' ink and '.' paper. A last glyph the file holds\n"
                         "only in part shows the rows it has.\n"};

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the file as git names it.
  if (argc != 2) die("Usage: fon2txt <font file>\n");
  const std::string font = ereadgitfile(argv[1], status_error);
  starttext();

  // 3. How many glyphs, then each glyph's rows.
  const std::size_t whole = font.size() / glyph_rows, part = font.size() % glyph_rows;
  text("font: %zu glyphs", whole);
  if (part > 0) text(" and %zu rows", part);
  text("\n");
  for (std::size_t g = 0; g * glyph_rows < font.size(); ++g) {
    const std::size_t rows = g < whole ? glyph_rows : part;
    if (rows == glyph_rows)
      text("glyph %zu\n", g);
    else
      text("glyph %zu: %zu of %zu rows\n", g, rows, glyph_rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const auto bits = static_cast<std::uint8_t>(font[glyph_rows * g + r]);
      char line[glyph_width + 1] = {};
      for (std::size_t x = 0; x < glyph_width; ++x) line[x] = bits >> (glyph_width - 1 - x) & 1u ? '#' : '.';
      text("  %s\n", line);
    }
  }
  eendtext();
  return status_ok;
}
