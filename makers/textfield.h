// SPDX-License-Identifier: MIT
// Spelling a text in field tiles: each character an 8 x 8 block of cells, one
// cell a pixel, on a grid of 7 x 7 places.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "field.h"
#include "font.h"

namespace gridkit {

inline constexpr std::uint8_t background_tile = 53;
inline constexpr std::uint8_t ink_tile = 83;

// "zmap.txt": byte g is the character code of glyph g; 0 matches nothing.
inline constexpr char charfile_name[] = "zmap.txt";
inline constexpr std::size_t chargen_glyphs = 128;
inline constexpr std::size_t chargen_rows = 8;

// The 12-row glyphs lose rows 2, 5, 7 and 11 to fit a place.
inline constexpr std::array<std::uint8_t, chargen_rows> chargen_keptrows{0, 1, 3, 4, 6, 8, 9, 10};

struct chargenrecord {
  std::uint8_t code;
  std::array<std::uint8_t, chargen_rows> rows;  // bit 7 the leftmost pixel
};
using chargentable = std::array<chargenrecord, chargen_glyphs>;

// The places: left columns and top rows 1, 9, ..., 49, in reading order.
inline constexpr std::size_t place_side = 8;
inline constexpr std::size_t places_across = 7;
inline constexpr std::size_t place_count = places_across * places_across;
inline constexpr std::size_t place_origin = 1;

struct place {
  std::size_t col, row;
};
inline constexpr std::array<place, place_count> places = [] {
  std::array<place, place_count> all{};
  for (std::size_t p = 0; p < place_count; ++p)
    all[p] = {place_origin + place_side * (p % places_across), place_origin + place_side * (p / places_across)};
  return all;
}();

using charcodes = std::array<std::uint8_t, chargen_glyphs>;

// Reads up to 128 codes from an open charfile; what it lacks stays 0.
void readcharfile(int fd, charcodes& codes);

// Pairs each glyph with its code; codes and glyph rows missing are 0.
void buildchargen(std::span<const std::uint8_t, chargen_glyphs> codes, const glyphtable& font, chargentable& chargen);

// Inks the cells of one character at the place whose top-left cell is at
// column col of row row; a character no record has leaves the place as it is.
void drawchar(fieldgrid& grid, const chargentable& chargen, std::size_t col, std::size_t row, int character);

// The whole field: background everywhere, then the first 49 characters.
void drawtext(fieldgrid& grid, const chargentable& chargen, std::string_view text);

}  // namespace gridkit
