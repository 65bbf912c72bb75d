// SPDX-License-Identifier: MIT
// peeklib and tilebake run as a user runs them.
#include <gtest/gtest.h>

#include <map>

#include "harness.h"
#include "libfixture.h"

using namespace gktest;

namespace {

// Runs peeklib and tilebake on tile libraries built in memory and compares error output, exit
// status and the files left behind. The small helpers rebuild the expected log text and image
// bytes from the same pictures that went into the library, so both sides of a comparison share one
// source. Table cases go from peekcases or bakecases through check, which turns them into before
// and after folders for checkcase. The separate tests set up their own scratch folder for what a
// table row does not express, such as a file size limit, a directory in the way of an output, or a
// second run.
std::string heads(std::int32_t length, std::int32_t count) {
  return "Length of file: " + std::to_string(length) + "\nNumber of bitmaps in file: " + std::to_string(count) + "\n";
}
// Takes length and sizes separately, for records whose logged length does not follow from their
// height or that match no picture at all.
std::string bmline(int i, int len, int w, int pw, int h) {
  return "BM " + std::to_string(i) + ": len " + std::to_string(len) + ", size: " + std::to_string(w) + "/" +
         std::to_string(pw) + "X" + std::to_string(h) + "\n";
}
// A plane record is 8 bytes of sizes plus 8 bytes a row whatever the width, so a 16 x 16 tile logs
// a length of 8 + 8 * 16 = 136.
std::string bmline(int i, const picture& p) {
  return bmline(i, 8 + 8 * p.height, p.width, paddedwidth(p.width), p.height);
}
std::string bmpof(const picture& p) {
  // The pixels are packed first because the header needs their byte count. A 16 x 16 tile packs to
  // 128 bytes and makes a 246-byte file.
  std::string img = packed(p);
  return bmphead4(p.width, p.height, static_cast<std::uint32_t>(img.size()), library_colours) + img;
}

// A library, the run, and everything the folder holds afterwards.
struct toolcase {
  std::string title;
  library lib;
  std::vector<std::string> args;
  std::string err;
  int status;
  std::map<std::string, std::string> files;     // besides the library itself
  std::map<std::string, std::string> before{};  // files laid down before the run
  std::string libfile{};                        // default: NAME.tlb, or ab.tlb
};

// GoogleTest finds this overload through the namespace of toolcase, so a failing case prints its
// title instead of its bytes.
void PrintTo(const toolcase& c, std::ostream* os) { *os << c.title; }

// The case as a folder before and after: the library is there throughout.
void check(const std::string& tool, const std::string& given, const toolcase& c) {
  // With no fixed name, the library is named after a lone argument, so {"terrain"} gives
  // terrain.tlb. With none or several it is ab.tlb. A case that needs the named library to be
  // absent must set libfile.
  std::string libname = given.empty() ? (c.args.size() == 1 ? c.args[0] : "ab") + ".tlb" : given;
  if (!c.libfile.empty()) libname = c.libfile;
  filecase f{c.title, c.before, c.args, c.err, c.status, c.files};
  f.before[libname] = f.after[libname] = c.lib.bytes();
  // emplace does not replace a key that is present, so an expected output wins over the older file
  // of the same name. Older files the case does not list must survive unchanged.
  for (const auto& kv : c.before) f.after.emplace(kv);
  checkcase(tool, f);
}

library of(std::vector<std::string> records) {
  library l;
  l.records = std::move(records);
  return l;
}

std::vector<toolcase> peekcases() {
  std::vector<toolcase> cases;
  const picture t0 = tilepicture(0), t1 = tilepicture(1), t2 = tilepicture(2);
  {
    library l = tiles(3);
    cases.push_back({"three tiles",
                     l,
                     {"ab"},
                     heads(432, 3) + bmline(0, t0) + bmline(1, t1) + bmline(2, t2),
                     0,
                     {{"ab00.bmp", bmpof(t0)}, {"ab01.bmp", bmpof(t1)}, {"ab02.bmp", bmpof(t2)}}});
  }
  {
    const picture ps[] = {letterF(), ramp(15, 10), ramp(1, 1), ramp(8, 3), ramp(9, 2), ramp(17, 3)};
    // The seven-letter name also checks that pictures take only its first four letters, as in
    // terr00.bmp.
    toolcase c{"every padding, prefix of four", {}, {"terrain"}, "", 0, {}};
    for (std::size_t i = 0; i < std::size(ps); ++i) {
      c.lib.records.push_back(planerecord(ps[i]));
      c.files["terr0" + std::to_string(i) + ".bmp"] = bmpof(ps[i]);
    }
    std::string log;
    for (std::size_t i = 0; i < std::size(ps); ++i) log += bmline(static_cast<int>(i), ps[i]);
    c.err = heads(static_cast<std::int32_t>(c.lib.bytes().size()), 6) + log;
    cases.push_back(c);
  }
  {
    // A width of 0 and a height of 2048 each give a log line but no picture. Numbering still
    // counts them, so the third record becomes ab02.bmp, and the older ab01.bmp must stay as it
    // was.
    library l = of({planerecord(t0), rawrecord(0, 16, std::string(128, 'x')), planerecord(t2),
                    rawrecord(16, 2048, std::string(8 * 2048, '\0'))});
    cases.push_back({"width 0 and 16 x 2048 are only logged, older file kept",
                     l,
                     {"ab"},
                     heads(static_cast<std::int32_t>(l.bytes().size()), 4) + bmline(0, t0) + bmline(1, 136, 0, 0, 16) +
                         bmline(2, t2) + bmline(3, 8 + 8 * 2048, 16, 16, 2048),
                     0,
                     {{"ab00.bmp", bmpof(t0)}, {"ab02.bmp", bmpof(t2)}},
                     {{"ab01.bmp", "older"}}});
  }
  {
    toolcase c{"more than 256 bitmaps get three digits", {}, {"x"}, "", 0, {}};
    std::string log;
    for (int i = 0; i < 258; ++i) {
      picture p{1, 1, {std::string(1, "0123456789ABCDEF"[i % 16])}};
      c.lib.records.push_back(planerecord(p));
      char name[16];
      // %02X sets a minimum width, so bitmap 255 is xFF.bmp and bitmap 256 becomes x100.bmp.
      std::snprintf(name, sizeof name, "x%02X.bmp", i);
      c.files[name] = bmpof(p);
      log += bmline(i, p);
    }
    c.err = heads(static_cast<std::int32_t>(c.lib.bytes().size()), 258) + log;
    cases.push_back(c);
  }
  {
    // Ends 16, 11, 147: the second record is 65531 bytes long, which no
    // buffer holds; it is consumed whole and the third still decodes.
    library l = of({rawrecord(2, 1, std::string(8, '\0')), std::string(65531, '\x11'), planerecord(t2)});
    l.ends = std::vector<std::uint16_t>{16, 11, 147};
    // The length is set by hand to header, table and last end, 12 + 12 + 147 = 171, although the
    // file itself holds far more bytes.
    l.length = 12 + 12 + 147;
    cases.push_back({"table running backwards",
                     l,
                     {"ab"},
                     heads(171, 3) + bmline(0, 16, 2, 8, 1) + bmline(1, 65531, 0x1111, 0x1118, 0x1111) + bmline(2, t2),
                     0,
                     {{"ab00.bmp", bmpof(picture{2, 1, {"00"}})}, {"ab02.bmp", bmpof(t2)}}});
  }
  {
    // The one-byte record supplies only the low byte of its width, and the log shows the missing
    // fields as 0: size 7/8X0. The second has 100 data bytes where 16 rows need 128, so it is
    // logged without a picture.
    library l = of({std::string("\x07", 1), rawrecord(16, 16, std::string(100, 'y')), planerecord(t2)});
    l.gap = "GAPGAP";
    cases.push_back({"records too short for their fields, after a gap",
                     l,
                     {"ab"},
                     heads(static_cast<std::int32_t>(l.bytes().size()), 3) + bmline(0, 1, 7, 8, 0) +
                         bmline(1, 108, 16, 16, 16) + bmline(2, t2),
                     0,
                     {{"ab02.bmp", bmpof(t2)}}});
  }
  {
    picture wide = ramp(20, 2);
    // Eight bytes a row hold 16 pixels of four bits, so in a row of 20 the first four have no data
    // and are expected as colour 0.
    for (auto& row : wide.rows) row.replace(0, 4, "0000");
    library l = of({planerecord(wide), rawrecord(20, 1600, std::string(8 * 1600, '\0'))});
    cases.push_back({"wider than 16, and an image too large for its buffer",
                     l,
                     {"ab"},
                     heads(static_cast<std::int32_t>(l.bytes().size()), 2) + bmline(0, wide) +
                         bmline(1, 8 + 8 * 1600, 20, 24, 1600),
                     0,
                     {{"ab00.bmp", bmpof(wide)}}});
  }
  cases.push_back({"count 0", library{}, {"ab"}, heads(12, 0), 0, {}});
  {
    library l = tiles(3);
    // The header still claims 432 bytes while the file ends 10 bytes early, inside the third
    // record. That record gets no log line, but the two pictures already written stay.
    l.cut = l.bytes().size() - 10;
    cases.push_back({"record cut short keeps what came before",
                     l,
                     {"ab"},
                     heads(432, 3) + bmline(0, t0) + bmline(1, t1) + "Short file\n",
                     1,
                     {{"ab00.bmp", bmpof(t0)}, {"ab01.bmp", bmpof(t1)}}});
  }
  {
    library l = tiles(2);
    l.magic = "TLBX";
    cases.push_back({"wrong magic", l, {"ab"}, "Not a TLBR file\n", 1, {}});
    // The magic is put back so that the next case gets past that check and fails on its length
    // alone.
    l.magic = "TLBR";
    // Header and table take 12 + 2 * 4 = 20 bytes and the two records 272, so a length of 40
    // leaves no room for the records behind the table.
    l.length = 40;
    cases.push_back({"records over the table", l, {"ab"}, heads(40, 2) + "Records overlap offset table\n", 1, {}});
  }
  cases.push_back({"no argument", tiles(1), {}, "Usage: PEEKLIB <file name>\n", 1, {}});
  cases.push_back({"two arguments", tiles(1), {"ab", "cd"}, "Usage: PEEKLIB <file name>\n", 1, {}});
  // The library is stored as ab.tlb because check would otherwise name it cd.tlb and the open
  // would succeed.
  cases.push_back({"missing library", tiles(1), {"cd"}, "Failed to open .TLB file\n", 1, {}, {}, "ab.tlb"});
  cases.push_back(
      {"75 characters fit", tiles(1), {std::string(75, 'n')}, "Failed to open .TLB file\n", 1, {}, {}, "ab.tlb"});
  // No libfile here: the library does exist under the 76-character name, so the error must come
  // from the length of the name and not from a failed open.
  cases.push_back(
      {"76 characters do not", tiles(1), {std::string(76, 'n')}, "Name too long (at most 75 characters)\n", 1, {}});
  return cases;
}

class Peeklib : public testing::TestWithParam<toolcase> {};
// The empty name lets check derive the library from the arguments, which is how peeklib is told
// what to open.
TEST_P(Peeklib, Run) { check("peeklib", "", GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Peeklib, testing::ValuesIn(peekcases()), paramname<toolcase>);

TEST(PeeklibRun, ThePrefixIsTheNamesFirstFourCharactersOrTheWholeShorterName) {
  const std::pair<const char*, const char*> names[] = {{"terrain", "terr00.bmp"}, {"ab", "ab00.bmp"}, {"x", "x00.bmp"}};
  // Inside the loop the name picture means the expected file name and hides the type.
  for (const auto& [name, picture] : names) {
    SCOPED_TRACE(name);
    scratch s;
    s.put(std::string(name) + ".tlb", tiles(1).bytes());
    run r = s("peeklib", {name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.get(picture).size(), 246u);
  }
}

TEST(PeeklibRun, AnOutputThatFailsCostsOnlyItsOwnPictureAndTheRunFails) {
  // Bitmap 2 is the only picture too large for the room left on the disk.
  scratch s;
  const picture tall = ramp(16, 64);
  s.put("ab.tlb", of({planerecord(tilepicture(0)), planerecord(tilepicture(1)), planerecord(tall)}).bytes());
  // A directory with the output's name makes opening that one file fail, and the run has to carry
  // on with bitmap 2.
  fs::create_directory(s / "ab01.bmp");
  s.put("ab02.bmp", "an older picture");
  // A tile file of 246 bytes fits under 400, while the 16 x 64 picture needs 118 + 512 = 630. The
  // older ab02.bmp must survive the failed write.
  run r = s("peeklib", {"ab"}, {.filelimit = 400});
  EXPECT_EQ(r.err, heads(12 + 12 + 136 + 136 + 520, 3) + bmline(0, tilepicture(0)) + "Failed to open BMP file\n" +
                       bmline(1, tilepicture(1)) + "Failed to write BMP file ab02.bmp: File too large\n" +
                       bmline(2, tall) + "Failed to write 2 of 3 pictures\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.files(),
            (std::map<std::string, std::string>{
                {"ab.tlb", s.get("ab.tlb")}, {"ab00.bmp", bmpof(tilepicture(0))}, {"ab02.bmp", "an older picture"}}));
}

TEST(PeeklibRun, EveryPictureFailingIsAFailure) {
  scratch s;
  s.put("ab.tlb", tiles(2).bytes());
  run r = s("peeklib", {"ab"}, {.filelimit = 100});
  EXPECT_TRUE(r.err.ends_with("Failed to write BMP file ab01.bmp: File too large\n" + bmline(1, tilepicture(1)) +
                              "Failed to write 2 of 2 pictures\n"))
      << r.err;
  EXPECT_EQ(r.status, 1);
  // Only the library may remain, so a failed write must not leave a partial picture behind.
  EXPECT_EQ(s.files().size(), 1u);
}

TEST(PeeklibRun, SameBytesOnEveryRun) {
  scratch s;
  library l = of({planerecord(ramp(16, 16)), planerecord(ramp(9, 5)), planerecord(ramp(3, 7))});
  s.put("ab.tlb", l.bytes());
  s("peeklib", {"ab"});
  auto first = s.files();
  // The second run finds its own pictures in place and must replace them with the same bytes.
  s("peeklib", {"ab"});
  EXPECT_EQ(s.files(), first);
  EXPECT_EQ(first["ab01.bmp"], bmpof(ramp(9, 5)));
}

// tilebake

std::vector<toolcase> bakecases() {
  std::vector<toolcase> cases;
  {
    library l = tiles(3);
    cases.push_back({"three tiles",
                     l,
                     {},
                     heads(432, 3) + bmline(0, tilepicture(0)) + bmline(1, tilepicture(1)) + bmline(2, tilepicture(2)),
                     0,
                     {{"terrain.dat", packed(tilepicture(0)) + packed(tilepicture(1)) + packed(tilepicture(2))}}});
    // The expected log and files are copied from the previous case into the new one before
    // push_back can move the vector's elements.
    cases.push_back({"arguments are ignored", l, {"x", "-y"}, cases.back().err, 0, cases.back().files});
  }
  {
    library l = tiles(8);
    l.records[5] = rawrecord(0, 16, std::string(128, 'z'));
    l.records[3] = planerecord(ramp(8, 8));
    std::string dat, log;
    for (int i = 0; i < 8; ++i) {
      picture p = i == 3 ? ramp(8, 8) : tilepicture(static_cast<std::size_t>(i));
      // Skipped bitmaps leave no hole and the 8 x 8 one packs to 32 bytes, so tile 4 starts at 3 *
      // 128 + 32 = 416 and tile 6 follows it directly at 544. The file is 800 bytes long.
      if (i != 5) dat += packed(p);
      log += i == 5 ? bmline(5, 136, 0, 0, 16) : bmline(i, p);
    }
    cases.push_back({"a skipped bitmap and an 8 x 8 one shift the tiles",
                     l,
                     {},
                     heads(static_cast<std::int32_t>(l.bytes().size()), 8) + log,
                     0,
                     {{"terrain.dat", dat}}});
  }
  // An empty library still succeeds and leaves an empty tile file.
  cases.push_back({"count 0", library{}, {}, heads(12, 0), 0, {{"terrain.dat", ""}}});
  {
    library l = tiles(2);
    l.magic = "tlbr";
    cases.push_back(
        {"not a library leaves the tile file", l, {}, "Not a TLBR file\n", 1, {}, {{"terrain.dat", "old tiles"}}});
    l.magic = "TLBR";
    // One byte short of the 12-byte header: the length can still be read and logged, the count
    // cannot.
    l.cut = 11;
    cases.push_back({"header cut short leaves the tile file",
                     l,
                     {},
                     "Length of file: 292\nShort file\n",
                     1,
                     {},
                     {{"terrain.dat", "old tiles"}}});
    // Cuts five bytes into the second record. The first tile is already logged by then, yet the
    // old tile file must be intact.
    l.cut = 12 + 8 + 136 + 5;
    cases.push_back({"record cut short leaves the tile file",
                     l,
                     {},
                     heads(292, 2) + bmline(0, tilepicture(0)) + "Short file\n",
                     1,
                     {},
                     {{"terrain.dat", "old tiles"}}});
    // The same cut with no older file: terrain.dat must not appear at all, not even with the first
    // tile in it.
    cases.push_back({"record cut short makes no tile file",
                     l,
                     {},
                     heads(292, 2) + bmline(0, tilepicture(0)) + "Short file\n",
                     1,
                     {}});
  }
  return cases;
}

class Tilebake : public testing::TestWithParam<toolcase> {};
TEST_P(Tilebake, Run) { check("tilebake", "terrain.tlb", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Tilebake, testing::ValuesIn(bakecases()), paramname<toolcase>);

TEST(TilebakeRun, TwoHundredTiles) {
  scratch s;
  s.put("terrain.tlb", tiles(200).bytes());
  run r = s("tilebake", {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.get("terrain.dat").size(), 25600u);
  // Two heading lines and one line for each of the 200 bitmaps, so nothing else may be logged.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 202);
  EXPECT_EQ(s.get("terrain.dat").substr(199 * 128), packed(tilepicture(199)));
}

TEST(TilebakeRun, MissingLibraryLeavesTheTileFile) {
  scratch s;
  s.put("terrain.dat", "old");
  run r = s("tilebake", {});
  EXPECT_EQ(r.err, "Failed to open TERRAIN.TLB file\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.get("terrain.dat"), "old");
}

TEST(TilebakeRun, TileFileThatCannotBeMadeOrWritten) {
  scratch s;
  s.put("terrain.tlb", tiles(3).bytes());
  fs::create_directory(s / "terrain.dat");
  run r = s("tilebake", {});
  // The output is opened after the headings but before the first bitmap, so no bitmap line
  // appears.
  EXPECT_EQ(r.err, heads(432, 3) + "Failed to open TERRAIN.DAT output file\n");
  EXPECT_EQ(r.status, 1);

  fs::remove(s / "terrain.dat");
  s.put("terrain.dat", "old tiles");
  // Three tiles need 384 bytes, so the limit of 200 is passed during the second. The old tiles
  // must still be there afterwards, and no extra file may remain.
  r = s("tilebake", {}, {.filelimit = 200});
  EXPECT_TRUE(r.err.starts_with(heads(432, 3)));
  EXPECT_TRUE(r.err.ends_with("Failed to write TERRAIN.DAT output file: File too large\n")) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.files(),
            (std::map<std::string, std::string>{{"terrain.tlb", tiles(3).bytes()}, {"terrain.dat", "old tiles"}}));
}

}  // namespace
