// SPDX-License-Identifier: MIT
// tlb2png and png2tlb: a library as one sheet and back, byte for byte; the
// sheet repainted in real paint programs, one pixel at a time, comes back
// as that pixel's new index and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"
#include "libfixture.h"
#include "pngfixture.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

std::string sample() { return readfile(std::string(GRIDKIT_DATA_DIR) + "/terrain.tlb"); }

// Record bytes with the colour of pixel (x, y) of a bitmap set, written out
// here from the format: a big-endian word a row for each of the four
// planes, column x at bit width - 1 - x.
void setpixel(std::string& lib, std::size_t record, unsigned width, unsigned height, unsigned x, unsigned y,
              unsigned colour) {
  for (unsigned k = 0; k < 4; ++k) {
    const std::size_t at = record + 8 + 2 * height * k + 2 * y;
    unsigned word = static_cast<unsigned char>(lib[at]) << 8 | static_cast<unsigned char>(lib[at + 1]);
    const unsigned bit = 1u << (width - 1 - x);
    word = colour >> k & 1 ? word | bit : word & ~bit;
    lib[at] = static_cast<char>(word >> 8), lib[at + 1] = static_cast<char>(word);
  }
}

// A 5 x 7 ramp whose plane words carry bits left of its first column.
std::string beyondrecord() {
  std::string r = planerecord(ramp(5, 7));
  for (std::size_t at = 8; at < r.size(); at += 2) r[at] = static_cast<char>(r[at] | 0xF8);
  return r;
}

// A grid sheet of tiles(n) as tlb2png lays it out (16 a row, nothing
// between them), written here from the pictures: 4-bit rows top first,
// two pixels a byte, the left one high.
std::string gridrows(std::size_t n) {
  const std::size_t columns = n < 16 ? n : 16, rows = (n + 15) / 16;
  const std::size_t rowbytes = 8 * columns;
  std::string out(rowbytes * 16 * rows, '\0');
  for (std::size_t t = 0; t < n; ++t) {
    const picture p = tilepicture(t);
    for (std::size_t y = 0; y < 16; ++y)
      for (std::size_t x = 0; x < 16; ++x) {
        const unsigned v = static_cast<unsigned>(std::stoul(std::string(1, p.rows[y][x]), nullptr, 16));
        char& b = out[rowbytes * (16 * (t / 16) + y) + 8 * (t % 16) + x / 2];
        b = static_cast<char>(x % 2 == 0 ? (b & 0x0F) | v << 4 : (b & 0xF0) | v);
      }
  }
  return out;
}

