// SPDX-License-Identifier: MIT
#include "panel.h"

#include <cstring>

namespace gridkit {

namespace {

constexpr std::int16_t no_glyph = -1;

// fontspec searched once for every code.
constexpr std::array<std::int16_t, 256> glyphof = [] {
  std::array<std::int16_t, 256> of{};
  of.fill(no_glyph);
  // Counting down lets the lowest index win when fontspec holds a code twice: at 3 and 7, the 7 is
  // stored first and the 3 overwrites it.
  for (std::size_t k = fontspec.size(); k-- > 0;) of[fontspec[k]] = static_cast<std::int16_t>(k);
  return of;
}();

// Every glyph row as its four panel bytes: a set bit is ink, a clear one paper.
using cellbytes = std::array<std::uint8_t, glyph_width / 2>;
constexpr std::array<cellbytes, 256> inkbytes = [] {
  std::array<cellbytes, 256> all{};
  for (unsigned bits = 0; bits < 256; ++bits)
    for (unsigned l = 0; l < 4; ++l) {
      // Bit 7 is the leftmost pixel and goes into a byte's high half, so 0x80 becomes 0x01 0x11
      // 0x11 0x11: one ink pixel, then seven of paper.
      const unsigned hi = (bits >> (7 - 2 * l)) & 1u ? panel_ink : panel_paper;
      const unsigned lo = (bits >> (6 - 2 * l)) & 1u ? panel_ink : panel_paper;
      all[bits][l] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
  return all;
}();

}  // namespace

void readpanel(std::FILE* in, paneltext& text) {
  char line[panel_line_max + 1];
  bool ended = false;
  for (auto& out : text) {
    out.fill(' ');
    // Once a read fails no further one is tried, and the remaining lines keep the spaces just
    // filled in.
    if (ended || std::fgets(line, sizeof line, in) == nullptr) {
      ended = true;
      continue;
    }
    // What shows ends at the first NUL, whatever follows it.
    const char* from = line;
    std::size_t at = 0;
    if (line[0] == '\t') {
      from = line + 1;
      at = panel_tab_indent;
    }
    // At most 24 characters fit after a leading tab, 32 otherwise; a newline that fgets kept
    // counts as one of them.
    const std::size_t n = strnlen(from, panel_columns - at);
    std::memcpy(out.data() + at, from, n);
  }
}

panelglyphs lineglyphs(const paneltext& text, const glyphtable& font, std::size_t line) {
  static constexpr std::array<std::uint8_t, glyph_rows> paperrows{};
  panelglyphs glyphs;
  for (std::size_t c = 0; c < panel_columns; ++c) {
    // The line is tested before text is indexed, so a line past the last one yields paper.
    const std::int16_t k = line < panel_lines ? glyphof[text[line][c]] : no_glyph;
    glyphs[c] = k == no_glyph ? paperrows.data() : font.rows(static_cast<std::size_t>(k));
  }
  return glyphs;
}

void drawpanel(std::span<std::uint8_t, panel_bytes> panel, const panelglyphs& glyphs, std::size_t r) {
  for (std::size_t c = 0; c < panel_columns; ++c) std::memcpy(panel.data() + 4 * c, inkbytes[glyphs[c][r]].data(), 4);
}

}  // namespace gridkit
