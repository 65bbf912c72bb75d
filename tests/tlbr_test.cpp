// SPDX-License-Identifier: MIT
// The library reader and decoder, fed from memory.
#include "tlbr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "harness.h"
#include "libfixture.h"
#include "output.h"
#include "tlbrlog.h"
#include "tool.h"

using namespace gridkit;
using namespace gktest;

namespace {

// A library opened from bytes in memory, with what the reader printed.
struct opened {
  std::string bytes;
  std::FILE* f = nullptr;
  std::unique_ptr<tlbrlibrary> lib = std::make_unique<tlbrlibrary>();
  std::unique_ptr<tlbrbitmap> bm = std::make_unique<tlbrbitmap>();
  bool ok = false;
  std::string err;

  explicit opened(std::string b) : bytes(std::move(b)) {
    f = fmemopen(bytes.data(), bytes.size(), "rb");
    testing::internal::CaptureStderr();
    ok = opentlbr(f, *lib);
    err = testing::internal::GetCapturedStderr();
  }
  ~opened() { std::fclose(f); }

  std::string image() const { return {reinterpret_cast<const char*>(bm->image.data()), imagesize(*bm)}; }
};

TEST(TlbrOpen, TableGivesRecordLengthsAndDataStart) {
  library l;
  l.ends = std::vector<std::uint16_t>{136, 272, 408};
  l.length = 1000;
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.err, "Length of file: 1000\nNumber of bitmaps in file: 3\n");
  EXPECT_EQ(o.lib->datastart, 592);
  EXPECT_EQ(o.lib->lengths, (std::vector<std::uint16_t>{136, 136, 136}));
}

TEST(TlbrOpen, LengthsWrapModulo65536) {
  library l;
  l.ends = std::vector<std::uint16_t>{500, 100, 65535};
  l.length = 70000;
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.lib->lengths, (std::vector<std::uint16_t>{500, 65136, 65435}));
  EXPECT_EQ(o.lib->datastart, 70000 - 65535);
}

struct badhead {
  const char* title;
  std::string bytes;
  const char* err;
};

