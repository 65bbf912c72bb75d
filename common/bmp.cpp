// SPDX-License-Identifier: MIT
#include "bmp.h"

#include <cstring>

#include "le.h"

namespace gridkit {

namespace {
// Written low byte first, so 0x42, the B, comes before 0x4D, the M.
constexpr std::uint16_t bmp_signature = 0x4D42;  // "BM"
constexpr std::uint16_t bmp_planes = 1;
constexpr std::uint16_t bmp_bits = 4;
constexpr std::uint32_t bmp_uncompressed = 0;
}  // namespace

// Each put call returns the place just after what it wrote, so the order of the calls alone sets
// the offsets. A field added, dropped or resized moves everything after it.
bmphead makebmphead(std::int32_t width, std::int32_t height, std::uint32_t datasize, const palette& colours) {
  bmphead h{};
  std::uint8_t* p = h.data();
  p = put16(p, bmp_signature);                                         // bfType
  // A 16 x 16 picture has rows of 8 bytes, so datasize is 128 and the file size 118 + 128 = 246.
  // The sum must fit 32 bits.
  p = put32(p, static_cast<std::uint32_t>(bmp_head_size) + datasize);  // bfSize
  p = put16(p, 0);                                                     // bfReserved1
  p = put16(p, 0);                                                     // bfReserved2
  p = put32(p, bmp_head_size);                                         // bfOffBits
  p = put32(p, bmp_infohead_size);                                     // biSize
  p = put32(p, static_cast<std::uint32_t>(width));                     // biWidth
  p = put32(p, static_cast<std::uint32_t>(height));                    // biHeight
  p = put16(p, bmp_planes);                                            // biPlanes
  p = put16(p, bmp_bits);                                              // biBitCount
  p = put32(p, bmp_uncompressed);                                      // biCompression
  // The format allows 0 here for uncompressed pictures; readers work the size out from width,
  // height and bits.
  p = put32(p, 0);                                                     // biSizeImage
  p = put32(p, 0);                                                     // biXPelsPerMeter
  p = put32(p, 0);                                                     // biYPelsPerMeter
  // With 4 bits a pixel, 0 stands for the full 16 entries, which is what the palette below holds.
  p = put32(p, 0);                                                     // biClrUsed
  p = put32(p, 0);                                                     // biClrImportant
  const filepalette entries = infile(colours);
  // p now stands at 14 + 40 = 54, and the 64 palette bytes fill the block exactly to its end at
  // 118.
  std::memcpy(p, entries.data(), entries.size());
  return h;
}

void writebmphead(std::FILE* out, std::int32_t width, std::int32_t height, std::uint32_t datasize,
                  const palette& colours) {
  const bmphead h = makebmphead(width, height, datasize, colours);
  std::fwrite(h.data(), 1, h.size(), out);
}

}  // namespace gridkit
