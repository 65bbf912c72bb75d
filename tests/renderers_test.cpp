// SPDX-License-Identifier: MIT
// gridpic, gridkey and gridnote, and the pieces they are made of.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "harness.h"
#include "panel.h"
#include "picture.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

// Runs the three renderers on small generated inputs and compares the BMPs they write, their
// messages and exit statuses, and the files left behind. fieldcases makes the cases all three
// share, and each tool's own table extends them; the expected pictures come from the fixture's
// functions. Other tests call drawband, readpanel and drawpanel directly, or check chosen bytes of
// a finished picture against positions worked out by hand, so that they do not depend on the
// fixture's idea of the layout.
const std::string old_bmp = "an older picture";

// Cases every renderer shares: the field file's failures, and the names.
std::vector<filecase> fieldcases(const std::string& usage, std::map<std::string, std::string> inputs,
                                 const std::vector<std::string>& extra, auto picture) {
  // emplace skips names already in the map, so a case can supply its own version of a shared
  // input.
  auto with = [&](std::map<std::string, std::string> m) {
    for (auto& kv : inputs) m.emplace(kv);
    return m;
  };
  // The extra arguments follow the case's own, so for gridnote {"ab"} becomes ab notes.txt and the
  // case with one too many passes three.
  auto args = [&](std::vector<std::string> a) {
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const std::string f = mixedfield(97);
  // The numbers in the read errors are the bytes left over and the whole rows of 64 read: 100
  // bytes are 1 row and 36 bytes, 4095 are 63 rows and 63. In the failing cases the files after
  // equal the files before, so an older picture must survive.
  std::vector<filecase> cs = {
      {"usage without arguments", with({}), {}, usage, 1, with({})},
      {"usage with one too many", with({{"ab.fld", f}}), args({"ab", "x"}), usage, 1, with({{"ab.fld", f}})},
      {"missing field keeps the picture", with({{"ab.bmp", old_bmp}}), args({"ab"}), "Failed to open field file\n", 1,
       with({{"ab.bmp", old_bmp}})},
      {"empty field", with({{"ab.fld", ""}, {"ab.bmp", old_bmp}}), args({"ab"}), "Error reading field data (0/0)\n", 1,
       with({{"ab.fld", ""}, {"ab.bmp", old_bmp}})},
      {"100 byte field", with({{"ab.fld", f.substr(0, 100)}}), args({"ab"}), "Error reading field data (36/1)\n", 1,
       with({{"ab.fld", f.substr(0, 100)}})},
      {"4095 byte field", with({{"ab.fld", f.substr(0, 4095)}}), args({"ab"}), "Error reading field data (63/63)\n", 1,
       with({{"ab.fld", f.substr(0, 4095)}})},
      {"4096 byte field", with({{"ab.fld", f}}), args({"ab"}), "", 0, with({{"ab.fld", f}, {"ab.bmp", picture(f)}})},
      {"longer field reads its first 4096 bytes", with({{"ab.fld", f + "tail"}, {"ab.bmp", old_bmp}}), args({"ab"}), "",
       0, with({{"ab.fld", f + "tail"}, {"ab.bmp", picture(f)}})},
      {"empty name", with({{".fld", f}}), args({""}), "", 0, with({{".fld", f}, {".bmp", picture(f)}})},
      {"name with a directory", with({{"maps/north.fld", f}}), args({"maps/north"}), "", 0,
       with({{"maps/north.fld", f}, {"maps/north.bmp", picture(f)}})},
      {"name of 76 characters", with({{std::string(76, 'n') + ".fld", f}}), args({std::string(76, 'n')}),
       "Name too long (at most 75 characters)\n", 1, with({{std::string(76, 'n') + ".fld", f}})},
  };
  return cs;
}

// gridpic

std::vector<filecase> gridpiccases() {
  const std::string tiles = tilefile(100);
  // tiles is captured by value, so the function keeps its own copy when it is handed to
  // fieldcases.
  auto pic = [tiles](const std::string& f) { return gridpicfile(f, tiles); };
  auto cs = fieldcases("Usage: GRIDKEY <field name>\n", {{"terrain.dat", tiles}}, {}, pic);
  const std::string f = mixedfield(256);
  // The field file is missing as well, so the message shows that the tile file is opened before
  // it.
  cs.push_back({"missing tile file comes first",
                {{"ab.bmp", old_bmp}},
                {"ab"},
                "Failed to open tile file\n",
                1,
                {{"ab.bmp", old_bmp}}});
  cs.push_back({"tile numbers beyond a short tile file",
                {{"terrain.dat", tiles}, {"ab.fld", f}},
                {"ab"},
                "",
                0,
                {{"terrain.dat", tiles}, {"ab.fld", f}, {"ab.bmp", pic(f)}}});
  // Tile 2 holds only 3 bytes of its bottom row.
  const std::string cut = tilefile(3).substr(0, 256 + 3);
  // Tile 9 has no bytes in the file and tile 2 only three. Each is placed once in field row 63,
  // which comes first in the picture with nothing below it, and once higher up, where there is an
  // earlier row to keep.
  const std::string g = field(1, {{63, 5, 9}, {10, 3, 9}, {20, 0, 2}, {63, 7, 2}});
  cs.push_back({"tile rows cut short keep the row below",
                {{"terrain.dat", cut}, {"ab.fld", g}},
                {"ab"},
                "",
                0,
                {{"terrain.dat", cut}, {"ab.fld", g}, {"ab.bmp", gridpicfile(g, cut)}}});
  // Every tile of a whole tile file, and of one longer than its 256
  // addressable tiles; the field draws each of them, tile 255 among them.
  const std::string all = mixedfield(256);
  for (const auto& [name, whole] : {std::pair{"every tile of a 256-tile file", tilefile(256)},
                                    std::pair{"every tile of a 300-tile file", tilefile(300)}})
    cs.push_back({name,
                  {{"terrain.dat", whole}, {"ab.fld", all}},
                  {"ab"},
                  "",
                  0,
                  {{"terrain.dat", whole}, {"ab.fld", all}, {"ab.bmp", gridpicfile(all, whole)}}});
  return cs;
}

class Gridpic : public testing::TestWithParam<filecase> {};
TEST_P(Gridpic, Run) { checkcase("gridpic", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Gridpic, testing::ValuesIn(gridpiccases()), paramname<filecase>);

TEST(GridpicRun, TileOneTopLeftIsTheLastSixteenRows) {
  // Read straight off gridpic's picture: the file's last 16 rows are field
  // row 0, its tile rows bottom first.
  scratch s;
  const std::string tiles = tilefile(2);
  s.put("terrain.dat", tiles);
  s.put("ab.fld", field(0, {{0, 0, 1}}));
  ASSERT_EQ(s("gridpic", {"ab"}).status, 0);
  const std::string pic = s.get("ab.bmp");
  // 118 bytes of headers and palette, then 1024 rows of 512 bytes.
  ASSERT_EQ(pic.size(), 524406u);
  for (int k = 0; k < 16; ++k) {
    // BMP rows run from the bottom up, so field row 0 takes file rows 1008 to 1023. A cell is 8
    // bytes wide and 16 rows high.
    const std::size_t row = 118 + 512 * static_cast<std::size_t>(1008 + k);
    EXPECT_EQ(pic.substr(row, 8), tiles.substr(128 + 8 * static_cast<std::size_t>(k), 8)) << "tile row " << k;
    // The next cell holds tile 0, which shows that the neighbour was not drawn with tile 1.
    EXPECT_EQ(pic.substr(row + 8, 8), tiles.substr(8 * static_cast<std::size_t>(k), 8));
  }
  // A missing tile in field row 63 starts from a zero row, elsewhere it
  // repeats the top row of the cell below.
  s.put("terrain.dat", tiles.substr(0, 128));
  // Only tile 0 is left in the file, so tile 5 is missing in both cells.
  s.put("ab.fld", field(0, {{63, 0, 5}, {62, 1, 5}}));
  ASSERT_EQ(s("gridpic", {"ab"}).status, 0);
  const std::string p2 = s.get("ab.bmp");
  EXPECT_EQ(p2.substr(118, 8), std::string(8, '\0'));
  // Row 16 of the file is the first row of field row 62. The cell below it in column 1 holds tile
  // 0, whose top row is its last 8 bytes, from 120 on.
  EXPECT_EQ(p2.substr(118 + 512 * 16 + 8, 8), tiles.substr(120, 8));
}

TEST(GridpicBand, DrawsTheCellsAndLeavesWhatAShortFileLacks) {
  static gridkit::tileset tiles;
  // 157 bytes: all of tile 0, then three rows of tile 1 and 5 bytes of its fourth.
  const std::string t = tilefile(2).substr(0, 128 + 8 * 3 + 5);
  std::copy(t.begin(), t.end(), tiles.bytes.begin());
  tiles.size = t.size();
  gridkit::fieldgrid fg{};
  fg[gridkit::cellindex(7, 0)] = 1;
  fg[gridkit::cellindex(7, 63)] = 200;
  std::array<std::uint8_t, gridkit::tileband_bytes> row;
  // A marker value: whatever is still 0xAB after the call was not written by drawband.
  row.fill(0xAB);
  gridkit::drawband(row, fg, tiles, 7, 3);
  // Row 3 of tile 1 starts at 128 + 24 = 152 and the data stops at 157, so 5 bytes are drawn and 3
  // keep the marker.
  EXPECT_EQ(hexdump(std::string(row.begin(), row.begin() + 8)), hexdump(t.substr(128 + 24, 5) + "\xAB\xAB\xAB"));
  EXPECT_EQ(std::string(row.begin() + 8, row.begin() + 16), t.substr(24, 8));
  // Tile 200 lies wholly past the data, so the last cell is left untouched.
  EXPECT_EQ(hexdump(std::string(row.end() - 8, row.end())), "AB AB AB AB AB AB AB AB");
}

TEST(Renderers, WriteFailuresAreReportedAndLeaveTheOlderPicture) {
  scratch s;
  s.put("terrain.dat", tilefile(4));
  s.put("kavro.fon", fontfile(129));
  s.put("notes.txt", "hello\n");
  s.put("ab.fld", mixedfield(4));
  s.put("ab.bmp", "an older picture");
  // A snapshot of the whole directory, so that a half-written file left under another name is
  // noticed as well as a damaged ab.bmp.
  const auto before = s.files();
  const std::pair<const char*, std::vector<std::string>> runs[] = {
      {"gridpic", {"ab"}}, {"gridkey", {"ab"}}, {"gridnote", {"ab", "notes.txt"}}};
  for (const auto& [tool, args] : runs) {
    // The smallest of the three pictures, gridkey's, is 32886 bytes, so with 20000 each tool fails
    // while writing and not while opening.
    run r = s(tool, args, {.filelimit = 20000});  // the disk fills up halfway
    EXPECT_EQ(r.err, "Failed to write BMP file ab.bmp: File too large\n") << tool;
    EXPECT_EQ(r.status, 255) << tool;
    EXPECT_EQ(s.files(), before) << tool;
  }
  fs::remove(s / "ab.bmp");
  // A directory by that name cannot be opened for writing, which gives the other failure, with its
  // own message and exit status 1 instead of 255.
  fs::create_directory(s / "ab.bmp");
  for (const auto& [tool, args] : runs) {
    run r = s(tool, args);
    EXPECT_EQ(r.err, "Failed to open BMP file\n") << tool;
    EXPECT_EQ(r.status, 1) << tool;
  }
}

// gridkey

std::vector<filecase> gridkeycases() {
  auto cs = fieldcases("Usage: GRIDKEY <field name>\n", {}, {}, gridkeyfile);
  const std::string every = mixedfield(256);
  // terrain.dat is absent here and the run must still succeed.
  cs.push_back({"every tile number, no tile file needed",
                {{"ab.fld", every}},
                {"ab"},
                "",
                0,
                {{"ab.fld", every}, {"ab.bmp", gridkeyfile(every)}}});
  return cs;
}

class Gridkey : public testing::TestWithParam<filecase> {};
TEST_P(Gridkey, Run) { checkcase("gridkey", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Gridkey, testing::ValuesIn(gridkeycases()), paramname<filecase>);

TEST(GridkeyPicture, CornersAndColours) {
  scratch s;
  // Two opposite corners fix the orientation, and two neighbours in row 30 show that tiles 96 and
  // 255 get the same colour.
  s.put("ab.fld", field(0, {{0, 0, 44}, {63, 63, 83}, {30, 1, 96}, {30, 2, 255}}));
  ASSERT_EQ(s("gridkey", {"ab"}).status, 0);
  const std::string pic = s.get("ab.bmp");
  // 118 bytes and 256 rows of 128: a cell is 4 rows of 2 bytes.
  ASSERT_EQ(pic.size(), 32886u);
  // Rows are counted as they lie in the file. Field row r takes file rows 4r to 4r + 3, so row 30
  // starts at 120 and row 63 at 252; unlike in gridpic's picture, field row 0 comes first.
  auto at = [&](int filerow, int byte) { return static_cast<unsigned char>(pic[118 + 128 * filerow + byte]); };
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(at(k, 0), 0x22);
    EXPECT_EQ(at(k, 1), 0x22);
    EXPECT_EQ(at(252 + k, 126), 0x55);
    EXPECT_EQ(at(252 + k, 127), 0x55);
    EXPECT_EQ(at(120 + k, 2), 0x88) << "tile 96";
    EXPECT_EQ(at(120 + k, 4), 0x88) << "tile 255";
  }
  EXPECT_EQ(at(4, 0), 0x00) << "all else white";
}

// gridnote

TEST(PanelFontspec, MatchesTheGlyphLayout) {
  using gridkit::fontspec;
  // Entries 0 to 94 are the characters 0x20 to 0x7E in order, so a printable character c is at c -
  // 0x20: 'A' is at 0x41 - 0x20 = 33.
  EXPECT_EQ(fontspec[0], 0x20);
  EXPECT_EQ(fontspec[33], 'A');
  EXPECT_EQ(fontspec[94], 0x7E);
  EXPECT_EQ(fontspec[95], 0xFB);
  EXPECT_EQ(fontspec[96], 0xB1);
  // From here on characters appear a second time. The drawing tests below rely on 'A' using entry
  // 33 and '-' entry 13, not these later ones.
  EXPECT_EQ(fontspec[97], 0x41);
  EXPECT_EQ(fontspec[117], 0x55);
  for (int k = 118; k < 128; ++k) EXPECT_EQ(fontspec[static_cast<std::size_t>(k)], 0x2D);
  EXPECT_EQ(fontspec[128], 0x00);
}

struct panelcase {
  std::string title;
  std::string text;
  std::vector<std::string> lines;  // the first lines, each padded; the rest spaces
};

// GoogleTest finds this overload by its name and prints the title when a case fails, instead of
// the raw members.
void PrintTo(const panelcase& c, std::ostream* os) { *os << c.title; }

std::vector<panelcase> panelcases() {
  const std::string l40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  std::string l1500;
  // The letters repeat every 26 bytes and 1023 is not a multiple of 26, so the second piece starts
  // with 'J'. A wrong split would show other letters.
  for (int i = 0; i < 1500; ++i) l1500 += static_cast<char>('A' + i % 26);
  // One read takes at most 1023 bytes, so the newline after these is left over and becomes a line
  // of its own.
  const std::string l1023(1023, 'q');
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "line " + std::to_string(i) + "\n";
  std::vector<std::string> first85;
  for (int i = 0; i < 85; ++i) first85.push_back("line " + std::to_string(i) + "\n");
  // The expected lines hold at most 32 characters and keep their newline when it fits. Only a tab
  // at the very start turns into 8 spaces; a second or later one stays as a byte.
  return {
      {"empty", "", {}},
      {"hello keeps its newline", "Hello\nworld", {"Hello\n", "world"}},
      {"three lines", "a\nb\nc\n", {"a\n", "b\n", "c\n"}},
      {"40 characters show 32", l40 + "\n", {l40.substr(0, 32)}},
      {"32 characters and the newline", l40.substr(0, 32) + "\nnext", {l40.substr(0, 32), "next"}},
      {"tab first", "\t" + l40 + "\n", {std::string(8, ' ') + l40.substr(0, 24)}},
      {"two tabs", "\t\tab\n", {std::string(8, ' ') + "\tab\n"}},
      {"tab elsewhere", "a\tb\n", {"a\tb\n"}},
      {"1500 bytes take two lines", l1500 + "\nnext\n", {l1500.substr(0, 32), l1500.substr(1023, 32), "next\n"}},
      {"1023 bytes and a newline take two", l1023 + "\nnext\n", {l1023.substr(0, 32), "\n", "next\n"}},
      {"a NUL ends what shows", std::string("ab\0cd\nef\n", 9), {"ab", "ef\n"}},
      {"tab then NUL", std::string("\tab\0cd\n", 7), {std::string(8, ' ') + "ab"}},
      {"100 lines show 85", hundred, first85},
  };
}

class Readpanel : public testing::TestWithParam<panelcase> {};
TEST_P(Readpanel, Lines) {
  const panelcase& c = GetParam();
  // fmemopen wants a writable buffer, and this copy must stay alive until the stream is closed.
  std::string text = c.text;
  // Some C libraries refuse a buffer of length 0, so empty text is read from /dev/null instead.
  std::FILE* f = text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  gridkit::paneltext p;
  // Filled with a character no case contains, so cells that readpanel fails to write show up as
  // '#', not as correct padding.
  for (auto& l : p) l.fill('#');
  gridkit::readpanel(f, p);
  std::fclose(f);
  const auto want = padlines(c.lines);
  for (std::size_t i = 0; i < 85; ++i) EXPECT_EQ(std::string(p[i].begin(), p[i].end()), want[i]) << "line " << i;
}
INSTANTIATE_TEST_SUITE_P(Cases, Readpanel, testing::ValuesIn(panelcases()), paramname<panelcase>);

TEST(Drawpanel, GlyphRowsBecomeInkOnPaper) {
  static gridkit::glyphtable font;
  font.bytes.fill(0);
  // A glyph is 12 bytes, one for each row, so glyph g's row r is at 12 * g + r.
  auto setrow = [](std::size_t g, std::size_t r, std::uint8_t v) { font.bytes[12 * g + r] = v; };
  setrow(0, 0, 0xA5);    // space
  setrow(33, 1, 0x80);   // A
  setrow(97, 1, 0xFF);   // A again: never drawn
  setrow(13, 1, 0x01);   // -
  setrow(95, 1, 0xF0);   // 0xFB
  setrow(96, 1, 0x0F);   // 0xB1
  setrow(40, 11, 0x3C);  // H, bottom glyph row
  gridkit::paneltext text;
  for (auto& l : text) l.fill(' ');
  const std::string l1 = "A-\xFB\xB1\xE4\r";
  std::copy(l1.begin(), l1.end(), text[1].begin());
  text[84][0] = 'H';
  std::array<std::uint8_t, gridkit::panel_bytes> panel;
  // Picture row t (0 = top) as gridnote draws it.
  auto draw = [&](std::size_t t) { gridkit::drawpanel(panel, gridkit::lineglyphs(text, font, t / 12), t % 12); };
  // A cell is 8 pixels of 4 bits, hence 4 bytes.
  auto cell = [&](std::size_t c) { return hexdump(std::string(panel.begin() + 4 * c, panel.begin() + 4 * c + 4)); };

  draw(0);
  // A set bit is ink, index 0, and a clear bit paper, index 1. 0xA5 is 10100101, so the pixels are
  // 0 1 0 1 1 0 1 0.
  EXPECT_EQ(cell(0), "01 01 10 10");
  EXPECT_EQ(cell(31), "01 01 10 10");
  draw(12);  // line 1, glyph row 0: spaces' row 0 only where spaces are
  EXPECT_EQ(cell(0), "11 11 11 11");
  EXPECT_EQ(cell(6), "01 01 10 10");
  draw(13);
  EXPECT_EQ(cell(0), "01 11 11 11") << "A with glyph 33";
  EXPECT_EQ(cell(1), "11 11 11 10") << "- with glyph 13";
  EXPECT_EQ(cell(2), "00 00 11 11") << "0xFB with glyph 95";
  EXPECT_EQ(cell(3), "11 11 00 00") << "0xB1 with glyph 96";
  EXPECT_EQ(cell(4), "11 11 11 11") << "0xE4 has no glyph";
  EXPECT_EQ(cell(5), "11 11 11 11") << "a carriage return has none";
  draw(1019);
  EXPECT_EQ(cell(0), "11 00 00 11");
  // 85 lines of 12 rows end at row 1019. The last four rows have no text and must be paper across
  // all 32 cells.
  for (std::size_t t = 1020; t < 1024; ++t) {
    // Cleared to ink first, so the paper has to come from this call and not from the one before.
    panel.fill(0);
    draw(t);
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 0x11), 128) << "row " << t;
  }
}

