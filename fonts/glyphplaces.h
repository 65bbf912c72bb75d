// SPDX-License-Identifier: MIT
// Which character each glyph of the font draws, and the names a font editor
// shows for them. The font file keeps no codes: gridnote's panel draws a
// character with the first glyph of its fixed table that names it, gridtext
// with the first glyph the charfile "zmap.txt" names it for. A character is
// a byte of the text, 0 to 255, the same code a Latin-1 font gives it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "font.h"

namespace gridkit {

// The most the font tools carry: a font of at most 64 KiB, so at most 5462
// glyphs (the last one partly), and a charfile of at most 256 bytes.
inline constexpr std::size_t fon_bytes_max = 65536;
inline constexpr std::size_t fon_glyphs_max = (fon_bytes_max + glyph_rows - 1) / glyph_rows;
inline constexpr std::size_t charfile_bytes_max = 256;
inline constexpr std::size_t charfile_glyphs = 128;  // gridtext reads the first 128 codes
inline constexpr char charfile_file[] = "zmap.txt";
inline constexpr char bdf_file[] = "kavro.bdf";

inline constexpr int no_character = -1;
inline constexpr int no_glyph_index = -1;

// The charfile zmap.txt as it is, where there is one: false where there
// is none; one that cannot be read ends the run.
bool ereadcharfile(std::string& bytes);

// The character the panel draws with glyph g, or no_character.
int panelcharacter(std::size_t g);
// The glyph the panel draws character c with, or no_glyph_index.
int panelglyph(int c);
// The character gridtext draws with glyph g under charfile, or no_character.
int charfilecharacter(std::string_view charfile, std::size_t g);
// The glyph gridtext draws character c with under charfile, or no_glyph_index.
int charfileglyph(std::string_view charfile, int c);

// The one character glyph g stands for in a font editor: the panel's, else
// the charfile's where the panel draws that character with no glyph;
// no_character when neither table has one for it alone.
int glyphcharacter(std::string_view charfile, std::size_t g);

// The glyph name: the usual name of a printable ASCII character ("A",
// "exclam"), "uni00E9" for any other character, "glyph128" for none.
std::string glyphname(int character, std::size_t g);

// N for a name "glyphN" (N in decimal, no leading zero; INT_MAX for one too
// large to hold), else no_glyph_index.
int namedindex(std::string_view name);

}  // namespace gridkit
