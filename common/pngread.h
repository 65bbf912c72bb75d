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

namespace gridkit {

struct pngpicture {
  std::uint32_t width = 0, height = 0;
  bool indexed = false;                               // a palette picture
  std::vector<std::array<std::uint8_t, 3>> palette;   // its entries, as stored
  std::vector<std::uint8_t> indexes;                  // a palette picture's: a byte a pixel, top row first
  std::vector<std::uint8_t> rgba;                     // every picture's: 4 bytes a pixel, top row first
};

// Reads path; false with why (a few words) when it is no PNG, cut short or
// corrupt, or holds more than pixels_max pixels.
bool readpng(const char* path, std::size_t pixels_max, pngpicture& picture, std::string& why);
// The same from an open stream, which the caller closes.
bool readpng(std::FILE* in, std::size_t pixels_max, pngpicture& picture, std::string& why);

}  // namespace gridkit
