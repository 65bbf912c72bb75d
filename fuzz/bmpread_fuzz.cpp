// SPDX-License-Identifier: MIT
// packlib's picture reader over arbitrary bytes: every picture it takes has
// a colour for each pixel (and an index in its palette), its indexes come
// back from the library reader pixel for pixel, and a 4-bit picture's record
// made straight from its rows is the one made from its indexes.
#include <vector>

#include "bmpread.h"
#include "fuzzing.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tlbrwrite.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quiet();
  static bmpimage image;
  bmpinfo info;
  if (parsebmp({data, size}, library_picture_sizes, image, info) != bmpverdict::ok) return 0;
  const std::size_t pixels = std::size_t{image.width} * image.height;
  FUZZ_CHECK(decodable(image.width, image.height));
  FUZZ_CHECK(image.indexes.size() == (image.indexed ? pixels : 0));
  FUZZ_CHECK(image.colours.size() == (image.indexed ? 0 : pixels));
  for (std::size_t i = 0; i < image.indexes.size(); ++i) FUZZ_CHECK(image.indexes[i] < image.palette.size());
  indexedpicture p{image.width, image.height, std::vector<std::uint8_t>(pixels)};
  for (std::size_t i = 0; i < image.indexes.size(); ++i) p.pixels[i] = image.indexes[i] & 0x0F;
  const std::vector<std::vector<std::uint8_t>> records = {encoderecord(p)};
  if (image.bits == 4) {
    std::vector<std::uint8_t> straight(records[0].size());
    encodefourbitrecord(straight.data(), image.width, image.height, image.toprow, image.rowstep);
    FUZZ_CHECK(straight == records[0]);
  }
  std::vector<std::uint8_t> lib = encodelibrary(records);
  static tlbrlibrary reader;
  static tlbrbitmap bm;
  std::FILE* in = fuzzing::memfile(lib.data(), lib.size());
  FUZZ_CHECK(opentlbr(in, reader));
  FUZZ_CHECK(readbitmap(reader, 0, bm) == bitmapstatus::passed);
  decodebitmap(reader, bm);
  for (std::size_t y = 0; y < p.height; ++y)
    for (std::size_t x = 0; x < p.width; ++x) FUZZ_CHECK(pixelat(bm, x, y) == p.pixels[y * p.width + x]);
  closetlbr(reader);
  std::fclose(in);
  return 0;
}