TEST(TlbrOpen, RejectsHeadersAndTables) {
  library huge;
  huge.count = 0xFFFFFFFF;
  library negative = tiles(1);
  negative.length = -5;
  library overlap = tiles(2);
  overlap.length = 12 + 8 + 100;  // data start 12 + 8 + 100 - 272 < 0
  library inside = tiles(1);
  inside.length = 12 + 4 + 136 - 1;  // records would begin inside the table
  library cuttable = tiles(3);
  cuttable.cut = 12 + 4 * 2 + 1;
  const badhead cases[] = {
      {"empty", "", "Short file\n"},
      {"three bytes", "TLB", "Short file\n"},
      {"lower-case magic", "TLBr" + le32(100) + le32(0), "Not a TLBR file\n"},
      {"ends inside the length", "TLBR\x01\x02", "Short file\n"},
      {"ends inside the count", "TLBR" + le32(77) + "\x01", "Length of file: 77\nShort file\n"},
      {"count beyond the file", huge.bytes(),
       "Length of file: 12\nNumber of bitmaps in file: -1\nOffset table does not fit in file\n"},
      {"negative length", negative.bytes(),
       "Length of file: -5\nNumber of bitmaps in file: 1\nOffset table does not fit in file\n"},
      {"negative data start", overlap.bytes(),
       "Length of file: 120\nNumber of bitmaps in file: 2\nRecords overlap offset table\n"},
      {"data start inside the table", inside.bytes(),
       "Length of file: 151\nNumber of bitmaps in file: 1\nRecords overlap offset table\n"},
      {"table cut short", cuttable.bytes(), "Length of file: 432\nNumber of bitmaps in file: 3\nShort file\n"},
  };
  for (const badhead& c : cases) {
    SCOPED_TRACE(c.title);
    opened o(c.bytes);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(TlbrOpen, CountZeroReadsNothing) {
  opened o("TLBR" + le32(12) + le32(0));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.lib->count, 0u);
}

// One record decoded alone, after the image buffer was filled with junk.
std::string decodeone(const std::string& record, bitmapstatus* status = nullptr) {
  library l;
  l.records = {record};
  opened o(l.bytes());
  EXPECT_TRUE(o.ok);
  o.bm->image.fill(0xEE);
  bitmapstatus s = readbitmap(*o.lib, 0, *o.bm);
  if (status) *status = s;
  if (s != bitmapstatus::passed) return "";
  decodebitmap(*o.lib, *o.bm);
  return o.image();
}

TEST(TlbrDecode, PlaneWeightsAndBitOrder) {
  // Plane 0 has the top bit (column 0), plane 3 the bottom bit (column 15).
  std::string words = std::string("\x80\x00", 2) + std::string(4, '\0') + std::string("\x00\x01", 2);
  EXPECT_EQ(hexdump(decodeone(rawrecord(16, 1, words))), "10 00 00 00 00 00 00 08");
  std::string all = std::string("\x00\x01\x00\x01\x00\x01\x00\x01", 8);
  EXPECT_EQ(hexdump(decodeone(rawrecord(16, 1, all))), "00 00 00 00 00 00 00 0F");
}

TEST(TlbrDecode, PicturesOfEveryPaddingComeOutBottomUpWithZeroPadding) {
  // Rows of 4 bytes (up to 8 columns), of 8 (9 to 16) and wider, one row
  // to several tiles' worth.
  const picture cases[] = {letterF(),    ramp(1, 3),   ramp(8, 2),   ramp(9, 2),   ramp(15, 10),
                           ramp(16, 7),  ramp(16, 8),  ramp(16, 9),  ramp(16, 15), ramp(16, 16),
                           ramp(16, 17), ramp(16, 25), ramp(16, 32), ramp(16, 41), ramp(17, 3)};
  for (const picture& p : cases) {
    SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
    EXPECT_EQ(hexdump(decodeone(planerecord(p))), hexdump(packed(p)));
  }
}

TEST(TlbrDecode, PlaneBitsAboveTheWidthAreNoColumns) {
  // Width 3: plane 0 has 101 in its low bits, every plane junk above them.
  const std::string words = std::string("\xFF\xFD", 2) + std::string("\xFF\xF8\xFF\xF8\xFF\xF8", 6);
  EXPECT_EQ(hexdump(decodeone(rawrecord(3, 1, words))), "10 10 00 00");
  // Width 12: plane 3 has 1000 0000 0001 in its low bits.
  const std::string wide = std::string("\xF0\x00\xF0\x00\xF0\x00\xF8\x01", 8);
  EXPECT_EQ(hexdump(decodeone(rawrecord(12, 1, wide))), "80 00 00 00 00 08 00 00");
}

TEST(TlbrDecode, ColumnsBeyondSixteenBitsAreColourZero) {
  picture p = ramp(20, 2);
  for (auto& row : p.rows) row.replace(0, 4, "0000");
  // The art's first four columns have no bits to live in: whatever the
  // planes say, they are 0.
  EXPECT_EQ(hexdump(decodeone(planerecord(p))), hexdump(packed(p)));
}

TEST(TlbrRead, SizeTestAndBufferBounds) {
  struct sized {
    const char* title;
    std::string record;
    bitmapstatus status;
    std::uint16_t width, padded, height;
  };
  const sized cases[] = {
      {"16 x 2047 passes", planerecord(ramp(16, 2047)), bitmapstatus::passed, 16, 16, 2047},
      {"16 x 2048 fails", rawrecord(16, 2048, std::string(8 * 2048, '\0')), bitmapstatus::skipped, 16, 16, 2048},
      {"width 0", rawrecord(0, 16, std::string(128, '\x55')), bitmapstatus::skipped, 0, 0, 16},
      {"planes cut short", rawrecord(16, 16, std::string(100, '\x55')), bitmapstatus::skipped, 16, 16, 16},
      {"image above 16384 bytes", rawrecord(20, 1600, std::string(8 * 1600, '\0')), bitmapstatus::skipped, 20, 24,
       1600},
      {"one byte", std::string("\x07", 1), bitmapstatus::skipped, 7, 8, 0},
      {"no bytes", "", bitmapstatus::skipped, 0, 0, 0},
      {"width 65535", rawrecord(65535, 0, ""), bitmapstatus::skipped, 65535, 0, 0},
  };
  for (const sized& c : cases) {
    SCOPED_TRACE(c.title);
    library l;
    l.records = {c.record};
    opened o(l.bytes());
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(readbitmap(*o.lib, 0, *o.bm), c.status);
    EXPECT_EQ(o.bm->width, c.width);
    EXPECT_EQ(o.bm->paddedwidth, c.padded);
    EXPECT_EQ(o.bm->height, c.height);
    EXPECT_EQ(std::ftell(o.f), static_cast<long>(o.bytes.size())) << "the record is consumed whole";
  }
}

TEST(TlbrRead, ShortRecordNeverShowsTheBufferOfTheRecordBefore) {
  // The first record fills the buffer; the second holds one byte.
  library l;
  l.records = {planerecord(ramp(16, 16)), std::string("\x03", 1)};
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(readbitmap(*o.lib, 0, *o.bm), bitmapstatus::passed);
  EXPECT_EQ(readbitmap(*o.lib, 1, *o.bm), bitmapstatus::skipped);
  EXPECT_EQ(o.bm->width, 3);
  EXPECT_EQ(o.bm->height, 0);
}

TEST(TlbrRead, RecordCutShortIsReported) {
  library l = tiles(2);
  l.cut = l.bytes().size() - 1;
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(readbitmap(*o.lib, 0, *o.bm), bitmapstatus::passed);
  EXPECT_EQ(readbitmap(*o.lib, 1, *o.bm), bitmapstatus::cutshort);
}

TEST(TlbrRead, LogLine) {
  library l = tiles(1);
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  readbitmap(*o.lib, 0, *o.bm);
  testing::internal::CaptureStderr();
  logbitmap(*o.lib, 0, *o.bm);
  logflush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "BM 0: len 136, size: 16/16X16\n");
}