TEST(Drawpanel, OneTextBufferRedrawnWithOtherTextShowsTheNewGlyphs) {
  // gridnote fills one text buffer; a program drawing two panels would fill
  // it again. Line 0, glyph row 1: A is 0x80 there, B 0x40, in one font.
  static gridkit::glyphtable font;
  font.bytes.fill(0);
  font.bytes[12 * 33 + 1] = 0x80;
  font.bytes[12 * 34 + 1] = 0x40;
  static gridkit::paneltext text;
  std::array<std::uint8_t, gridkit::panel_bytes> panel;
  // The last entry returns to 'A' after 'B' and a space, so glyphs remembered from any earlier
  // text of the same buffer would give the wrong bytes.
  const struct {
    char first;
    const char* cell0;
  } draws[] = {{'A', "01 11 11 11"}, {'B', "10 11 11 11"}, {' ', "11 11 11 11"}, {'A', "01 11 11 11"}};
  for (const auto& d : draws) {
    for (auto& l : text) l.fill(' ');
    text[0][0] = static_cast<std::uint8_t>(d.first);
    // The text is at the same address in each pass, so only its contents tell one pass from
    // another.
    gridkit::drawpanel(panel, gridkit::lineglyphs(text, font, 0), 1);
    EXPECT_EQ(hexdump(std::string(panel.begin(), panel.begin() + 4)), d.cell0) << "text " << d.first;
  }
}

