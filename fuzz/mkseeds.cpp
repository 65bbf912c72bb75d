// SPDX-License-Identifier: MIT
// Writes the fuzz targets' seed corpus from the tests' fixtures:
//   mkseeds CORPUSDIR      (one folder a target below it)
#include <filesystem>
#include <string>

#include "harness.h"
#include "libfixture.h"
#include "renderfixture.h"

using namespace gktest;

namespace {
void seed(const fs::path& dir, const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir / target);
  writefile(dir / target / name, bytes);
}
// The panel target reads these two bytes, low byte first, as the font's length; the cast drops
// whatever exceeds 65535.
std::string lengthprefix(std::size_t n) { return le16(static_cast<std::uint16_t>(n)); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const fs::path dir = argv[1];

  // Libraries: a normal one, every padding, and the damaged shapes.
  seed(dir, "tlbr", "three-tiles", tiles(3).bytes());
  library mixed;
  for (const picture& p : {letterF(), ramp(1, 1), ramp(8, 2), ramp(9, 2), ramp(15, 10), ramp(17, 3), ramp(20, 2)})
    mixed.records.push_back(planerecord(p));
  seed(dir, "tlbr", "paddings", mixed.bytes());
  library backwards;
  backwards.records = {rawrecord(2, 1, std::string(8, '\0')), std::string(600, '\x11'), planerecord(letterF())};
  // The second end lies before the first, so modulo 2^16 that record's length comes to 11 - 16 =
  // 65531, far more than the 600 bytes given to it.
  backwards.ends = std::vector<std::uint16_t>{16, 11, 600};
  seed(dir, "tlbr", "backwards", backwards.bytes());
  library cut = tiles(3);
  // The size is taken before the cut is set, so it is the whole library's.
  cut.cut = cut.bytes().size() - 7;
  seed(dir, "tlbr", "cut", cut.bytes());
  library shortrec;
  // One byte cannot hold a width and height, and 16 x 16 pixels at two a byte need 128 bytes where
  // three are given.
  shortrec.records = {std::string("\x07", 1), rawrecord(16, 16, "abc"), planerecord(ramp(4, 4))};
  shortrec.gap = "GAP";
  seed(dir, "tlbr", "short-records", shortrec.bytes());
  seed(dir, "tlbr", "count-zero", library{}.bytes());
  library huge;
  huge.count = 0x40000000;
  seed(dir, "tlbr", "huge-count", huge.bytes());
  seed(dir, "tlbr", "bad-magic", "TLBr" + le32(12) + le32(0));
  // Longer than the reader's window: records straddle its refills, and a
  // gap is sought over.
  library many = tiles(480);
  many.gap = "GAP";
  seed(dir, "tlbr", "beyond-a-read", many.bytes());
  library far;
  far.records = {planerecord(letterF()), planerecord(ramp(9, 2))};
  far.gap = std::string(66000, 'G');
  seed(dir, "tlbr", "long-gap", far.bytes());

  seed(dir, "field", "whole", mixedfield(256));
  seed(dir, "field", "short", mixedfield(83).substr(0, 100));
  seed(dir, "field", "longer", mixedfield(7) + "tail");

  const std::string font = fontfile(129);
  // The explicit length 10 keeps the NUL and the text after it, which a plain literal would lose;
  // the panel target checks that no line keeps a zero byte.
  std::string lines = "Hello\n\tindented\n\t\ttwo tabs\na\tb\n" + std::string(1500, 'x') + "\n" +
                      std::string("nul\0after\n", 10) + "A-\xFB\xB1\xE4\r\n";
  seed(dir, "panel", "text-and-font", lengthprefix(font.size()) + font + lines);
  // At 12 rows a glyph, 100 bytes are eight glyphs and four rows of a ninth.
  seed(dir, "panel", "short-font", lengthprefix(100) + font.substr(0, 100) + "short\n");
  seed(dir, "panel", "no-font", lengthprefix(0) + std::string(3000, '\n'));

  std::string map;
  for (int g = 0; g < 128; ++g) map += static_cast<char>(0x20 + g);
  // The textfield target takes its second byte times 7 as the font's length. The 1536 bytes of 128
  // glyphs are no multiple of 7, so the font is cut to 219 * 7 = 1533, and the text starts where
  // the target expects it.
  const std::string font128 = fontfile(128).substr(0, 7 * 219);
  seed(dir, "textfield", "spelled",
       std::string{static_cast<char>(128), static_cast<char>(219)} + map + font128 +
           "Hello, fields! 0123456789 abcdefghijklmnopqrstuvwxyz");
  // Braces make two bytes, 10 and 20, where parentheses would make ten copies of one. They
  // announce 10 map bytes and 20 * 7 = 140 font bytes.
  seed(dir, "textfield", "short-map",
       std::string{10, 20} + map.substr(0, 10) + font128.substr(0, 140) + "!#*A+\xC3\xA9");

  seed(dir, "bmpread", "four-bit", indexedbmp({letterF()}));
  seed(dir, "bmpread", "eight-bit-topdown", indexedbmp({ramp(16, 16), 8, true, 124}));
  seed(dir, "bmpread", "v4-odd-width", indexedbmp({ramp(9, 3), 4, true, 108}));
  seed(dir, "bmpread", "too-wide", indexedbmp({ramp(17, 2)}));
  return 0;
}
