// SPDX-License-Identifier: MIT
// Fields, tile files and fonts for the renderers, and pictures made the slow,
// literal way to compare against.
#pragma once

#include <string>
#include <vector>

namespace gktest {

// A tile file of n distinct tiles, no two rows alike.
std::string tilefile(std::size_t n);
// A field of 4096 cells from a rule; cells listed in marks override it.
struct mark {
  int row, col;
  unsigned tile;
};
std::string field(unsigned fill, const std::vector<mark>& marks = {});
std::string mixedfield(unsigned modulo);

// A font of n glyphs where every row of every glyph differs and is asymmetric.
std::string fontfile(std::size_t n);

// The tile picture's pixel rows, bottom row first: every tile row fetched by
// its own seek and read into a row that starts zero, as the format allows.
std::vector<std::string> tilerows(const std::string& field, const std::string& tiles);

// The panel part of picture row t for 85 lines of 32 characters.
std::string panelrow(const std::vector<std::string>& lines, const std::string& font, int t);

// Whole files of each renderer.
std::string gridpicfile(const std::string& field, const std::string& tiles);
std::string gridkeyfile(const std::string& field);
std::string gridnotefile(const std::string& field, const std::string& tiles, const std::vector<std::string>& lines,
                         const std::string& font);

// A panel line: s padded with spaces to 32 characters.
std::string pad(const std::string& s);
std::vector<std::string> padlines(const std::vector<std::string>& lines);

}  // namespace gktest
