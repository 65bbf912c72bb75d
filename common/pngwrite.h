// Writing 16-colour pictures as indexed PNG files through libpng: bit depth
// 4, a 16-entry palette, no gamma, colour-profile or time chunks (so that
// every viewer shows the palette's exact colours, and the same picture gives
// the same bytes), no filter, fast compression.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "bmp.h"

namespace gridkit {

// A picture of colour indexes, one byte a pixel, top row first.
struct indexedimage {
  std::uint32_t width, height;
  std::span<const std::uint8_t> pixels;  // width * height
};

// Writes the picture to an open stream; false when libpng fails or the
// stream refuses (its error flag tells the caller's close too).
bool writepng(std::FILE* out, const indexedimage& image, const palette& colours);

}  // namespace gridkit
