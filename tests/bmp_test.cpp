// SPDX-License-Identifier: MIT
#include "bmp.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"

using namespace gridkit;
using gktest::hexdump;

namespace {

// Returns the header as a string of its full length, zero bytes included, so that the tests can
// slice it by offset and dump it.
std::string headof(std::int32_t w, std::int32_t h, std::uint32_t size, const palette& p) {
  bmphead b = makebmphead(w, h, size, p);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

struct headcase {
  const char* writer;
  std::int32_t width, height;
  std::uint32_t size;
  const palette* colours;
  const char* start;    // the first 30 bytes
  const char* colour0;  // the first palette entries
};

// Bytes 2 to 5 hold the file length, lowest byte first: header plus pixels. In the 15 x 10 picture
// a row of four-bit pixels pads to 8 bytes, ten rows make 80, and 118 + 80 = 198 is written C6 00
// 00 00.
const headcase headcases[] = {
    {"gridpic", 1024, 1024, 524288, &terrain_palette,
     "42 4D 76 00 08 00 00 00 00 00 76 00 00 00 28 00 00 00 00 04 00 00 00 04 00 00 01 00 04 00",
     "00 00 00 00 FF FF FF 00 00 00 CF 00"},
    {"gridkey", 256, 256, 32768, &overview_palette,
     "42 4D 76 80 00 00 00 00 00 00 76 00 00 00 28 00 00 00 00 01 00 00 00 01 00 00 01 00 04 00",
     "FF FF FF 00 30 FF 30 00"},
    {"gridnote", 1280, 1024, 655360, &terrain_palette,
     "42 4D 76 00 0A 00 00 00 00 00 76 00 00 00 28 00 00 00 00 05 00 00 00 04 00 00 01 00 04 00",
     "00 00 00 00 FF FF FF 00"},
    {"peeklib 15x10", 15, 10, 80, &library_palette,
     "42 4D C6 00 00 00 00 00 00 00 76 00 00 00 28 00 00 00 0F 00 00 00 0A 00 00 00 01 00 04 00",
     "00 00 00 00 00 FF 00 00 00 FF 00 00"},
};

TEST(BmpHead, MatchesKnownPictureHeaders) {
  for (const headcase& c : headcases) {
    SCOPED_TRACE(c.writer);
    std::string h = headof(c.width, c.height, c.size, *c.colours);
    ASSERT_EQ(h.size(), 118u);
    EXPECT_EQ(hexdump(h.substr(0, 30)), c.start);
    EXPECT_EQ(h.substr(30, 24), std::string(24, '\0'));
    std::string first(c.colour0);
    // n bytes dump as 3n - 1 characters, so a string of 35 characters asks for (35 + 1) / 3 = 12
    // bytes, three palette entries.
    EXPECT_EQ(hexdump(h.substr(54, (first.size() + 1) / 3)), first);
  }
}

TEST(BmpHead, PaletteEntriesAreBlueGreenRedZeroAndAllSixteenWritten) {
  std::string t = headof(1, 1, 4, terrain_palette);
  // Entry k starts at 54 + 4k, after the two headers of 14 and 40 bytes.
  EXPECT_EQ(hexdump(t.substr(54 + 4 * 3, 4)), "30 30 FF 00");
  // Entries 14 and 15 repeat one colour; both are written.
  EXPECT_EQ(hexdump(t.substr(54 + 4 * 14, 8)), "FF FF 00 00 FF FF 00 00");
  std::string o = headof(1, 1, 4, overview_palette);
  EXPECT_EQ(hexdump(o.substr(54 + 4 * 1, 4)), "30 FF 30 00");
  EXPECT_EQ(hexdump(o.substr(54 + 4 * 8, 4)), "00 00 00 00");
}

TEST(BmpHead, WriteEmitsTheBlockAtTheStreamPosition) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  writebmphead(f, 16, 16, 128, library_palette);
  ASSERT_EQ(std::ftell(f), 118);
  std::rewind(f);
  char buf[200];
  // Asks for more than the header holds, so a count of 118 also shows that nothing follows it.
  ASSERT_EQ(std::fread(buf, 1, sizeof buf, f), 118u);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, 118), headof(16, 16, 128, library_palette));
  // The length field counts the pixels still to be written: 118 + 128 = 246.
  EXPECT_EQ(gktest::getle32(std::string(buf, 118), 2), 246u);
}

TEST(BmpHead, RowLengthIsWholeWords) {
  // Four bits a pixel, rounded up to 4 bytes: 9 pixels take 5 bytes and pad to 8.
  const std::pair<std::uint32_t, std::uint32_t> rows[] = {{1, 4},   {8, 4},      {9, 8},     {16, 8},
                                                          {17, 12}, {1024, 512}, {1280, 640}};
  for (auto [w, len] : rows) EXPECT_EQ(bmprowbytes(w), len) << "width " << w;
}

}  // namespace
