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

struct roundtrip {
  std::string title;
  std::string lib;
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
  library empty;
  return {
      {"the sample library", sample()},
      {"mixed sizes, skipped records, a gap, tails and bits beyond the width", mixed.bytes()},
      {"bytes after the header's length", tiles(3).bytes() + "and after"},
      {"an empty library with bytes after its header", empty.bytes() + "after"},
      {"4000 bitmaps of 16 x 1", many.bytes()},
  };
}

class SheetRoundTrip : public testing::TestWithParam<roundtrip> {};

TEST_P(SheetRoundTrip, GivesTheLibraryBackByteForByte) {
  const roundtrip& c = GetParam();
  scratch s;
  s.put("ab.tlb", c.lib);
  run peek = s("peeklib", {"ab"});
  run sheet = s("tlb2png", {"ab"});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  EXPECT_EQ(sheet.err, peek.err) << "it logs as peeklib does";
  fs::remove(s / "ab.tlb");
  run back = s("png2tlb", {"ab"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(s.get("ab.tlb") == c.lib) << "the library differs";
}

INSTANTIATE_TEST_SUITE_P(Libraries, SheetRoundTrip, testing::ValuesIn(roundtrips()), paramname<roundtrip>);

TEST(Tlb2png, TheSheetHoldsPeeklibsPicturesInAGridOf16) {
  scratch s;
  s.put("terrain.tlb", sample());
  ASSERT_EQ(s("tlb2png", {"terrain"}).status, 0);
  ASSERT_EQ(s("peeklib", {"terrain"}).status, 0);
  const rgbpicture sheet = readpng(s / "terrain.png");
  ASSERT_EQ(sheet.width, 256u);
  ASSERT_EQ(sheet.height, 256u);
  for (unsigned t : {0u, 1u, 17u, 130u, 255u}) {
    char name[16];
    std::snprintf(name, sizeof name, "terr%02X.bmp", t);
    const std::string bmp = s.get(name);
    // peeklib's picture through its own palette, top row first.
    const std::size_t rowbytes = 8;
    for (unsigned y = 0; y < 16; ++y)
      for (unsigned x = 0; x < 16; ++x) {
        const auto b = static_cast<unsigned char>(bmp[118 + rowbytes * (15 - y) + x / 2]);
        const unsigned v = x % 2 == 0 ? b >> 4 : b & 0x0F;
        const std::size_t at = 3 * (256 * (16 * (t / 16) + y) + 16 * (t % 16) + x);
        ASSERT_EQ(sheet.rgb.substr(at, 3), (std::string{bmp[54 + 4 * v + 2], bmp[54 + 4 * v + 1], bmp[54 + 4 * v]}))
            << "tile " << t << " (" << x << ", " << y << ")";
      }
  }
  const std::string atlas = s.get("terrain.json");
  EXPECT_TRUE(atlas.starts_with(
      "{\"frames\":[{\"filename\":\"terr00.bmp\",\"index\":0,\"frame\":{\"x\":0,\"y\":0,\"w\":16,\"h\":16}},"));
  EXPECT_NE(atlas.find("{\"filename\":\"terrFF.bmp\",\"index\":255,\"frame\":{\"x\":240,\"y\":240,\"w\":16,\"h\":16}}"),
            std::string::npos);
  EXPECT_EQ(std::count(atlas.begin(), atlas.end(), '\n'), 1) << "one line";
}

TEST(Tlb2png, TheTerrainSheetIsATileSheetFld2tmxKeepsWithoutAWord) {
  // Same indexes in the library palette: fld2tmx finds nothing differs.
  scratch s;
  s.put("terrain.tlb", sample());
  ASSERT_EQ(s("tlb2png", {"terrain"}).status, 0);
  ASSERT_EQ(s("tilebake", {}).status, 0);
  ASSERT_EQ(s("gridrand", {"f", "00"}).status, 0);
  const std::string sheet = s.get("terrain.png");
  run r = s("fld2tmx", {"f"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.get("terrain.png"), sheet);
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
  ASSERT_EQ(std::system(("cd '" + s.dir().string() + "' && " + cmd).c_str()), 0) << cmd;
  run r = s("png2tlb", {"ab"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(s.get("ab.tlb") == expectedlibrary()) << "more than the one pixel changed";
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
      {"a PNG cut short", {{"ab.png", png.substr(0, png.size() / 2)}}, ""},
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

TEST(Png2tlb, AColourNeitherPaletteHoldsAndTransparencyAreRefusedByPixel) {
  const std::string convert = onpath("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (apt-get install imagemagick)";
  const std::pair<std::string, std::string> cases[] = {
      {"-fill '#123456' -draw 'point 20,3' PNG24:ab.png",
       "ab.png: bitmap 1, pixel (4, 3) is #123456, which the library palette lacks\n"},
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

}  // namespace
