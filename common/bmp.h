// SPDX-License-Identifier: MIT
// Uncompressed 16-colour BMP output.
//
//   offset  size  content
//   0       14    file header:  "BM", u32 file size, u16 0, u16 0, u32 118
//   14      40    info header:  u32 40, i32 width, i32 height (> 0: bottom-up),
//                               u16 planes 1, u16 bits 4, u32 compression 0,
//                               u32 image size 0, 2 x i32 resolution 0,
//                               u32 colours used 0, u32 important 0
//   54      64    palette:      16 x (blue, green, red, 0)
//   118     ...   pixel rows, bottom row first, each a multiple of 4 bytes;
//                 two pixels a byte, the left one in the high nibble
//
// All numbers little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace gridkit {

inline constexpr std::size_t bmp_filehead_size = 14;
inline constexpr std::size_t bmp_infohead_size = 40;
inline constexpr std::size_t bmp_palette_entries = 16;
inline constexpr std::size_t bmp_palette_size = 4 * bmp_palette_entries;
inline constexpr std::size_t bmp_head_size = bmp_filehead_size + bmp_infohead_size + bmp_palette_size;

struct rgb {
  std::uint8_t red, green, blue;
  friend constexpr bool operator==(const rgb&, const rgb&) = default;
};
using palette = std::array<rgb, bmp_palette_entries>;

// peeklib's colours for library bitmaps.
inline constexpr palette library_palette{{
    {0, 0, 0},
    {0, 255, 0},
    {0, 255, 0},
    {255, 0, 0},
    {0, 160, 0},
    {0, 255, 0},
    {255, 255, 0},
    {255, 255, 255},
    {0, 0, 0},
    {255, 0, 0},
    {0, 255, 0},
    {128, 64, 0},
    {0, 96, 0},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// A palette as a BMP file holds it: blue, green, red and a 0, an entry.
using filepalette = std::array<std::uint8_t, bmp_palette_size>;
constexpr filepalette infile(const palette& colours) {
  filepalette bytes{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    bytes[4 * i] = colours[i].blue;
    bytes[4 * i + 1] = colours[i].green;
    bytes[4 * i + 2] = colours[i].red;
  }
  return bytes;
}
inline constexpr filepalette library_palette_infile = infile(library_palette);

// The field pictures' colours (gridpic, gridnote).
inline constexpr palette terrain_palette{{
    {0, 0, 0},
    {255, 255, 255},
    {207, 0, 0},
    {255, 48, 48},
    {255, 255, 0},
    {0, 207, 0},
    {0, 0, 255},
    {0, 0, 207},
    {80, 80, 80},
    {160, 160, 160},
    {0, 255, 0},
    {144, 48, 0},
    {48, 255, 48},
    {0, 192, 128},
    {0, 255, 255},
    {0, 255, 255},
}};

// The object-type colours of gridkey; index 8 (black) belongs to no type.
inline constexpr palette overview_palette{{
    {255, 255, 255},
    {48, 255, 48},
    {0, 0, 255},
    {255, 0, 0},
    {0, 255, 0},
    {255, 0, 255},
    {255, 255, 0},
    {255, 255, 255},
    {0, 0, 0},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// A picture as colour indexes (0..15), one a pixel, top row first.
struct indexedpicture {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height
};

// The picture sizes a reader of pictures takes: at most width_max columns,
// and a row count that fits says yes to.
struct bmpsizes {
  std::uint32_t width_max;
  bool (*fits)(std::uint16_t width, std::uint16_t height);
};

using bmphead = std::array<std::uint8_t, bmp_head_size>;

// The 118-byte header block of a picture whose pixel data take datasize bytes.
bmphead makebmphead(std::int32_t width, std::int32_t height, std::uint32_t datasize, const palette& colours);

// Writes that block at the stream's position; failures show in the stream's
// error flag, which the caller's fshut reports.
void writebmphead(std::FILE* out, std::int32_t width, std::int32_t height, std::uint32_t datasize,
                  const palette& colours);

// Row length in bytes of a picture of the given width and bits a pixel: rows
// are whole 32-bit words. The one rule for row padding in the kit.
constexpr std::uint32_t bmprowbytes(std::uint32_t width, std::uint32_t bits = 4) {
  return (width * bits + 31) / 32 * 4;
}

}  // namespace gridkit
