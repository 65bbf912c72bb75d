// SPDX-License-Identifier: MIT
#include "renderfixture.h"

#include <array>

#include "harness.h"

namespace gktest {

// Builds test inputs from index arithmetic and draws the expected 4-bit bitmap files pixel by
// pixel. The tile picture and the note picture share tilerows, whose 1024 rows come bottom first;
// the note picture joins a 128-byte panelrow to each. The key picture needs only the field, as it
// colours cells by tile type. Panel text should go through padlines first, because panelrow
// indexes 85 lines of 32 characters with at().
std::string tilefile(std::size_t n) {
  std::string t(128 * n, '\0');
  // 37 is odd, so the 128 bytes within a tile all differ. The i / 128 term keeps tiles two apart
  // from being equal, since 256 * 37 is 0 modulo 256.
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>((i * 37 + i / 128 * 11 + 1) & 0xFF);
  return t;
}

std::string field(unsigned fill, const std::vector<mark>& marks) {
  std::string f(4096, static_cast<char>(fill));
  // Where two marks name the same cell, the later one wins.
  for (const mark& m : marks) f[static_cast<std::size_t>(64 * m.row + m.col)] = static_cast<char>(m.tile);
  return f;
}

std::string mixedfield(unsigned modulo) {
  std::string f(4096, '\0');
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<char>((i * 7 + i / 64 * 3) % modulo);
  return f;
}

std::string fontfile(std::size_t n) {
  std::string f(12 * n, '\0');
  // Bit 7 is the leftmost pixel, so every glyph row has ink in its first column.
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<char>((((i * 29) ^ (i / 12)) & 0xFF) | 0x80);
  return f;
}

std::vector<std::string> tilerows(const std::string& field, const std::string& tiles) {
  std::vector<std::string> rows;
  // Never cleared between rows: where a tile lies past the end of the file, its cell keeps the
  // bytes of the row before.
  std::string row(512, '\0');
  for (int r = 63; r >= 0; --r)
    for (int j = 0; j < 16; ++j) {
      for (int c = 0; c < 64; ++c) {
        // 128 bytes a tile, 8 a row: tile 3, row 2 starts at 3 * 128 + 16 = 400.
        std::size_t at = 128 * static_cast<unsigned char>(field[static_cast<std::size_t>(64 * r + c)]) + 8 * j;
        for (std::size_t i = 0; i < 8; ++i)
          if (at + i < tiles.size()) row[static_cast<std::size_t>(8 * c) + i] = tiles[at + i];
      }
      rows.push_back(row);
    }
  return rows;
}

// The panel's glyph for a character: printable ASCII are glyphs 0..94 in
// order, then the check mark 0xFB is 95 and the shade 0xB1 is 96; glyphs
// 97..127 repeat A..U and hyphens, so they never draw, and 128 draws NUL.
// No glyph for anything else.
static int glyphof(unsigned char ch) {
  if (ch >= 0x20 && ch <= 0x7E) return ch - 0x20;
  if (ch == 0xFB) return 95;
  if (ch == 0xB1) return 96;
  if (ch == 0x00) return 128;
  return -1;
}

std::string panelrow(const std::vector<std::string>& lines, const std::string& font, int t) {
  std::string row(128, '\x11');
  // 85 lines of 12 rows fill 1020, so rows 1020 to 1023 stay background, colour 1.
  if (t / 12 >= 85) return row;
  const std::string& line = lines.at(static_cast<std::size_t>(t / 12));
  for (int px = 0; px < 256; ++px) {
    auto ch = static_cast<unsigned char>(line.at(static_cast<std::size_t>(px / 8)));
    const int k = glyphof(ch);
    if (k < 0) continue;
    std::size_t at = static_cast<std::size_t>(12 * k + t % 12);
    // A glyph past the font's end draws blank, as NUL's does with a 128-glyph font.
    unsigned bits = at < font.size() ? static_cast<unsigned char>(font[at]) : 0;
    if ((bits >> (7 - px % 8) & 1) == 0) continue;
    char& b = row[static_cast<std::size_t>(px / 2)];
    b = static_cast<char>(px % 2 == 0 ? (b & 0x0F) : (b & 0xF0));  // ink is colour 0
  }
  return row;
}

std::string gridpicfile(const std::string& field, const std::string& tiles) {
  std::string f = bmphead4(1024, 1024, 524288, terrain_colours);
  for (const auto& r : tilerows(field, tiles)) f += r;
  return f;
}

std::string gridkeyfile(const std::string& field) {
  // Object types by their tile numbers; every other tile is 8.
  const std::vector<std::vector<int>> bytype = {
      {0, 10, 14, 17, 20, 53, 55, 56, 69, 78, 79, 95},
      {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28,
       29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 57, 58, 59, 60, 77, 89, 90, 91},
      {44, 45, 46, 47, 48, 49, 50, 51, 52, 70, 71},
      {80, 81, 84},
      {54, 76, 88, 93},
      {65, 66, 67, 68, 72, 73, 74, 75, 83},
      {61, 62, 63, 64, 82, 85, 86, 87, 92, 94},
  };
  std::array<int, 256> type;
  type.fill(8);
  for (std::size_t v = 0; v < bytype.size(); ++v)
    for (int t : bytype[v]) type[static_cast<std::size_t>(t)] = static_cast<int>(v);
  std::string f = bmphead4(256, 256, 32768, overview_colours);
  for (int i = 0; i < 256; ++i) {  // file row i is picture row 255 - i
    int y = 255 - i;
    std::string row(128, '\0');
    for (int x = 0; x < 256; ++x) {
      // Each cell is 4 x 4 pixels. Picture row 255 gives field row 0, so row 0 lies at the bottom,
      // the reverse of tilerows.
      int r = 63 - y / 4, c = x / 4;
      int v = type[static_cast<unsigned char>(field[static_cast<std::size_t>(64 * r + c)])];
      row[static_cast<std::size_t>(x / 2)] |= static_cast<char>(x % 2 == 0 ? v << 4 : v);
    }
    f += row;
  }
  return f;
}

std::string gridnotefile(const std::string& field, const std::string& tiles, const std::vector<std::string>& lines,
                         const std::string& font) {
  std::string f = bmphead4(1280, 1024, 655360, terrain_colours);
  auto rows = tilerows(field, tiles);
  // Rows are written bottom first but panelrow counts from the top, hence 1023 - i; 512 + 128
  // bytes make 1280 pixels.
  for (int i = 0; i < 1024; ++i) f += rows[static_cast<std::size_t>(i)] + panelrow(lines, font, 1023 - i);
  return f;
}

// s must not pass 32 characters: the unsigned difference would wrap and the string constructor
// throw.
std::string pad(const std::string& s) { return s + std::string(32 - s.size(), ' '); }

std::vector<std::string> padlines(const std::vector<std::string>& lines) {
  std::vector<std::string> all;
  for (const auto& l : lines) all.push_back(pad(l));
  while (all.size() < 85) all.push_back(pad(""));
  return all;
}

}  // namespace gktest
