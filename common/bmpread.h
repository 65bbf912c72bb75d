// Reading the indexed BMP pictures that packlib takes: uncompressed, 4 or 8
// bits a pixel, 1 to 16 columns, rows bottom-up or top-down.
//
//   offset  size  content
//   0       2     "BM"
//   10      4     offset of the pixel data
//   14      4     info header size: 40, or a later header that begins like it
//   18      4     i32 width;  22  4  i32 height, negative for top-down rows
//   26      2     planes 1;   28  2  bits per pixel;  30  4  compression 0
//   ...           pixel rows padded to 4 bytes, from the data offset
//
// Pixel values are kept as indexes; the palette is not looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp.h"

namespace gridkit {


enum class bmpverdict {
  ok,
  notbmp,      // no "BM" or the headers do not fit
  header,      // an information header this reader does not know
  compressed,  // any compression
  depth,       // neither 4 nor 8 bits a pixel
  width,       // not 1 to width_max columns
  height,      // no rows, or more than the caller takes
  cutshort,    // the pixel rows run past the end of the file
  colour,      // an 8-bit pixel above 15
};

struct bmpinfo {
  std::int32_t width = 0, height = 0;
  unsigned bits = 0;
  unsigned badpixel = 0;  // with verdict colour
};

// Parses a whole BMP file held in memory into p.
bmpverdict parsebmp(std::span<const std::uint8_t> file, const bmpsizes& sizes, indexedpicture& p, bmpinfo& info);

}  // namespace gridkit
