// SPDX-License-Identifier: MIT
// PNG pictures decoded the tests' own way, through libpng's simplified API.
#pragma once

#include <string>

#include "harness.h"

namespace gktest {

// A picture as 8-bit RGB, top row first; width 0 when it cannot be read.
struct rgbpicture {
  unsigned width = 0, height = 0;
  std::string rgb;
};
rgbpicture readpng(const fs::path& p);
// A 4-bit BMP as RGB through its own palette, top row first.
rgbpicture rgbofbmp(const std::string& bmp);

// A PNG put together here chunk by chunk, its data deflated through zlib:
// rows are the scanlines without their filter bytes (each gets filter 0),
// plte the palette's RGB bytes for colour type 3, and zerosafter zero bytes
// follow the pixels inside the data's stream, as a crafted picture carries
// them.
std::string pngof(unsigned width, unsigned height, int colourtype, int depth, const std::string& rows,
                  const std::string& plte = "", std::uint64_t zerosafter = 0);

}  // namespace gktest
