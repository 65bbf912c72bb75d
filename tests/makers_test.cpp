// SPDX-License-Identifier: MIT
// gridtext and gridrand, and a field of each drawn by the renderers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "harness.h"
#include "renderfixture.h"
#include "textfield.h"

using namespace gktest;

namespace {

// Glyph g draws an asymmetric shape: an F whose bar sits at a height that
// depends on g, so that every glyph and every kept row differs.
std::string makerfont(std::size_t n) {
  std::string f(12 * n, '\0');
  for (std::size_t g = 0; g < n; ++g)
    for (std::size_t r = 0; r < 12; ++r) {
      // The later tests override the earlier ones, so a bar replaces the stem's byte, whose bit 7
      // it also contains. Glyph 9 has its middle bar in row 3 + 1 = 4.
      unsigned row = 0x80;                          // the stem
      if (r == 0) row = 0xFE;                       // the top bar
      if (r == 3 + g % 8) row = 0xF0;               // the middle bar
      if (r == 11) row = static_cast<unsigned>(g);  // a row gridtext drops
      f[12 * g + r] = static_cast<char>(row);
    }
  return f;
}

// A charfile: glyph g is the character '!' + g, as far as it goes.
std::string charmap(std::size_t n = 128) {
  std::string m;
  // The codes run from 33 up, so 'A' (65) is glyph 32 and 'Q' (81) is glyph 48. The space, 32, is
  // never in the map, which the cases use as their unlisted character.
  for (std::size_t g = 0; g < n; ++g) m += static_cast<char>('!' + g);
  return m;
}

// The field gridtext must write, made from the format's rules directly.
std::string textfield(const std::string& text, const std::string& map, const std::string& font) {
  // Glyphs have 12 rows but a place has 8, so rows 2, 5, 7 and 11 are left out.
  const int kept[8] = {0, 1, 3, 4, 6, 8, 9, 10};
  std::string f(4096, static_cast<char>(53));
  // The field holds 7 lines of 7 places; text past the 49th character has no place and is ignored.
  for (std::size_t p = 0; p < text.size() && p < 49; ++p) {
    int g = -1;
    // The search ends at the first match, so of two equal entries the lower glyph counts, and
    // entries past the 128th are not looked at.
    for (std::size_t i = 0; i < 128 && i < map.size() && g < 0; ++i)
      if (map[i] == text[p]) g = static_cast<int>(i);
    // An unlisted character still uses up its place, which stays background, so the characters
    // after it do not move left.
    if (g < 0) continue;
    for (int j = 0; j < 8; ++j) {
      std::size_t at = static_cast<std::size_t>(12 * g + kept[j]);
      // A font that ends early reads as blank rows from there on, which is how the empty font
      // comes to draw nothing.
      unsigned bits = at < font.size() ? static_cast<unsigned char>(font[at]) : 0;
      for (int k = 0; k < 8; ++k)
        if (bits >> (7 - k) & 1)
          f[static_cast<std::size_t>(64 * (1 + 8 * (static_cast<int>(p) / 7) + j) + 1 + 8 * (static_cast<int>(p) % 7) +
                                     k)] = static_cast<char>(83);
    }
  }
  return f;
}

std::vector<filecase> gridtextcases() {
  const std::string font = makerfont(128), map = charmap();
  auto inputs = [&](std::map<std::string, std::string> m) {
    // emplace leaves a name that is already there alone, so a case can pass its own font or
    // charfile. The same helper builds the files before and after a run, as the tools must not
    // change their inputs.
    m.emplace("kavro.fon", font);
    m.emplace("zmap.txt", map);
    return m;
  };
  auto spelled = [&](const std::string& name, const std::string& text) {
    return filecase{"text " + name, inputs({}), {"ab", text}, "", 0, inputs({{"ab.fld", textfield(text, map, font)}})};
  };
  std::string t500;
  // The codes run from '!' to 'z' and repeat only after 90, so the 49 characters that fit are all
  // different and two swapped places would show.
  for (int i = 0; i < 500; ++i) t500 += static_cast<char>('!' + i % 90);
  std::vector<filecase> cs = {
      spelled("empty", ""),
      spelled("of one character", "A"),
      spelled("of 7", "ABCDEFG"),
      spelled("of 8 wraps to the second line", "ABCDEFGH"),
      spelled("of 15", "ABCDEFGHIJKLMNO"),
      spelled("of 49 fills every place", t500.substr(0, 49)),
      spelled("with a character the charfile lacks", "A B~C"),
  };
  cs.push_back({"text of 50 is its first 49",
                inputs({}),
                {"ab", t500.substr(0, 50)},
                "",
                0,
                inputs({{"ab.fld", textfield(t500.substr(0, 49), map, font)}})});
  cs.push_back({"text of 500 is its first 49",
                inputs({}),
                {"ab", t500},
                "",
                0,
                inputs({{"ab.fld", textfield(t500.substr(0, 49), map, font)}})});
  {
    std::string twice = map;
    twice[5] = 'Q';  // 'Q' is glyph 48 too; glyph 5 wins
    std::string high = map;
    // These two bytes are one letter in UTF-8. Each is looked up by itself, as glyphs 7 and 9, so
    // the letter fills two places.
    high[7] = '\xC3', high[9] = '\xA9';
    // Ten entries end at '*', glyph 9. The text therefore tests the last listed character, '*',
    // and the first one missing, '+', besides 'A' far beyond.
    const std::string ten = map.substr(0, 10);
    for (const auto& [title, m, text] :
         {std::tuple{"character listed twice", twice, std::string("QQ")},
          std::tuple{"bytes above 127 take a place each", high, std::string("\xC3\xA9!")},
          std::tuple{"a 10-byte charfile", ten, std::string("!#*A+")}}) {
      cs.push_back({title,
                    {{"kavro.fon", font}, {"zmap.txt", m}},
                    {"ab", text},
                    "",
                    0,
                    {{"kavro.fon", font}, {"zmap.txt", m}, {"ab.fld", textfield(text, m, font)}}});
    }
  }
  cs.push_back({"empty font draws nothing",
                {{"kavro.fon", ""}, {"zmap.txt", map}},
                {"ab", "ABC"},
                "",
                0,
                {{"kavro.fon", ""}, {"zmap.txt", map}, {"ab.fld", std::string(4096, static_cast<char>(53))}}});
  // The field is begun first, but a run that fails leaves no empty field.
  cs.push_back({"missing charfile leaves no field file",
                {{"kavro.fon", font}},
                {"ab", "A"},
                "Cold not open charfile\n",
                1,
                {{"kavro.fon", font}}});
  cs.push_back({"missing font leaves no field file",
                {{"zmap.txt", map}},
                {"ab", "A"},
                "Cold not open font file\n",
                1,
                {{"zmap.txt", map}}});
  // A failing run may remove only a field it created itself; one that was there before must keep
  // its bytes.
  cs.push_back({"missing charfile keeps an existing field",
                {{"kavro.fon", font}, {"ab.fld", "old"}},
                {"ab", "A"},
                "Cold not open charfile\n",
                1,
                {{"kavro.fon", font}, {"ab.fld", "old"}}});
  // The file has 4104 bytes, so after the 4096 of the field the last 8, "xxxxtail", must survive:
  // the tool writes over the file without truncating it.
  const std::string longer = std::string(4100, 'x') + "tail";
  cs.push_back({"longer field keeps its tail",
                inputs({{"ab.fld", longer}}),
                {"ab", "A"},
                "",
                0,
                inputs({{"ab.fld", textfield("A", map, font) + longer.substr(4096)}})});
  // The empty file maps/keep is there to make the directory exist before the run; the next case
  // shows the failure without one.
  cs.push_back({"name with a directory",
                inputs({{"maps/keep", ""}}),
                {"maps/north", "A"},
                "",
                0,
                inputs({{"maps/keep", ""}, {"maps/north.fld", textfield("A", map, font)}})});
  cs.push_back(
      {"missing directory", inputs({}), {"none/north", "A"}, "Failed to create file none/north.fld\n", 1, inputs({})});
  cs.push_back({"usage with one argument", inputs({}), {"ab"}, "Usage: gridtext <field> <txt>\n", 1, inputs({})});
  cs.push_back({"usage with three", inputs({}), {"ab", "A", "B"}, "Usage: gridtext <field> <txt>\n", 1, inputs({})});
  // One character above the limit that the message names; no field file may appear.
  cs.push_back({"name of 76 characters",
                inputs({}),
                {std::string(76, 'n'), "A"},
                "Name too long (at most 75 characters)\n",
                1,
                inputs({})});
  return cs;
}

// Each filecase becomes a test of its own, so a new situation needs only another entry in
// gridtextcases.
class Gridtext : public testing::TestWithParam<filecase> {};
TEST_P(Gridtext, Run) { checkcase("gridtext", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Gridtext, testing::ValuesIn(gridtextcases()), paramname<filecase>);

TEST(GridtextPlaces, GridAndEdges) {
  // Places count along a line first, 8 cells apart, so place 7 begins the second line and place 48
  // is the bottom right corner, ending at cell 56.
  EXPECT_EQ(gridkit::places[0].col, 1u);
  EXPECT_EQ(gridkit::places[7].col, 1u);
  EXPECT_EQ(gridkit::places[7].row, 9u);
  EXPECT_EQ(gridkit::places[14].row, 17u);
  EXPECT_EQ(gridkit::places[48].col, 49u);
  EXPECT_EQ(gridkit::places[48].row, 49u);

  // A font of solid ink fills every place and nothing else.
  static gridkit::glyphtable font;
  font.bytes.fill(0xFF);
  std::array<std::uint8_t, 128> codes{};
  codes[0] = 'x';
  static gridkit::chargentable chargen;
  gridkit::buildchargen(codes, font, chargen);
  static gridkit::fieldgrid grid;
  // Eleven characters more than there are places: the surplus must be dropped and not drawn past
  // the last line.
  gridkit::drawtext(grid, chargen, std::string(60, 'x'));
  for (std::size_t r = 0; r < 64; ++r)
    for (std::size_t c = 0; c < 64; ++c) {
      // Seven places of 8 cells cover 1 to 56. The static grid starts as zeros, so finding 53
      // outside shows that drawtext lays the background itself.
      bool inside = r >= 1 && r <= 56 && c >= 1 && c <= 56;
      ASSERT_EQ(grid[64 * r + c], inside ? 83 : 53) << r << "," << c;
    }
}

TEST(GridtextPlaces, DrawcharUsesTheLowEightBitsAndKeptRows) {
  static gridkit::glyphtable font;
  font.bytes.fill(0);
  // One bit a row, a different one in each of rows 0 to 7, so the expected bytes below show which
  // rows were kept and in what order.
  for (std::size_t r = 0; r < 12; ++r) font.bytes[12 * 3 + r] = static_cast<std::uint8_t>(1u << (r % 8));
  std::array<std::uint8_t, 128> codes{};
  codes[3] = 0xE9;
  static gridkit::chargentable chargen;
  gridkit::buildchargen(codes, font, chargen);
  EXPECT_EQ(chargen[3].rows, (std::array<std::uint8_t, 8>{0x01, 0x02, 0x08, 0x10, 0x40, 0x01, 0x02, 0x04}));
  static gridkit::fieldgrid grid;
  grid.fill(53);
  // 0x1E9 is 0xE9 once cut to 8 bits, the code of glyph 3. Kept row 0 is 0x01, so its ink is in
  // the last column, 9 + 7; kept row 2 is 0x08, bit 3, at 9 + 4.
  gridkit::drawchar(grid, chargen, 9, 1, 0x1E9);
  EXPECT_EQ(grid[gridkit::cellindex(1, 9 + 7)], 83);
  EXPECT_EQ(grid[gridkit::cellindex(3, 9 + 4)], 83);
  EXPECT_EQ(std::count(grid.begin(), grid.end(), 83), 8);
}

// gridrand

std::string randfield() {
  // The expected field comes from the same C library generator, since rand's sequence differs
  // between platforms. It needs this seed and one call per cell, in order, with no other rand call
  // between.
  std::srand(57);
  std::string f;
  for (int i = 0; i < 4096; ++i) f += static_cast<char>(std::rand() % 83);
  return f;
}

std::vector<filecase> gridrandcases() {
  const std::string f = randfield();
  // 0x7F is 127, a value the generator's 0 to 82 cannot give, so the 904 bytes left behind the
  // field are easy to tell from written ones.
  const std::string longer(5000, '\x7F');
  return {
      {"seeded field", {}, {"ab", "3F"}, "", 0, {{"ab.fld", f}}},
      {"the pattern is not read", {}, {"ab", "not hex"}, "", 0, {{"ab.fld", f}}},
      {"longer field keeps its tail", {{"ab.fld", longer}}, {"ab", "00"}, "", 0, {{"ab.fld", f + longer.substr(4096)}}},
      {"name with a directory",
       {{"maps/keep", ""}},
       {"maps/north", "00"},
       "",
       0,
       {{"maps/keep", ""}, {"maps/north.fld", f}}},
      {"missing directory", {}, {"none/north", "00"}, "Failed to create field file none/north.fld\n", 1, {}},
      {"usage with one argument", {}, {"ab"}, "Usage: gridrand <field> <pat>\n", 1, {}},
      {"usage with three", {}, {"ab", "1", "2"}, "Usage: gridrand <field> <pat>\n", 1, {}},
      {"name of 76 characters", {}, {std::string(76, 'n'), "00"}, "Name too long (at most 75 characters)\n", 1, {}},
  };
}

class Gridrand : public testing::TestWithParam<filecase> {};
TEST_P(Gridrand, Run) { checkcase("gridrand", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Gridrand, testing::ValuesIn(gridrandcases()), paramname<filecase>);

TEST(Makers, SameFieldWhateverTheNameAndOnlyTilesBelow83) {
  scratch s;
  ASSERT_EQ(s("gridrand", {"one", "00"}).status, 0);
  // Another name and another pattern, yet the bytes must match the first run's, so neither may
  // feed the seed.
  ASSERT_EQ(s("gridrand", {"two", "FF"}).status, 0);
  const std::string a = s.get("one.fld");
  EXPECT_EQ(a, s.get("two.fld"));
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) { return static_cast<unsigned char>(c) < 83; }));
}

