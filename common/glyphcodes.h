// SPDX-License-Identifier: MIT
// The glyph codes of gridnote's panel: the character each glyph of the font
// depicts, by glyph index. The sample font and charfile are made from it.
#pragma once

#include <array>
#include <cstdint>

#include "font.h"

namespace gridkit {

// The character each glyph depicts: the first entry equal to a character
// draws it, so the later repeats are never drawn.
inline constexpr std::array<std::uint8_t, glyphs_max> fontspec = [] {
  std::array<std::uint8_t, glyphs_max> codes{};
  std::size_t k = 0;
  for (int c = 0x20; c <= 0x7E; ++c) codes[k++] = static_cast<std::uint8_t>(c);  // 0..94
  codes[k++] = 0xFB;                                                             // 95: check mark
  codes[k++] = 0xB1;                                                             // 96: shade
  for (int c = 0x41; c <= 0x55; ++c) codes[k++] = static_cast<std::uint8_t>(c);  // 97..117: A..U again
  while (k < 128) codes[k++] = 0x2D;                                             // 118..127: hyphens
  codes[k] = 0x00;                                                               // 128: NUL
  return codes;
}();

}  // namespace gridkit
