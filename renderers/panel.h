// SPDX-License-Identifier: MIT
// gridnote's text panel: 85 lines of 32 characters, lettered black on white
// with the glyph font beside the tile picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "font.h"
#include "glyphcodes.h"

namespace gridkit {

inline constexpr std::size_t panel_lines = 85;
inline constexpr std::size_t panel_columns = 32;
inline constexpr std::size_t panel_tab_indent = 8;
inline constexpr std::size_t panel_line_max = 1023;                          // longer lines come in pieces
inline constexpr std::size_t panel_bytes = panel_columns * glyph_width / 2;  // 128
inline constexpr std::uint8_t panel_ink = 0x0;
inline constexpr std::uint8_t panel_paper = 0x1;
inline constexpr std::uint8_t panel_paper_pair = panel_paper << 4 | panel_paper;

// Line 0 is the top line; every byte is a character, spaces fill.
using paneltext = std::array<std::array<std::uint8_t, panel_columns>, panel_lines>;

// Reads the first 85 lines of a text stream into the panel.
void readpanel(std::FILE* in, paneltext& text);

// The glyph rows of one line of the panel, a column each, top row first: its
// character's glyph, or paper where the font has none. Below the last line,
// paper all along.
using panelglyphs = std::array<const std::uint8_t*, panel_columns>;
panelglyphs lineglyphs(const paneltext& text, const glyphtable& font, std::size_t line);

// Fills the panel part of a picture row with glyph row r (0 = top) of a line.
void drawpanel(std::span<std::uint8_t, panel_bytes> panel, const panelglyphs& glyphs, std::size_t r);

}  // namespace gridkit