TEST(Makers, PermissionBits) {
  scratch s;
  s.put("kavro.fon", makerfont(128));
  s.put("zmap.txt", charmap());
  s.put("old.fld", "old");
  fs::permissions(s / "old.fld", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // This mask leaves at most read and execute for the owner, so a file requested as 0666 becomes
  // 0400. Child processes inherit it, so the inputs are written beforehand.
  const mode_t saved = umask(0277);
  for (const char* tool : {"gridtext", "gridrand"}) {
    // EXPECT and not ASSERT inside this loop: an early return would skip the restoring call and
    // leave the mask set for the tests that follow.
    EXPECT_EQ(s(tool, {std::string("new-") + tool, "A"}).status, 0);
    EXPECT_EQ(s(tool, {"old", "A"}).status, 0);
  }
  umask(saved);
  for (const char* tool : {"gridtext", "gridrand"})
    EXPECT_EQ(fs::status(s / (std::string("new-") + tool + ".fld")).permissions(), fs::perms::owner_read) << tool;
  EXPECT_EQ(fs::status(s / "old.fld").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(Makers, UsageNamesTheToolWhenStartedWithoutAName) {
  scratch s;
  // An empty program name makes the tool fall back on its own; any other is printed as given, path
  // included.
  EXPECT_EQ(runtool("gridtext", {}, s.dir(), {.argv0 = ""}).err, "Usage: gridtext <field> <txt>\n");
  EXPECT_EQ(runtool("gridrand", {}, s.dir(), {.argv0 = ""}).err, "Usage: gridrand <field> <pat>\n");
  EXPECT_EQ(runtool("gridrand", {}, s.dir(), {.argv0 = "./bin/mine"}).err, "Usage: ./bin/mine <field> <pat>\n");
}

TEST(Makers, WriteFailuresAreReported) {
  scratch s;
  s.put("kavro.fon", makerfont(128));
  s.put("zmap.txt", charmap());
  // On Linux /dev/full opens normally but fails every write with "No space left on device", so the
  // link gets the tools past opening and into their write error.
  fs::create_symlink("/dev/full", s / "ab.fld");
  run t = s("gridtext", {"ab", "A"});
  EXPECT_EQ(t.err, "Failed to write file ab.fld: No space left on device\n");
  // Status 255 marks a failed write, unlike the 1 of usage errors and files that cannot be opened.
  EXPECT_EQ(t.status, 255);
  run r = s("gridrand", {"ab", "00"});
  EXPECT_EQ(r.err, "Failed to write field file ab.fld: No space left on device\n");
  EXPECT_EQ(r.status, 255);
}

TEST(Makers, FieldsOfBothMakersRender) {
  scratch s;
  // 96 tiles cover every value the makers write: 0 to 82 from gridrand, 53 and 83 from gridtext.
  const std::string tiles = tilefile(96), font = makerfont(129), map = charmap();
  s.put("terrain.dat", tiles);
  s.put("kavro.fon", font);
  s.put("zmap.txt", map);
  s.put("notes.txt", "made by a maker\n");
  ASSERT_EQ(s("gridtext", {"text", "Hi there"}).status, 0);
  ASSERT_EQ(s("gridrand", {"rand", "00"}).status, 0);
  for (const std::string name : {"text", "rand"}) {
    // The expected pictures are computed from the field as the maker really wrote it, so this test
    // checks that the tools fit together, not the field's content.
    const std::string f = s.get(name + ".fld");
    run r = s("gridpic", {name});
    EXPECT_EQ(r.status, 0);
    // All three renderers write to the same .bmp name, so each result has to be compared before
    // the next tool replaces it.
    EXPECT_EQ(s.get(name + ".bmp"), gridpicfile(f, tiles));
    r = s("gridkey", {name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.get(name + ".bmp"), gridkeyfile(f));
    r = s("gridnote", {name, "notes.txt"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.get(name + ".bmp"), gridnotefile(f, tiles, padlines({"made by a maker\n"}), font));
  }
}

}  // namespace
