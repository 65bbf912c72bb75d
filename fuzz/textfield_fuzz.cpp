// SPDX-License-Identifier: MIT
// gridtext's drawing over arbitrary charfile, font and TEXT bytes: the first
// two bytes say how many of the rest are the charfile and the font.
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "fuzzing.h"
#include "textfield.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quiet();
  if (size < 2) return 0;
  std::size_t mapsize = data[0] % 140, fontsize = data[1] * 7u;
  data += 2, size -= 2;
  if (mapsize > size) mapsize = size;
  if (fontsize > size - mapsize) fontsize = size - mapsize;

  // The charfile through its real reader, from a descriptor.
  static const int fd = memfd_create("charfile", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
  FUZZ_CHECK(write(fd, data, mapsize) == static_cast<ssize_t>(mapsize));
  lseek(fd, 0, SEEK_SET);
  static charcodes codes;
  readcharfile(fd, codes);

  static glyphtable font;
  std::FILE* f = fuzzing::memfile(data + mapsize, fontsize);
  readfont(f, chargen_glyphs, font);
  std::fclose(f);

  static chargentable chargen;
  buildchargen(codes, font, chargen);
  // A command-line argument ends at its first NUL.
  std::string_view text(reinterpret_cast<const char*>(data + mapsize + fontsize), size - mapsize - fontsize);
  text = text.substr(0, text.find('\0'));
  static fieldgrid grid;
  drawtext(grid, chargen, text);
  for (std::size_t r = 0; r < field_side; ++r)
    for (std::size_t c = 0; c < field_side; ++c) {
      const std::uint8_t v = grid[cellindex(r, c)];
      const bool placed = r >= 1 && r <= 56 && c >= 1 && c <= 56;
      FUZZ_CHECK(v == background_tile || (v == ink_tile && placed));
    }
  return 0;
}
