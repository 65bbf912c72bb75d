// SPDX-License-Identifier: MIT
#include "panel.h"

#include <algorithm>
#include <cstring>

namespace gridkit {

namespace {

constexpr std::int16_t no_glyph = -1;

// fontspec searched once for every code.
constexpr std::array<std::int16_t, 256> glyphof = [] {
  std::array<std::int16_t, 256> of{};
  of.fill(no_glyph);
  for (std::size_t k = fontspec.size(); k-- > 0;) of[fontspec[k]] = static_cast<std::int16_t>(k);
  return of;
}();

// Every glyph row as its four panel bytes: a set bit is ink, a clear one paper.
using cellbytes = std::array<std::uint8_t, glyph_width / 2>;
constexpr std::array<cellbytes, 256> inkbytes = [] {
  std::array<cellbytes, 256> all{};
  for (unsigned bits = 0; bits < 256; ++bits)
    for (unsigned l = 0; l < 4; ++l) {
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
    const std::size_t n = strnlen(from, panel_columns - at);
    std::memcpy(out.data() + at, from, n);
  }
}

void drawpanel(std::span<std::uint8_t, panel_bytes> panel, const paneltext& text, const glyphtable& font,
               std::size_t t) {
  const std::size_t line = t / glyph_rows, r = t % glyph_rows;
  if (line >= panel_lines) {  // the last rows belong to no line
    std::fill(panel.begin(), panel.end(), panel_paper_pair);
    return;
  }
  // A line's glyphs are looked up once for its rows; a column without one
  // is paper, the row of no glyph.
  static const paneltext* cachedtext = nullptr;
  static const glyphtable* cachedfont = nullptr;
  static std::size_t cachedline = panel_lines;
  static std::array<const std::uint8_t*, panel_columns> glyphrows;
  static constexpr std::array<std::uint8_t, glyph_rows> paperrows{};
  if (cachedtext != &text || cachedfont != &font || cachedline != line) {
    for (std::size_t c = 0; c < panel_columns; ++c) {
      const std::int16_t k = glyphof[text[line][c]];
      glyphrows[c] = k == no_glyph ? paperrows.data() : font.rows(static_cast<std::size_t>(k));
    }
    cachedtext = &text, cachedfont = &font, cachedline = line;
  }
  std::uint8_t* out = panel.data();
#pragma GCC unroll 8
  for (std::size_t c = 0; c < panel_columns; ++c) std::memcpy(out + 4 * c, inkbytes[glyphrows[c][r]].data(), 4);
}

}  // namespace gridkit