TEST(TlbrLog, LinesCountedUpOrMadeAnew) {
  // Lines are counted up from the one before where only the index moves on
  // by one: the carries, a new digit, a skipped index, new sizes and the
  // indexes that print negative must all come out as if made anew.
  struct call {
    std::uint32_t index;
    std::uint16_t length, width, height;
  };
  const call calls[] = {{8, 16, 1, 1},         {9, 16, 1, 1},         {10, 16, 1, 1},        {11, 136, 16, 16},
                        {12, 136, 16, 16},     {14, 136, 16, 16},     {99, 16, 1, 1},        {100, 16, 1, 1},
                        {100, 16, 1, 1},       {101, 16, 1, 2},       {1999, 7, 9, 0},       {2000, 7, 9, 0},
                        {0, 16, 1, 1},         {2147483646, 0, 0, 0}, {2147483647, 0, 0, 0}, {2147483648u, 0, 0, 0},
                        {2147483649u, 0, 0, 0}};
  testing::internal::CaptureStderr();
  for (const call& c : calls) logsizes(c.index, c.length, c.width, c.height);
  logflush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BM 8: len 16, size: 1/8X1\n"
            "BM 9: len 16, size: 1/8X1\n"
            "BM 10: len 16, size: 1/8X1\n"
            "BM 11: len 136, size: 16/16X16\n"
            "BM 12: len 136, size: 16/16X16\n"
            "BM 14: len 136, size: 16/16X16\n"
            "BM 99: len 16, size: 1/8X1\n"
            "BM 100: len 16, size: 1/8X1\n"
            "BM 100: len 16, size: 1/8X1\n"
            "BM 101: len 16, size: 1/8X2\n"
            "BM 1999: len 7, size: 9/16X0\n"
            "BM 2000: len 7, size: 9/16X0\n"
            "BM 0: len 16, size: 1/8X1\n"
            "BM 2147483646: len 0, size: 0/0X0\n"
            "BM 2147483647: len 0, size: 0/0X0\n"
            "BM -2147483648: len 0, size: 0/0X0\n"
            "BM -2147483647: len 0, size: 0/0X0\n");
}