// A palette's RGB bytes, as a PLTE chunk holds them.
std::string plteof(const char* colours) {
  std::string out;
  for (std::size_t i = 0; i < 16; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      out += static_cast<char>(std::stoul(std::string(colours).substr(7 * i + 2 * k, 2), nullptr, 16));
  return out;
}

struct roundtrip {
  std::string title;
  std::string lib;
  std::string name = "ab";
};
void PrintTo(const roundtrip& c, std::ostream* os) { *os << c.title; }

std::vector<roundtrip> roundtrips() {
  library mixed;
  mixed.records = {planerecord(ramp(1, 1)),   planerecord(ramp(5, 7), "a tail"),
                   planerecord(letterF()),    planerecord(ramp(200, 3)),
                   rawrecord(0, 0, ""),       rawrecord(300, 300, "too short for its planes"),
                   planerecord(ramp(16, 16)), beyondrecord(),
                   planerecord(ramp(13, 4))};  // eight columns and five
  mixed.gap = "bytes between the table and the records";
  library many;
  for (int i = 0; i < 4000; ++i) {
    picture p = ramp(16, 1);
    p.rows[0][static_cast<std::size_t>(i % 16)] = 'F';
    many.records.push_back(planerecord(p));
  }
  // The most records a library's 16-bit end offsets count: one byte each
  // (a size held in one byte, no pixels), all alike or two kinds in turn.
  library most, turns;
  most.records.assign(65535, "\x07");
  for (int i = 0; i < 65535; ++i) turns.records.push_back(i % 2 == 0 ? "" : "\x07");
  library empty;
  return {
      {"the sample library", sample()},
      {"the sample library as the terrain, in the terrain palette", sample(), "terrain"},
      {"mixed sizes, skipped records, a gap, tails and bits beyond the width", mixed.bytes()},
      {"bytes after the header's length", tiles(3).bytes() + "and after"},
      {"an empty library with bytes after its header", empty.bytes() + "after"},
      {"4000 bitmaps of 16 x 1", many.bytes()},
      {"65535 alike skipped records, the most a sheet holds", most.bytes()},
      {"65535 skipped records of two kinds in turn", turns.bytes()},
  };
}

class SheetRoundTrip : public testing::TestWithParam<roundtrip> {};

TEST_P(SheetRoundTrip, GivesTheLibraryBackByteForByte) {
  const roundtrip& c = GetParam();
  scratch s;
  s.put(c.name + ".tlb", c.lib);
  run peek = s("peeklib", {c.name});
  run sheet = s("tlb2png", {c.name});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  EXPECT_EQ(sheet.err, peek.err) << "it logs as peeklib does";
  fs::remove(s / (c.name + ".tlb"));
  run back = s("png2tlb", {c.name});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(s.get(c.name + ".tlb") == c.lib) << "the library differs";
  EXPECT_EQ(back.err, peek.err) << "it logs what it wrote, and with no older library nothing more";
}

// A sheet saved in truecolour, with no older library beside it: the atlas
// says which entry each pixel of a colour the palette holds twice had.
TEST_P(SheetRoundTrip, GivesTheLibraryBackFromTruecolourWithoutTheOlderLibrary) {
  const roundtrip& c = GetParam();
  const std::string convert = onpath("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (apt-get install imagemagick)";
  scratch s;
  s.put(c.name + ".tlb", c.lib);
  ASSERT_EQ(s("tlb2png", {c.name}).status, 0);
  fs::remove(s / (c.name + ".tlb"));
  const std::string cmd = "cd '" + s.dir().string() + "' && " + convert + " " + c.name + ".png PNG24:" + c.name + ".png";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  run back = s("png2tlb", {c.name});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(s.get(c.name + ".tlb") == c.lib) << "the library differs";
}

INSTANTIATE_TEST_SUITE_P(Libraries, SheetRoundTrip, testing::ValuesIn(roundtrips()), paramname<roundtrip>);

TEST(Tlb2png, TheSheetHoldsPeeklibsPicturesInAGridOf16InTheLibraryPalette) {
  scratch s;
  s.put("ab.tlb", sample());
  ASSERT_EQ(s("tlb2png", {"ab"}).status, 0);
  ASSERT_EQ(s("peeklib", {"ab"}).status, 0);
  const rgbpicture sheet = readpng(s / "ab.png");
  ASSERT_EQ(sheet.width, 256u);
  ASSERT_EQ(sheet.height, 256u);
  for (unsigned t : {0u, 1u, 17u, 130u, 255u}) {
    char name[16];
    std::snprintf(name, sizeof name, "ab%02X.bmp", t);
    const rgbpicture bmp = rgbofbmp(s.get(name));  // peeklib's picture through its own palette
    for (unsigned y = 0; y < 16; ++y)
      ASSERT_EQ(sheet.rgb.substr(3 * (256 * (16 * (t / 16) + y) + 16 * (t % 16)), 48), bmp.rgb.substr(48 * y, 48))
          << "tile " << t << " row " << y;
  }
  const std::string atlas = s.get("ab.json");
  const std::string first =
      "{\"frames\":[{\"filename\":\"ab00.bmp\",\"index\":0,\"frame\":{\"x\":0,\"y\":0,\"w\":16,\"h\":16},"
      "\"rotated\":false,\"trimmed\":false,\"spriteSourceSize\":{\"x\":0,\"y\":0,\"w\":16,\"h\":16},"
      "\"sourceSize\":{\"w\":16,\"h\":16}},";
  EXPECT_EQ(atlas.substr(0, first.size()), first);
  EXPECT_NE(atlas.find("{\"filename\":\"abFF.bmp\",\"index\":255,\"frame\":{\"x\":240,\"y\":240,\"w\":16,\"h\":16}"),
            std::string::npos);
  for (const char* key : {"\"meta\":{\"app\":\"gridkit tlb2png\",\"version\":2,\"image\":\"ab.png\",\"format\":\"I4\","
                          "\"size\":{\"w\":256,\"h\":256},\"scale\":1,\"palette\":\"library\","
                          "\"gap\":{\"index\":0,\"color\":\"#000000\"}"})
    EXPECT_NE(atlas.find(key), std::string::npos) << key;
  EXPECT_EQ(std::count(atlas.begin(), atlas.end(), '\n'), 1) << "one line";
}

TEST(Tlb2png, TheTerrainSheetIsFld2tmxsTerrainPicture) {
  // The terrain library (the one tilebake bakes) in the terrain palette:
  // the very file fld2tmx writes from the tile file baked from it.
  scratch s;
  s.put("terrain.tlb", sample());
  ASSERT_EQ(s("tlb2png", {"terrain"}).status, 0);
  const std::string sheet = s.get("terrain.png");
  EXPECT_NE(s.get("terrain.json").find("\"palette\":\"terrain\",\"gap\":{\"index\":0,\"color\":\"#000000\"}"),
            std::string::npos);
  fs::remove(s / "terrain.png");
  ASSERT_EQ(s("tilebake", {}).status, 0);
  ASSERT_EQ(s("fld2tmx", {"--tileset"}).status, 0);
  EXPECT_TRUE(s.get("terrain.png") == sheet) << "the pictures differ";
  // --palette chooses: the library palette's sheet is another picture.
  fs::remove(s / "terrain.png");
  ASSERT_EQ(s("tlb2png", {"--palette", "library", "terrain"}).status, 0);
  EXPECT_NE(s.get("terrain.json").find("\"palette\":\"library\""), std::string::npos);
  EXPECT_FALSE(s.get("terrain.png") == sheet);
}

// The README's folder, both orders: the sheet, the tileset's picture and
// Tiled's drawing agree with gridpic, and no tool says a word about them.
TEST(Sheets, TheRepaintAndTheTiledWorkflowsShareOneTerrainPicture) {
  const bool tiled = !onpath("tmxrasterizer").empty();
  for (const bool sheetfirst : {true, false}) {
    SCOPED_TRACE(sheetfirst ? "tlb2png terrain, then fld2tmx island" : "fld2tmx island, then tlb2png terrain");
    scratch s;
    s.put("terrain.tlb", sample());
    ASSERT_EQ(s("tilebake", {}).status, 0);
    ASSERT_EQ(s("gridrand", {"island", "00"}).status, 0);
    const auto step = [&](const std::string& tool, const std::vector<std::string>& args, bool logs) {
      run r = s(tool, args);
      EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
      if (!logs) {
        EXPECT_EQ(r.err, "") << tool;
      } else {
        EXPECT_EQ(r.err.find(".png"), std::string::npos) << tool << ": " << r.err;
      }
    };
    if (sheetfirst) step("tlb2png", {"terrain"}, true);
    step("fld2tmx", {"island"}, false);
    if (!sheetfirst) step("tlb2png", {"terrain"}, true);
    step("png2tlb", {"terrain"}, true);
    step("fld2tmx", {"island"}, false);
    // A repaint saved in truecolour: fld2tmx says where it differs, and its
    // advice, followed, makes the line go away.
    if (const std::string convert = onpath("convert"); !convert.empty()) {
      const std::string cmd = "cd '" + s.dir().string() + "' && " + convert +
                              " terrain.png -fill '#ffffff' -draw 'point 53,6' PNG24:terrain.png";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      EXPECT_EQ(s("fld2tmx", {"island"}).err,
                "terrain.png differs from terrain.dat from tile 3 on; it is kept (png2tlb terrain, then tilebake, packs "
                "it back)\n");
      step("png2tlb", {"terrain"}, true);
      ASSERT_EQ(s("tilebake", {}).status, 0);
      step("fld2tmx", {"island"}, false);
    }
    ASSERT_EQ(s("gridpic", {"island"}).status, 0);
    if (!tiled) continue;
    const std::string cmd =
        "cd '" + s.dir().string() + "' && QT_QPA_PLATFORM=offscreen tmxrasterizer island.tmx drawn.png > tiled.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << s.get("tiled.log");
    EXPECT_TRUE(readpng(s / "drawn.png").rgb == rgbofbmp(s.get("island.bmp")).rgb) << "Tiled draws other colours";
    // Tiled's extension opens the field with that picture as its tileset's.
    const std::string sheet = s.get("terrain.png");
    fs::create_directories(s / "home/.config/tiled/extensions");
    fs::copy_file(GRIDKIT_EXTENSION, s / "home/.config/tiled/extensions/gridkit-field.js");
    const std::string open = "cd '" + s.dir().string() + "' && HOME=\"$PWD/home\" PATH='" GRIDKIT_BIN_DIR ":" +
                             std::getenv("PATH") +
                             "' QT_QPA_PLATFORM=offscreen tiled --export-map tmx island.fld opened.tmx > tiled.log 2>&1 && "
                             "QT_QPA_PLATFORM=offscreen tmxrasterizer opened.tmx opened.png >> tiled.log 2>&1";
    ASSERT_EQ(std::system(open.c_str()), 0) << s.get("tiled.log");
    EXPECT_TRUE(s.get("terrain.png") == sheet) << "the picture was made anew";
    EXPECT_TRUE(readpng(s / "opened.png").rgb == rgbofbmp(s.get("island.bmp")).rgb) << "Tiled draws other colours";
  }
  if (!tiled) GTEST_SKIP() << "Tiled is not installed (apt-get install tiled)";
}

// The palettes a painter converts with: GIMP's palette format, the kit's
// colours in order.
TEST(Sheets, ThePaletteFilesHoldBothPalettesInOrder) {
  for (const auto& [name, colours] : {std::pair{"library", library_colours}, std::pair{"terrain", terrain_colours}}) {
    SCOPED_TRACE(name);
    const std::string gpl = readfile(std::string(GRIDKIT_PALETTES_DIR) + "/" + name + ".gpl");
    EXPECT_TRUE(gpl.starts_with("GIMP Palette\nName: gridkit " + std::string(name) + "\n")) << gpl.substr(0, 40);
    std::string got;
    std::size_t at = 0;
    for (std::size_t next; (next = gpl.find('\n', at)) != std::string::npos; at = next + 1) {
      unsigned r, g, b;
      if (gpl[at] == '#' || std::sscanf(gpl.c_str() + at, "%u %u %u", &r, &g, &b) != 3) continue;
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x ", r, g, b);
      got += hex;
    }
    EXPECT_EQ(got, std::string(colours) + " ");
  }
}

struct sheetcase {
  std::string title;
  std::map<std::string, std::string> before;  // beside ab.tlb, tiles(3)
  std::vector<std::string> args;
  std::string lastline;  // the run's last line of stderr
  int status;
  bool written;  // ab.png and ab.json are tlb2png's new ones; else the folder is as it was
};

TEST(Tlb2png, KeepsARepaintAndRefusesWhatPng2tlbCouldNotReadBack) {
  const std::string lib = tiles(3).bytes();
  const std::string same = pngof(48, 16, 3, 4, gridrows(3), plteof(library_colours));
  std::string painted = gridrows(3);
  painted[8 * 24 + 20 / 2] ^= 0x70;  // bitmap 1's pixel (4, 8) repainted
  const std::string repainted = pngof(48, 16, 3, 4, painted, plteof(library_colours));
  library most;
  most.records.assign(65536, "");
  library biggap = tiles(1);
  for (std::size_t i = 0; i < (13u << 20); ++i) biggap.gap += static_cast<char>(i * 7 + 1);
  const sheetcase cases[] = {
      {"no name", {}, {}, "Usage: tlb2png [--palette terrain|library] <library name>", 1, false},
      {"a palette the kit has not", {}, {"--palette", "grey", "ab"}, "tlb2png: --palette grey: no palette of the kit's; terrain or library", 1, false},
      {"a sheet with the library's pixels is replaced", {{"ab.png", same}}, {"ab"}, "BM 2: len 136, size: 16/16X16", 0, true},
      {"a repainted sheet is kept",
       {{"ab.png", repainted}},
       {"ab"},
       "ab.png differs from ab.tlb from bitmap 1 on; it is kept (png2tlb ab packs it back, or remove it to have it made "
       "anew)",
       1,
       false},
      {"a sheet of another picture is kept",
       {{"ab.png", "not a picture"}},
       {"ab"},
       "ab.png differs from ab.tlb, or is no sheet; it is kept (png2tlb ab packs it back, or remove it to have it made "
       "anew)",
       1,
       false},
      {"more records than an atlas holds",
       {{"ab.tlb", most.bytes()}},
       {"ab"},
       "ab.tlb: 65536 records, more than the 65535 a sheet's atlas holds",
       1,
       false},
      {"an atlas larger than png2tlb reads",
       {{"ab.tlb", biggap.bytes()}},
       {"ab"},
       "ab.tlb: its atlas would pass 16 MiB, more than png2tlb reads",
       1,
       false},
  };
  for (const sheetcase& c : cases) {
    SCOPED_TRACE(c.title);
    scratch s;
    s.put("ab.tlb", lib);
    for (const auto& [n, b] : c.before) s.put(n, b);
    const auto before = s.files();
    run r = s("tlb2png", c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_FALSE(r.err.empty());
    const std::size_t last = r.err.rfind('\n', r.err.size() - 2);
    EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1), c.lastline + "\n");
    if (!c.written) {
      EXPECT_EQ(s.files(), before) << "something was written";
      continue;
    }
    EXPECT_FALSE(s.get("ab.png") == same) << "the sheet is not tlb2png's";
    s.put("expected.png", same);
    EXPECT_TRUE(readpng(s / "ab.png").rgb == readpng(s / "expected.png").rgb) << "the sheet is not the library's";
    EXPECT_TRUE(s.has("ab.json"));
  }
}

TEST(Tlb2png, WritesNeitherFileWhenTheAtlasCannotBeWritten) {
  scratch s;
  s.put("ab.tlb", tiles(3).bytes());
  // The library's pixels, but not tlb2png's bytes (it stores, this deflates).
  s.put("ab.png", pngof(48, 16, 3, 4, gridrows(3), plteof(library_colours)));
  fs::create_directory(s / "ab.json");
  const auto before = s.files();
  run r = s("tlb2png", {"ab"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to create ab.json: Is a directory\n"), std::string::npos) << r.err;
  EXPECT_EQ(s.files(), before) << "the sheet was replaced, or its unfinished file left";
}

// The sample terrain as a user has it: baked, and a field's map written.
struct terrainfolder {
  scratch s;
  std::string field;
  terrainfolder() {
    s.put("terrain.tlb", sample());
    EXPECT_EQ(s("tilebake", {}).status, 0);
    EXPECT_EQ(s("gridrand", {"island", "00"}).status, 0);
    EXPECT_EQ(s("fld2tmx", {"island"}).status, 0);
    field = s.get("island.fld");
  }
};

TEST(Png2tlb, FldtmxsTerrainPictureGivesTheSameTilesAndARepaintedPixelShowsInGridpicAlone) {
  terrainfolder t;
  scratch& s = t.s;
  const std::string dat = s.get("terrain.dat");
  ASSERT_EQ(s("gridpic", {"island"}).status, 0);
  const std::string before = s.get("island.bmp");
  // No atlas: the picture is a grid of 16 x 16 tiles, in the terrain palette.
  ASSERT_EQ(s("png2tlb", {"terrain"}).status, 0);
  ASSERT_EQ(s("tilebake", {}).status, 0);
  EXPECT_TRUE(s.get("terrain.dat") == dat);
  // Tile 40's pixel (6, 9) repainted in ImageMagick with the terrain
  // palette's colour 12.
  const std::string convert = onpath("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (apt-get install imagemagick)";
  const std::string colour = "#" + std::string(terrain_colours).substr(7 * 12, 6);
  const unsigned tile = 40, px = 6, py = 9;
  const std::string cmd = "cd '" + s.dir().string() + "' && " + convert + " terrain.png -fill '" + colour +
                          "' -draw 'point " + std::to_string(16 * (tile % 16) + px) + "," +
                          std::to_string(16 * (tile / 16) + py) + "' terrain.png";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  run r = s("png2tlb", {"terrain"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(s("tilebake", {}).status, 0);
  ASSERT_EQ(s("gridpic", {"island"}).status, 0);
  const std::string after = s.get("island.bmp");
  // Every cell of tile 40 changed at that pixel, and nothing else: the
  // picture is 1024 x 1024, 512 bytes a row, bottom row first.
  ASSERT_EQ(after.size(), before.size());
  std::size_t changed = 0, cells = 0;
  for (std::size_t at = 0; at < t.field.size(); ++at) cells += static_cast<unsigned char>(t.field[at]) == tile;
  for (std::size_t at = 118; at < after.size(); ++at) {
    if (after[at] == before[at]) continue;
    const std::size_t row = 1023 - (at - 118) / 512, col = 2 * ((at - 118) % 512);
    EXPECT_EQ(static_cast<unsigned char>(t.field[64 * (row / 16) + col / 16]), tile) << "row " << row;
    EXPECT_EQ(row % 16, py);
    EXPECT_EQ(col % 16, px & ~1u);
    ++changed;
  }
  EXPECT_EQ(changed, cells);
  EXPECT_GT(cells, 0u);
}

// Paint programs: each repaints pixel (3, 5) of bitmap 37 of the sample
// library's sheet, as a user would, and png2tlb gives back the library with
// that one pixel's colour changed.
constexpr unsigned bitmap = 37, px = 3, py = 5, newcolour = 14;

std::string expectedlibrary() {
  std::string lib = sample();
  setpixel(lib, 12 + 4 * 256 + 136 * bitmap, 16, 16, px, py, newcolour);
  return lib;
}

struct paintcase {
  std::string title;
  std::vector<std::string> needs;  // programs on the PATH
  std::string command;             // run in the folder; @X@, @Y@, @C@, @R@, @G@, @B@, @RGB@, @PY@ filled in
};
void PrintTo(const paintcase& c, std::ostream* os) { *os << c.title; }

std::string python() {
  for (const std::string& p : {onpath("python3"), std::string("/usr/bin/python3")})
    if (!p.empty() && std::system((p + " -c 'import PIL' 2> /dev/null").c_str()) == 0) return p;
  return "";
}

// GIMP's batch run loads its palettes only without -d (no data).
std::string withpalettes(std::string gimp) { return gimp.replace(gimp.find(" -d "), 4, " "); }

std::vector<paintcase> paintcases() {
  const std::string gimpload =
      "HOME=\"$PWD\" gimp -i -n -d -f -b '(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"ab.png\" "
      "\"ab.png\"))) ";
  const std::string gimpsave =
      " (file-png-save-defaults RUN-NONINTERACTIVE img d \"ab.png\" \"ab.png\") (gimp-image-delete img))' -b "
      "'(gimp-quit 0)' > gimp.log 2>&1";
  return {
      {"GIMP indexed",
       {"gimp"},
       gimpload + "(d (car (gimp-image-get-active-drawable img)))) (gimp-drawable-set-pixel d @X@ @Y@ 1 (vector @C@))" +
           gimpsave},
      {"GIMP after converting to RGB",
       {"gimp"},
       gimpload +
           "(d (car (gimp-image-get-active-drawable img)))) (gimp-image-convert-rgb img) "
           "(gimp-drawable-set-pixel d @X@ @Y@ 3 (vector @R@ @G@ @B@))" +
           gimpsave},
      // GIMP finds the installed palette among its own, and maps to it by
      // colour: the atlas then tells the entries of one colour apart.
      {"GIMP to RGB and back to indexed with library.gpl",
       {"gimp"},
       "mkdir -p .config/GIMP/2.10/palettes && cp '" + std::string(GRIDKIT_PALETTES_DIR) +
           "/library.gpl' .config/GIMP/2.10/palettes/ && " + withpalettes(gimpload) +
           "(d (car (gimp-image-get-active-drawable img)))) (gimp-image-convert-rgb img) "
           "(gimp-drawable-set-pixel d @X@ @Y@ 3 (vector @R@ @G@ @B@)) "
           "(gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-CUSTOM 0 FALSE FALSE \"gridkit library\")" +
           gimpsave},
      {"ImageMagick", {"convert"}, "convert ab.png -fill '#@RGB@' -draw 'point @X@,@Y@' ab.png"},
      {"ImageMagick as truecolour", {"convert"}, "convert ab.png -fill '#@RGB@' -draw 'point @X@,@Y@' PNG24:ab.png"},
      {"ImageMagick interlaced, 8 bits",
       {"convert"},
       "convert ab.png -fill '#@RGB@' -draw 'point @X@,@Y@' -interlace PNG PNG8:ab.png"},
      {"ImageMagick as RGBA of 16 bits",
       {"convert"},
       "convert ab.png -fill '#@RGB@' -draw 'point @X@,@Y@' -alpha on -depth 16 PNG64:ab.png"},
      {"Pillow",
       {"python"},
       "@PY@ -c \"from PIL import Image; im = Image.open('ab.png'); im.putpixel((@X@, @Y@), @C@); im.save('ab.png')\""},
      {"Pillow as RGB",
       {"python"},
       "@PY@ -c \"from PIL import Image; im = Image.open('ab.png').convert('RGB'); im.putpixel((@X@, @Y@), (@R@, @G@, "
       "@B@)); im.save('ab.png')\""},
      // Krita opens every picture as RGBA and exports it so; its Python
      // scripting runs headless under a virtual display.
      {"Krita",
       {"kritarunner", "xvfb-run"},
       "printf '%s\\n' 'from krita import Krita, InfoObject' 'def __main__(args):' "
       "'    app = Krita.instance(); app.setBatchmode(True); doc = app.openDocument(args[0]); doc.setBatchmode(True)' "
       "'    doc.rootNode().childNodes()[0].setPixelData(bytes([@B@, @G@, @R@, 255]), @X@, @Y@, 1, 1)' "
       "'    doc.refreshProjection(); doc.exportImage(args[0], InfoObject()); doc.close()' > gkpaint.py && "
       "HOME=\"$PWD\" PYTHONPATH=\"$PWD\" xvfb-run -a -n $(($$ % 500 + 100)) kritarunner -s gkpaint -f __main__ \"$PWD/ab.png\" > krita.log "
       "2>&1 && file ab.png | grep -q RGBA"},
  };
}

std::string filled(std::string cmd, const std::map<std::string, std::string>& with) {
  for (const auto& [key, value] : with)
    for (std::size_t at = cmd.find(key); at != std::string::npos; at = cmd.find(key, at + value.size()))
      cmd.replace(at, key.size(), value);
  return cmd;
}

class PaintProgram : public testing::TestWithParam<paintcase> {};

TEST_P(PaintProgram, OneRepaintedPixelIsTheOneIndexThatChanges) {
  const paintcase& c = GetParam();
  std::string py3;
  for (const std::string& n : c.needs) {
    if (n == "python") {
      py3 = python();
      if (py3.empty()) GTEST_SKIP() << "Pillow is not installed (apt-get install python3-pil)";
    } else if (onpath(n).empty()) {
      GTEST_SKIP() << n << " is not installed (deps/debian-packages lists it)";
    }
  }
  scratch s;
  s.put("ab.tlb", sample());
  ASSERT_EQ(s("tlb2png", {"ab"}).status, 0);
  const std::string hex = std::string(library_colours).substr(7 * newcolour, 6);
  const unsigned x = 16 * (bitmap % 16) + px, y = 16 * (bitmap / 16) + py;
  const std::string cmd = filled(c.command, {{"@RGB@", hex},
                                             {"@X@", std::to_string(x)},
                                             {"@Y@", std::to_string(y)},
                                             {"@C@", std::to_string(newcolour)},
                                             {"@R@", std::to_string(std::stoul(hex.substr(0, 2), nullptr, 16))},
                                             {"@G@", std::to_string(std::stoul(hex.substr(2, 2), nullptr, 16))},
                                             {"@B@", std::to_string(std::stoul(hex.substr(4, 2), nullptr, 16))},
                                             {"@PY@", py3}});
  fs::remove(s / "ab.tlb");  // the atlas alone says which entry each pixel had
  ASSERT_EQ(std::system(("cd '" + s.dir().string() + "' && " + cmd).c_str()), 0) << cmd;
  run r = s("png2tlb", {"ab"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(s.get("ab.tlb") == expectedlibrary()) << "more than the one pixel changed";
  EXPECT_EQ(r.err.find("ab.png"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, PaintProgram, testing::ValuesIn(paintcases()), paramname<paintcase>);

struct refusal {
  std::string title;
  std::map<std::string, std::string> files;  // laid down over tlb2png's
  std::string err;                           // "" where only one line is checked
  bool noatlas = false;
};

TEST(Png2tlb, RefusesWhatNoLibraryCanHoldAndWritesNothing) {
  scratch base;
  base.put("ab.tlb", tiles(3).bytes());
  ASSERT_EQ(base("tlb2png", {"ab"}).status, 0);
  const std::string atlas = base.get("ab.json"), png = base.get("ab.png");
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string a = atlas;
    a.replace(a.find(from), from.size(), to);
    return a;
  };
  const refusal cases[] = {
      {"not a PNG", {{"ab.png", "not a picture"}}, "ab.png: not a PNG picture\n"},
      {"a PNG cut short", {{"ab.png", png.substr(0, png.size() / 2)}}, "ab.png: cut short\n"},
      {"no atlas and no grid",
       {},
       "ab.png: no atlas ab.json beside it, and it is 48 x 16, no grid of 16 x 16 tiles 16 a row\n",
       true},
      {"an atlas that is not JSON", {{"ab.json", "{"}}, "ab.json: not an atlas of tlb2png's: not JSON\n"},
      {"another program's atlas",
       {{"ab.json", edited("gridkit tlb2png", "someone else")}},
       "ab.json: not an atlas of tlb2png's: \"meta.app\" is not \"gridkit tlb2png\"\n"},
      {"a frame without its width",
       {{"ab.json", edited(",\"w\":16,", ",")}},
       "ab.json: not an atlas of tlb2png's: \"frames[0].frame.w\" is missing\n"},
      {"a sheet of another size",
       {{"ab.json", edited("\"size\":{\"w\":48", "\"size\":{\"w\":64")}},
       "ab.png is 48 x 16; ab.json says 64 x 16\n"},
      {"a frame outside the sheet",
       {{"ab.json", edited("\"x\":32,", "\"x\":40,")}},
       "ab.json: bitmap 2's frame (40, 0, 16 x 16) lies outside the 48 x 16 sheet\n"},
      {"overlapping frames",
       {{"ab.json", edited("\"x\":32,", "\"x\":24,")}},
       "ab.json: the frames of bitmaps 1 and 2 overlap\n"},
      // The header's length is the table's end and the records' bytes: 12 +
      // 3 * 4 + 3 * 136 = 432; a frame a row shorter makes it 424.
      {"a frame a row shorter than the atlas's length says",
       {{"ab.json", edited("\"x\":32,\"y\":0,\"w\":16,\"h\":16}", "\"x\":32,\"y\":0,\"w\":16,\"h\":15}")}},
       "ab.json: \"meta.library.length\" is 432, but the records it lists end at 424\n"},
      {"a length raised by one",
       {{"ab.json", edited("\"length\":432", "\"length\":433")}},
       "ab.json: \"meta.library.length\" is 433, but the records it lists end at 432\n"},
      {"the least length",
       {{"ab.json", edited("\"length\":432", "\"length\":-2147483648")}},
       "ab.json: \"meta.library.length\" is -2147483648, but the records it lists end at 432\n"},
      {"more records than an atlas holds",
       {{"ab.json", edited("\"count\":3", "\"count\":65536")}},
       "ab.json: not an atlas of tlb2png's: \"meta.library.count\" is out of range\n"},
      {"entries that are no runs",
       {{"ab.json", edited("\"entries\":\"", "\"entries\":\"x")}},
       "ab.json: not an atlas of tlb2png's: \"meta.library.records[0].entries\" is not runs of entries\n"},
      {"a frame that is no object in a frames object",
       {{"ab.json", "{\"frames\":{\"ab00.bmp\":5}}"}},
       "ab.json: not an atlas of tlb2png's: \"frames[0]\" is not an object\n"},
      {"an atlas that is a list", {{"ab.json", "[[[["}}, "ab.json: not an atlas of tlb2png's: \"the atlas\" is not an object\n"},
      // Records pass what 16-bit end offsets count from the 482nd tile of
      // 136 bytes on (482 * 136 = 65552), as packlib refuses them.
      {"a terrain sheet stacked to 31 rows of tiles",
       {{"ab.png", pngof(256, 496, 3, 4, std::string(128 * 496, '\0'), plteof(library_colours))}},
       "ab.png: too many pictures: the records pass 65535 bytes at bitmap 481\n",
       true},
      {"an all-zero sheet of 256 x 262144",
       {{"ab.png", pngof(256, 262144, 3, 4, std::string(128u * 262144, '\0'), plteof(library_colours))}},
       "ab.png: too many pictures: the records pass 65535 bytes at bitmap 481\n",
       true},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.title);
    scratch s;
    s.put("ab.png", png);
    s.put("ab.json", atlas);
    for (const auto& [n, b] : c.files) s.put(n, b);
    if (c.noatlas) fs::remove(s / "ab.json");
    const auto before = s.files();
    run r = s("png2tlb", {"ab"});
    EXPECT_EQ(r.status, 1) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(s.files(), before) << "something was written";
  }
}

TEST(Png2tlb, ColoursThePaletteLacksAreCountedAndTransparencyRefusedByPixel) {
  const std::string convert = onpath("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (apt-get install imagemagick)";
  const std::pair<std::string, std::string> cases[] = {
      {"-fill '#123456' -draw 'point 20,3' PNG24:ab.png",
       "ab.png: 1 pixel in 1 bitmap of colours the library palette lacks; the first, (20, 3) on the sheet, is bitmap "
       "1's pixel (4, 3), #123456\n"},
      // x 10 to 20 on rows 2 and 3: 12 pixels of bitmap 0, 10 of bitmap 1.
      {"-fill '#123456' -draw 'rectangle 10,2 20,3' PNG24:ab.png",
       "ab.png: 22 pixels in 2 bitmaps of colours the library palette lacks; the first, (10, 2) on the sheet, is "
       "bitmap 0's pixel (10, 2), #123456\n"},
      {"-alpha on -fill 'rgba(0,0,0,0.5)' -draw 'color 2,7 point' PNG32:ab.png", ""},
  };
  for (const auto& [edit, err] : cases) {
    SCOPED_TRACE(edit);
    scratch s;
    s.put("ab.tlb", tiles(3).bytes());
    ASSERT_EQ(s("tlb2png", {"ab"}).status, 0);
    ASSERT_EQ(std::system(("cd '" + s.dir().string() + "' && " + convert + " ab.png " + edit).c_str()), 0);
    const auto before = s.files();
    run r = s("png2tlb", {"ab"});
    EXPECT_EQ(r.status, 1);
    if (!err.empty())
      EXPECT_EQ(r.err, err);
    else
      EXPECT_NE(r.err.find("; a library has no transparency"), std::string::npos) << r.err;
    EXPECT_EQ(s.files(), before);
  }
}

// What a painter must know, said as the library is written (status 0):
// each case repaints with ImageMagick and names png2tlb's one line beside
// its log.
TEST(Png2tlb, SaysWhatAPainterMustKnow) {
  const std::string convert = onpath("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (apt-get install imagemagick)";
  library mixed;  // two sizes: rows a sheet wide, a pixel between the frames
  mixed.records = {planerecord(ramp(5, 7)), planerecord(ramp(3, 2))};
  std::string thirteen;
  for (unsigned t = 0; t < 13; ++t)  // pixel (2, 9) of 13 tiles, from tile 7 on every 19th
    thirteen += " -draw 'point " + std::to_string(16 * ((7 + 19 * t) % 16) + 2) + "," +
                std::to_string(16 * ((7 + 19 * t) / 16) + 9) + "'";
  struct saying {
    std::string title;
    std::string lib;
    bool older;  // the older library stays beside the sheet
    std::string edit;
    std::string line;  // said once, beside the log
  };
  const saying cases[] = {
      {"nothing painted", tiles(3).bytes(), true, "", "ab.tlb: 0 of 3 bitmaps changed"},
      {"thirteen tiles painted", sample(), true, "-fill '#ff00ff'" + thirteen, "ab.tlb: 13 of 256 bitmaps changed"},
      {"paint between frames", mixed.bytes(), false, "-fill '#ffffff' -draw 'point 5,0' -draw 'point 5,3'",
       "ab.png: 2 pixels painted outside every frame; a library cannot keep them"},
      // The letter's pixel (0, 0), green 1, and (0, 3), red 3, made white:
      // the atlas's entries are another colour's, so each takes white's
      // lowest entry.
      {"colours held twice painted anew", [] {
         library l;
         l.records = {planerecord(letterF())};
         return l.bytes();
       }(), false, "-fill '#ffffff' -draw 'point 0,0' -draw 'point 0,3'",
       "ab.png: 2 pixels of colours the library palette holds at more than one entry took the lowest"},
  };
  for (const saying& c : cases) {
    SCOPED_TRACE(c.title);
    scratch s;
    s.put("ab.tlb", c.lib);
    ASSERT_EQ(s("tlb2png", {"ab"}).status, 0);
    if (!c.older) fs::remove(s / "ab.tlb");
    if (!c.edit.empty()) {
      const std::string cmd = "cd '" + s.dir().string() + "' && " + convert + " ab.png " + c.edit + " ab.png";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    run r = s("png2tlb", {"ab"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.line + "\n"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3 + static_cast<long>(getle32(c.lib, 8)))
        << "the header's two lines, a line a bitmap, and this one";
  }
}

// 16-bit samples are rounded to the nearest 8-bit value: 41220 is 160.4
// times 257, the library palette's (0, 160, 0) of entry 4, where its high
// byte alone (161) is no colour of it.
TEST(Png2tlb, RoundsSixteenBitSamples) {
  scratch s;
  s.put("ab.tlb", tiles(3).bytes());
  ASSERT_EQ(s("tlb2png", {"ab"}).status, 0);
  fs::remove(s / "ab.tlb");
  const std::string rows = gridrows(3);
  std::string wide;
  bool nudged = false;
  for (std::size_t at = 0; at < 2 * rows.size(); ++at) {
    const unsigned v = at % 2 == 0 ? static_cast<unsigned char>(rows[at / 2]) >> 4 : rows[at / 2] & 0x0F;
    for (std::size_t k = 0; k < 3; ++k) {
      unsigned sample = 257 * static_cast<unsigned>(std::stoul(std::string(library_colours).substr(7 * v + 2 * k, 2), nullptr, 16));
      if (v == 4 && k == 1 && !nudged) sample = 41220, nudged = true;
      wide += {static_cast<char>(sample >> 8), static_cast<char>(sample)};
    }
  }
  ASSERT_TRUE(nudged);
  s.put("ab.png", pngof(48, 16, 2, 16, wide));
  run r = s("png2tlb", {"ab"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(s.get("ab.tlb") == tiles(3).bytes());
}

// Hostile sheets and atlases cost no more than their size and their
// pixels: a zlib stream that carries far more than the pixels is not read
// past them, and an atlas's memory is a small multiple of its size.
TEST(HostileSheets, ASheetCarryingAGibibyteOfZerosIsReadInBoundedTime) {
  scratch s;
  s.put("ab.tlb", tiles(3).bytes());
  ASSERT_EQ(s("tlb2png", {"ab"}).status, 0);
  fs::remove(s / "ab.tlb");
  const std::string bomb = pngof(48, 16, 3, 4, gridrows(3), plteof(library_colours), std::uint64_t{1} << 30);
  ASSERT_LT(bomb.size(), 2u << 20);
  s.put("ab.png", bomb);
  run r = s("png2tlb", {"ab"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(s.get("ab.tlb") == tiles(3).bytes());
  // Inflating the gibibyte took 2.4 s; the pixels alone take milliseconds.
  EXPECT_LT(r.cpu_seconds, 1.0);
}

TEST(HostileSheets, AnAtlasOf16MiBCostsASmallMultipleOfItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  // No address limit holds under the sanitizers, so only the refusals are
  // checked there, on shapes as deep but a sixteenth of the size.
  constexpr std::size_t size = 1u << 20;
#else
  constexpr std::size_t size = 16u << 20;
#endif
  const auto repeated = [](const std::string& head, const std::string& unit, const std::string& tail) {
    std::string t = head;
    while (t.size() + unit.size() + tail.size() <= size) t += unit;
    return t + tail;
  };
  const std::pair<std::string, std::string> cases[] = {
      {repeated("", "[", ""), "\"the atlas\" is not an object"},
      {repeated("[", "{},", "{}]"), "\"the atlas\" is not an object"},
      {repeated("{\"frames\":[", "{},", "{}]}"), "\"frames[0].index\" is missing"},
      {repeated("{\"meta\":{\"passed over\":[", "{},", "{}]}}"), "\"frames\" is missing"},
      {repeated("{\"meta\":{\"passed over\":", "[", ""), "not JSON"},
      {repeated("{\"frames\":[],\"meta\":{\"passed over\":\"", "a", "\"}}"), "\"meta.app\" is missing"},
  };
  scratch base;
  base.put("ab.tlb", tiles(3).bytes());
  ASSERT_EQ(base("tlb2png", {"ab"}).status, 0);
  for (const auto& [atlas, why] : cases) {
    SCOPED_TRACE(why + " (" + atlas.substr(0, 24) + "...)");
    scratch s;
    s.put("ab.png", base.get("ab.png"));
    s.put("ab.json", atlas);
    runopts opts;
#if !defined(__SANITIZE_ADDRESS__)
    opts.addresslimit = 8 * size;  // the reading once took 75 times the atlas
#endif
    run r = s("png2tlb", {"ab"}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ab.json: not an atlas of tlb2png's: " + why + "\n");
    EXPECT_FALSE(s.has("ab.tlb"));
  }
}

}  // namespace
