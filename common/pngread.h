// SPDX-License-Identifier: MIT
// Reading PNG pictures through libpng, whatever their kind: 1, 2, 4 and
// 8-bit palettes, grey, RGB, with or without alpha, 8 or 16 bits, plain or
// interlaced. The stored values are the colours: gamma and colour-profile
// chunks are not applied. The size is read, and bounded, before any pixel
// is decoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp.h"
#include "pngwrite.h"

namespace gridkit {

struct pngpicture {
  std::uint32_t width = 0, height = 0;
  bool indexed = false;                                    // a palette picture
  bool opaque = true;                                      // no pixel has alpha below 255; false: look
  std::vector<std::array<std::uint8_t, 3>> palette;        // its entries, as stored
  std::vector<std::uint8_t> indexes;                       // a palette picture's: a byte a pixel, top row first
  std::vector<std::uint8_t> rgba;                          // any other's: 4 bytes a pixel, top row first
  std::array<std::array<std::uint8_t, 4>, 256> entries{};  // a palette picture's colours, alpha from tRNS

  // The pixel at (top row first) as red, green, blue and alpha.
  const std::uint8_t* pixel(std::size_t at) const {
    return indexed ? entries[indexes[at]].data() : rgba.data() + 4 * at;
  }
};

// Whether a palette picture's palette is p at every entry marked used: its
// indexes are then the colours of p, whatever else the palette holds.
bool paletteis(const pngpicture& picture, const palette& p, const std::vector<bool>& used);

// The first pixel where a picture read is not image in these colours, or
// npos_pixel; a picture of another size differs at 0. The pixels are
// looked at in cells of cell x cell pixels, the cells and the pixels in
// each rows top first (a sheet's bitmaps in order, or with cell 1 every
// pixel so). A palette picture in the terrain or the library palette is
// compared by its indexes (the sheets keep indexes), any other by its
// colours.
inline constexpr std::size_t npos_pixel = SIZE_MAX;
std::size_t firstdifferent(const pngpicture& picture, const packedimage& image, const palette& colours,
                           std::uint32_t cell = 1);

// Reads an open stream, which the caller closes; false with why (a few
// words) when it is no PNG, cut short or corrupt, or holds more than
// pixels_max pixels.
bool readpng(std::FILE* in, std::size_t pixels_max, pngpicture& picture, std::string& why);

}  // namespace gridkit