// The library is read ahead in large pieces: what a record decodes to must
// not depend on where those pieces end.
void expectalldecode(tlbrlibrary& lib, tlbrbitmap& bm, const std::vector<picture>& pictures) {
  ASSERT_EQ(lib.count, pictures.size());
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    SCOPED_TRACE("bitmap " + std::to_string(i));
    ASSERT_EQ(readbitmap(lib, i, bm), bitmapstatus::passed);
    decodebitmap(lib, bm);
    EXPECT_EQ(hexdump({reinterpret_cast<const char*>(bm.image.data()), imagesize(bm)}), hexdump(packed(pictures[i])));
  }
}

TEST(TlbrRead, RecordsAcrossTheReadsOfALongLibrary) {
  // 480 distinct tiles: header, table and records are more than one read
  // ahead, so records straddle where a read ends.
  const library l = tiles(480);
  std::vector<picture> pictures;
  for (std::size_t i = 0; i < 480; ++i) pictures.push_back(tilepicture(i));
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  ASSERT_GT(o.bytes.size(), record_window_size);
  expectalldecode(*o.lib, *o.bm, pictures);
}

TEST(TlbrRead, OverlongRecordIsGoneOverWhole) {
  // A record too long to decode, then the F: its sizes still come from the
  // long record's head, and the F from where the long one ends.
  library l;
  l.records = {rawrecord(16, 16, std::string(40000, '\x33')), planerecord(letterF())};
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(readbitmap(*o.lib, 0, *o.bm), bitmapstatus::skipped);
  EXPECT_EQ(o.bm->width, 16);
  EXPECT_EQ(o.bm->height, 16);
  ASSERT_EQ(readbitmap(*o.lib, 1, *o.bm), bitmapstatus::passed);
  decodebitmap(*o.lib, *o.bm);
  EXPECT_EQ(hexdump(o.image()), hexdump(packed(letterF())));
}

TEST(TlbrRead, GapBeforeTheRecordsSoughtOrReadOver) {
  // A gap longer than a read ahead, in a file (sought over) and in a pipe
  // (read over).
  library l;
  l.records = {planerecord(letterF()), planerecord(ramp(9, 2))};
  l.gap = std::string(3 * record_window_size + 5, 'G');
  const std::string bytes = l.bytes();
  const std::vector<picture> pictures = {letterF(), ramp(9, 2)};
  {
    SCOPED_TRACE("file");
    opened o(bytes);
    ASSERT_TRUE(o.ok);
    expectalldecode(*o.lib, *o.bm, pictures);
  }
  {
    SCOPED_TRACE("pipe");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      EXPECT_TRUE(writeall(fds[1], bytes.data(), bytes.size()));
      close(fds[1]);
    });
    std::FILE* in = fdopen(fds[0], "rb");
    auto lib = std::make_unique<tlbrlibrary>();
    auto bm = std::make_unique<tlbrbitmap>();
    testing::internal::CaptureStderr();
    const bool ok = opentlbr(in, *lib);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    if (ok) expectalldecode(*lib, *bm, pictures);
    std::fclose(in);
    writer.join();
  }
}

TEST(TlbrRead, LibraryCutInsideTheGap) {
  library l;
  l.records = {planerecord(letterF())};
  l.gap = std::string(2 * record_window_size, 'G');
  l.cut = l.bytes().size() - planerecord(letterF()).size() - 10;
  opened o(l.bytes());
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(readbitmap(*o.lib, 0, *o.bm), bitmapstatus::cutshort);
}

}  // namespace
