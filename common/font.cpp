// SPDX-License-Identifier: MIT
#include "font.h"

#include "tool.h"

namespace gridkit {

void readfont(std::FILE* in, std::size_t count, glyphtable& font) {
  font.bytes.fill(0);
  // Keeps fread inside the table, whose 129 glyphs of 12 rows take 1548 bytes.
  if (count > glyphs_max) count = glyphs_max;
  std::fread(font.bytes.data(), 1, glyph_rows * count, in);
}

bool loadfont(std::size_t count, glyphtable& font) {
  std::FILE* in = openinput(fontfile_name);
  // The table keeps its old contents here, since only readfont zeroes it.
  if (in == nullptr) return false;
  readfont(in, count, font);
  std::fclose(in);
  return true;
}

}  // namespace gridkit
