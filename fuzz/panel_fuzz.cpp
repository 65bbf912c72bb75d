// SPDX-License-Identifier: MIT
// loadfont's reading, readpanel and drawpanel over arbitrary font and text
// bytes. The first two bytes say how many of the rest are the font.
#include "font.h"
#include "fuzzing.h"
#include "panel.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quiet();
  if (size < 2) return 0;
  std::size_t fontsize = (data[0] | data[1] << 8) % (glyph_rows * glyphs_max + 64);
  data += 2, size -= 2;
  if (fontsize > size) fontsize = size;
  static glyphtable font;
  static paneltext text;
  std::FILE* f = fuzzing::memfile(data, fontsize);
  readfont(f, glyphs_max, font);
  std::fclose(f);
  std::FILE* t = fuzzing::memfile(data + fontsize, size - fontsize);
  readpanel(t, text);
  std::fclose(t);
  for (const auto& line : text)
    for (std::uint8_t ch : line) FUZZ_CHECK(ch != 0);
  std::array<std::uint8_t, panel_bytes> panel;
  // Every glyph row of the first lines and the last, and the rows below
  // the last line: all the paths of a whole picture, at a fraction of its cost.
  std::array<std::size_t, 5 * glyph_rows + 2 * glyph_rows> rows{};
  std::size_t n = 0;
  for (std::size_t line : {0, 1, 2, 3, 84})
    for (std::size_t r = 0; r < glyph_rows; ++r) rows[n++] = glyph_rows * line + r;
  for (std::size_t t = 1020; t < 1024; ++t) rows[n++] = t;
  for (std::size_t i = 0; i < n; ++i) {
    drawpanel(panel, lineglyphs(text, font, rows[i] / glyph_rows), rows[i] % glyph_rows);
    for (std::uint8_t b : panel) FUZZ_CHECK((b & 0xEE) == 0);  // only ink 0 and paper 1
  }
  return 0;
}
