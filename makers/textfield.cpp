// SPDX-License-Identifier: MIT
#include "textfield.h"

#include <unistd.h>

#include <algorithm>

namespace gridkit {

// Spells a text in field cells: readcharfile and buildchargen make the table of codes and
// shortened glyphs, and drawtext has drawchar look up each character there and ink it.
void readcharfile(int fd, charcodes& codes) {
  codes.fill(0);
  std::size_t have = 0;
  while (have < codes.size()) {
    // One read may give fewer bytes than asked; end of file and an error both end the loop,
    // leaving zeros.
    const ssize_t n = read(fd, codes.data() + have, codes.size() - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
}

void buildchargen(std::span<const std::uint8_t, chargen_glyphs> codes, const glyphtable& font, chargentable& chargen) {
  for (std::size_t g = 0; g < chargen_glyphs; ++g) {
    chargen[g].code = codes[g];
    for (std::size_t j = 0; j < chargen_rows; ++j) chargen[g].rows[j] = font.row(g, chargen_keptrows[j]);
  }
}

void drawchar(fieldgrid& grid, const chargentable& chargen, std::size_t col, std::size_t row, int character) {
  // A negative char becomes its byte value, -28 giving 228, so it can equal a code.
  const auto code = static_cast<std::uint8_t>(character);
  const auto found =
      std::find_if(chargen.begin(), chargen.end(), [code](const chargenrecord& r) { return r.code == code; });
  // Where codes repeat, the lowest glyph was found.
  if (found == chargen.end()) return;
  for (std::size_t j = 0; j < chargen_rows; ++j)
    for (std::size_t k = 0; k < place_side; ++k)
      if (found->rows[j] >> (7 - k) & 1u) grid[cellindex(row + j, col + k)] = ink_tile;
}

void drawtext(fieldgrid& grid, const chargentable& chargen, std::string_view text) {
  // drawchar writes only ink, so the background must come first.
  grid.fill(background_tile);
  const std::size_t n = std::min(text.size(), place_count);
  for (std::size_t p = 0; p < n; ++p) drawchar(grid, chargen, places[p].col, places[p].row, text[p]);
}

}  // namespace gridkit