std::vector<filecase> gridnotecases() {
  const std::string tiles = tilefile(90);
  const std::string font = fontfile(129);
  const std::string text = "Hello\n\tindented\nA-\xFB\xB1\xE4\r\n";
  // Written out by hand, not produced by readpanel, so the picture test does not take over an
  // error made there.
  const auto lines = padlines({"Hello\n", std::string(8, ' ') + "indented\n", "A-\xFB\xB1\xE4\r\n"});
  auto pic = [=](const std::string& f) { return gridnotefile(f, tiles, lines, font); };
  auto cs = fieldcases("Usage: GRIDKEY <field name> <text file>\n",
                       {{"terrain.dat", tiles}, {"kavro.fon", font}, {"notes.txt", text}}, {"notes.txt"}, pic);
  const std::string f = mixedfield(256);
  // The text file is missing as well, so the message shows that the font is opened before it.
  cs.push_back({"only the tile file: the font is missed first",
                {{"terrain.dat", tiles}, {"ab.fld", f}},
                {"ab", "notes.txt"},
                "Failed to open font file\n",
                1,
                {{"terrain.dat", tiles}, {"ab.fld", f}}});
  // No field file here or in the next case, yet the errors name the tile file and the text file:
  // both are opened before the field.
  cs.push_back({"no tile file",
                {{"kavro.fon", font}, {"notes.txt", text}, {"ab.bmp", old_bmp}},
                {"ab", "notes.txt"},
                "Failed to open tile file\n",
                1,
                {{"kavro.fon", font}, {"notes.txt", text}, {"ab.bmp", old_bmp}}});
  cs.push_back({"no text file",
                {{"terrain.dat", tiles}, {"kavro.fon", font}, {"ab.bmp", old_bmp}},
                {"ab", "notes.txt"},
                "Failed to open text file\n",
                1,
                {{"terrain.dat", tiles}, {"kavro.fon", font}, {"ab.bmp", old_bmp}}});
  cs.push_back({"text file is a directory's missing child",
                {{"terrain.dat", tiles}, {"kavro.fon", font}, {"ab.fld", f}},
                {"ab", "none/notes.txt"},
                "Failed to open text file\n",
                1,
                {{"terrain.dat", tiles}, {"kavro.fon", font}, {"ab.fld", f}}});
  // No glyph has any bytes, so the panel must be blank although the text is there, and the run
  // still succeeds.
  const std::string empty_font_pic = gridnotefile(f, tiles, lines, "");
  cs.push_back(
      {"empty font: paper only",
       {{"terrain.dat", tiles}, {"kavro.fon", ""}, {"notes.txt", text}, {"ab.fld", f}},
       {"ab", "notes.txt"},
       "",
       0,
       {{"terrain.dat", tiles}, {"kavro.fon", ""}, {"notes.txt", text}, {"ab.fld", f}, {"ab.bmp", empty_font_pic}}});
  cs.push_back({"empty text file",
                {{"terrain.dat", tiles}, {"kavro.fon", font}, {"notes.txt", ""}, {"ab.fld", f}},
                {"ab", "notes.txt"},
                "",
                0,
                {{"terrain.dat", tiles},
                 {"kavro.fon", font},
                 {"notes.txt", ""},
                 {"ab.fld", f},
                 {"ab.bmp", gridnotefile(f, tiles, padlines({}), font)}}});
  const std::string whole = tilefile(256);
  cs.push_back({"every tile of a 256-tile file",
                {{"terrain.dat", whole}, {"kavro.fon", font}, {"notes.txt", text}, {"ab.fld", f}},
                {"ab", "notes.txt"},
                "",
                0,
                {{"terrain.dat", whole},
                 {"kavro.fon", font},
                 {"notes.txt", text},
                 {"ab.fld", f},
                 {"ab.bmp", gridnotefile(f, whole, lines, font)}}});
  return cs;
}

