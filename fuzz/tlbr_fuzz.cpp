// SPDX-License-Identifier: MIT
// A whole library pass of the reader and decoder over arbitrary bytes.
#include "fuzzing.h"
#include "tlbr.h"
#include "tlbrlog.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quiet();
  static tlbrlibrary lib;
  static tlbrbitmap bm;
  std::FILE* in = fuzzing::memfile(data, size);
  if (opentlbr(in, lib)) {
    FUZZ_CHECK(lib.count == 0 || lib.lengths.size() == lib.count);
    for (std::uint32_t i = 0; i < lib.count; ++i) {
      const bitmapstatus status = readbitmap(lib, i, bm);
      if (status == bitmapstatus::cutshort) break;
      if (status == bitmapstatus::passed) {
        bm.image.fill(0xEE);
        decodebitmap(lib, bm);
        // Every byte of the image is decoded; padding columns are colour 0.
        const std::size_t rowbytes = bm.paddedwidth / 2u;
        FUZZ_CHECK(imagesize(bm) <= bm.image.size());
        for (std::size_t y = 0; y < bm.height; ++y)
          for (std::size_t x = bm.width; x < bm.paddedwidth; ++x) {
            const std::uint8_t b = bm.image[y * rowbytes + x / 2];
            FUZZ_CHECK((x % 2 == 0 ? b >> 4 : b & 0x0F) == 0);
          }
      }
      logbitmap(lib, i, bm);
    }
    closetlbr(lib);
  }
  std::fclose(in);
  return 0;
}
