// SPDX-License-Identifier: MIT
// The glyph font as a BDF 2.1 bitmap font: lines of text, each a keyword and
// its values separated by spaces, read and written here for 8 x 12 cells.
//
//   STARTFONT 2.1
//   COMMENT <anything>                      any number, anywhere; skipped
//   FONT <XLFD name>
//   SIZE <points> <x dpi> <y dpi>
//   FONTBOUNDINGBOX <w> <h> <x off> <y off>  y off = -descent
//   STARTPROPERTIES <n>
//     <NAME> <integer>  or  <NAME> "<string>"   n lines; "" is a quote
//     FONT_DESCENT <descent>                the cell's rows below the baseline
//     GRIDKIT_FONT_BYTES <size>             the font file's length in bytes
//     GRIDKIT_CHARFILE "<hex>"              the charfile's bytes, two digits each
//   ENDPROPERTIES
//   CHARS <n>
//   STARTCHAR <name>                        n blocks, one a glyph:
//     ENCODING <code>  or  ENCODING -1 <index>
//     SWIDTH <x> <y>                        ignored when read
//     DWIDTH <x> <y>                        ignored when read
//     BBX <w> <h> <x off> <y off>           the box, from the baseline's left end
//     BITMAP
//     <hex row>                             h lines of ceil(w / 8) bytes, top row
//                                           first, bit 7 of the first byte leftmost
//   ENDCHAR
//   ENDFONT
//
// The cell spans columns 0 to 7 from the baseline's left end, and the rows
// from descent below the baseline to 12 - descent above it: a box is placed
// in it by its offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "font.h"

namespace gridkit {

inline constexpr std::size_t bdf_bytes_max = std::size_t{16} << 20;
inline constexpr std::size_t bdf_name_max = 64;  // a glyph name's characters
inline constexpr int cell_descent = 2;           // what fon2bdf gives the font
inline constexpr int cell_swidth = 667;          // 8 pixels of a 12-pixel em, in thousandths

using glyphrows = std::array<std::uint8_t, glyph_rows>;

struct bdfglyph {
  std::string name;
  int encoding = -1;     // the character code; -1 for none
  int index = -1;        // read: the second number of ENCODING -1 <index>; -1 for none
  glyphrows rows{};      // placed in the cell, top row first, bit 7 leftmost
  std::size_t line = 0;  // of STARTCHAR
};

struct bdffont {
  long fontbytes = -1;  // GRIDKIT_FONT_BYTES; -1 where absent
  bool hascharfile = false;
  std::string charfile;  // GRIDKIT_CHARFILE's bytes
  std::vector<bdfglyph> glyphs;
  std::size_t endline = 0;  // of ENDFONT
};

// Why a font was refused: the line (from 1), the glyph it is in ("" outside
// the glyphs) and the reason.
struct bdffault {
  std::size_t line = 0;
  std::string glyph;
  std::string reason;
};

// The most a font may hold.
struct bdflimits {
  std::size_t glyphs;
  long fontbytes;
  std::size_t charfilebytes;
};

// Reads a whole BDF text; false with the fault when a line is malformed or
// out of place, a glyph does not fit the cell or the font holds more than
// the limits. The cost is linear in the text.
[[nodiscard]] bool readbdf(std::string_view text, const bdflimits& limits, bdffont& font, bdffault& fault);

// The BDF text of the glyphs, in their order: every glyph a full cell with
// the descent cell_descent. An unencoded glyph is "ENCODING -1" alone: a
// font editor that takes the second number for a place drops the glyph
// where that place is taken, so the place is in the glyph's name.
std::string writebdf(const bdffont& font);

}  // namespace gridkit