class Gridnote : public testing::TestWithParam<filecase> {};
TEST_P(Gridnote, Run) { checkcase("gridnote", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Gridnote, testing::ValuesIn(gridnotecases()), paramname<filecase>);

TEST(GridnotePicture, EveryRowStartsWithTheGridpicRow) {
  scratch s;
  // The cut leaves the last tile 67 bytes, 8 whole rows and 3 bytes of the next, so the two tools
  // must also agree on how they fill what is missing.
  const std::string cut = tilefile(30).substr(0, 30 * 128 - 61);
  s.put("terrain.dat", cut);
  s.put("kavro.fon", fontfile(129));
  s.put("notes.txt", "x\n");
  s.put("ab.fld", mixedfield(40));
  ASSERT_EQ(s("gridpic", {"ab"}).status, 0);
  // Both tools write ab.bmp, so gridpic's picture has to be read before gridnote replaces it.
  const std::string pic = s.get("ab.bmp");
  ASSERT_EQ(s("gridnote", {"ab", "notes.txt"}).status, 0);
  const std::string note = s.get("ab.bmp");
  // 118 bytes and 1024 rows of 640: 512 for the field and 128 for the panel at its right.
  ASSERT_EQ(note.size(), 655478u);
  for (std::size_t i = 0; i < 1024; ++i)
    ASSERT_EQ(note.substr(118 + 640 * i, 512), pic.substr(118 + 512 * i, 512)) << "row " << i;
  // The last row written is the top one: glyph row 0 of the first line.
  EXPECT_EQ(note.substr(118 + 640 * 1023 + 512), panelrow(padlines({"x\n"}), fontfile(129), 0));
}

}  // namespace
