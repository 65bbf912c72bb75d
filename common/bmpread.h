// SPDX-License-Identifier: MIT
// Reading BMP pictures as paint programs save them: uncompressed, with 4 or 8
// bits a pixel and a palette, or truecolour with 24 or 32 bits (32 bits also
// with the usual bit masks, red 0x00FF0000, green 0x0000FF00, blue 0x000000FF);
// rows bottom-up or top-down.
//
//   offset        size  content
//   0             2     "BM"
//   10            4     offset of the pixel data
//   14            4     info header size: 40, or a later header that begins like it
//   18            4     i32 width;  22  4  i32 height, negative for top-down rows
//   26            2     planes 1;   28  2  bits a pixel
//   30            4     compression: 0, or 3 (bit masks) with 32 bits
//   46            4     colours in the palette, 0 for 2^bits
//   54            12    with compression 3: the red, green and blue masks
//   14 + header   4 n   palette: n x (blue, green, red, 0), up to the pixel data
//   ...                 pixel rows padded to 4 bytes, from the data offset;
//                       truecolour pixels blue, green, red (and one more byte)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bmp.h"

namespace gridkit {

inline constexpr std::size_t bmp_masks_at = bmp_filehead_size + bmp_infohead_size;
inline constexpr std::uint32_t bmp_bitfields = 3;

enum class bmpverdict {
  ok,
  notbmp,      // no "BM" or the headers do not fit
  header,      // an information header this reader does not know
  compressed,  // any compression but the usual bit masks
  depth,       // not 4, 8, 24 or 32 bits a pixel
  width,       // not 1 to width_max columns
  height,      // no rows, or more than the caller takes
  cutshort,    // the pixel rows run past the end of the file
  colour,      // an indexed pixel beyond the palette the file holds
};

struct bmpinfo {
  std::int32_t width = 0;
  std::uint32_t rows = 0;  // the row count, whichever way the rows run
  unsigned bits = 0;
  unsigned badpixel = 0;  // with verdict colour
};

// A picture as read, top row first: an indexed picture's palette indexes,
// each within its palette, or a truecolour picture's colours.
struct bmpimage {
  std::uint16_t width = 0, height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> indexes;            // width * height, indexed pictures only
  std::vector<rgb> colours;                     // width * height, truecolour pictures only
  std::vector<rgb> palette;                     // the entries the file holds (read with the pixels)
  std::span<const std::uint8_t> paletteinfile;  // and their bytes there, 4 an entry
  std::array<std::uint8_t, 256> used{};         // 1 for each palette index the pixels use
  unsigned indexes_max = 0;                     // 2^bits: no index reaches it
  unsigned bits = 0;                            // a pixel's, in the file
  const std::uint8_t* toprow = nullptr;         // the file's top row of pixels, and
  std::ptrdiff_t rowstep = 0;                   // how far on the next one lies

  rgb colour(std::size_t at) const { return indexed ? palette[indexes[at]] : colours[at]; }
};

// Parses a whole BMP file held in memory.
bmpverdict parsebmp(std::span<const std::uint8_t> file, const bmpsizes& sizes, bmpimage& image, bmpinfo& info);

// The two halves of parsebmp. The head: the headers, and where the palette
// and the rows lie, all within the file (paletteinfile, toprow and rowstep
// point into it). The pixels: the palette's colours, and the rows as
// indexes or colours, each index checked against the palette; the file
// must still be there.
bmpverdict parsebmphead(std::span<const std::uint8_t> file, const bmpsizes& sizes, bmpimage& image, bmpinfo& info);
bmpverdict parsebmppixels(bmpimage& image, bmpinfo& info);

}  // namespace gridkit
