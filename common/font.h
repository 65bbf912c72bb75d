// SPDX-License-Identifier: MIT
// Glyph font "kavro.fon": 8 x 12-pixel glyphs back to back, no header.
//
//   offset        size  content
//   12 * g + r    1     row r (0 = top) of glyph g; bit 7 the leftmost pixel,
//                       a set bit is ink
//
// Character codes are not in the file: each tool maps glyph indexes itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace gridkit {

inline constexpr std::size_t glyph_width = 8;
inline constexpr std::size_t glyph_rows = 12;
inline constexpr std::size_t glyphs_max = 129;  // the most any tool loads: gridnote's panel

inline constexpr char fontfile_name[] = "kavro.fon";

// Glyph g's row r is bytes[glyph_rows * g + r]; bytes the file did not
// supply are 0.
struct glyphtable {
  std::array<std::uint8_t, glyph_rows * glyphs_max> bytes;

  constexpr std::uint8_t row(std::size_t g, std::size_t r) const { return bytes[glyph_rows * g + r]; }
  // Glyph g's rows, top first.
  constexpr const std::uint8_t* rows(std::size_t g) const { return bytes.data() + glyph_rows * g; }
};

// Zeroes the table and reads the first count glyphs of an open font stream;
// a short file is no error.
void readfont(std::FILE* in, std::size_t count, glyphtable& font);

// Loads the first count glyphs of "kavro.fon"; false when it cannot be opened.
// Prints nothing: each tool has its own message.
bool loadfont(std::size_t count, glyphtable& font);

}  // namespace gridkit
