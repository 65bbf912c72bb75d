// SPDX-License-Identifier: MIT
// fon2bdf and bdf2fon: the glyph font as a BDF font and back, byte for byte;
// boxes as font editors save them, placed in the cell; every refusal; and
// FontForge, Pillow and bdftopcf on the BDF.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "harness.h"

using namespace gktest;

namespace {

std::string sample(const std::string& name) { return readfile(std::string(GRIDKIT_DATA_DIR) + "/" + name); }

// n bytes with every value 0x00 to 0xFF in every run of 256 (7 is odd).
std::string everyrow(std::size_t n) {
  std::string f(n, '\0');
  // The i / 256 term shifts each block of 256 by one, so blocks differ: byte 0 is 00, byte 256 is
  // 01. A glyph put back 256 bytes from its place would show.
  for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return f;
}

// A charfile: glyph g is the character '!' + g, as far as it goes.
std::string shifted(std::size_t n) {
  std::string m;
  // Glyph 0 gets '!', which the panel draws with glyph 1, so this map disagrees with the panel's
  // at each place the two share. Past g = 222, value 255, the cast wraps to 0.
  for (std::size_t g = 0; g < n; ++g) m += static_cast<char>('!' + g);
  return m;
}

std::string hexrow(unsigned char b) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

// A file replaced by a new one normally gets another inode, so an equal number before and after a
// run shows that it was left in place. A missing file gives 0, and a file absent both times
// therefore compares equal too.
ino_t inode(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The programs beside the kit, where they are installed.
bool have(const std::string& program) { return !onpath(program).empty(); }
// Tries the python3 found on the PATH, then the system's own, and returns the first that can
// import the BDF module; an empty string tells the caller to skip. A python3 without Pillow ahead
// on the PATH thus does not hide one that has it.
std::string pillow() {
  for (const std::string& p : {onpath("python3"), std::string("/usr/bin/python3")})
    if (!p.empty() && std::system((p + " -c 'import PIL.BdfFontFile' 2> /dev/null").c_str()) == 0) return p;
  return "";
}
// Runs cmd inside the scratch folder and returns the status of std::system, 0 for success. The &&
// keeps cmd from running elsewhere when the folder cannot be entered.
int shell(const scratch& s, const std::string& cmd) {
  return std::system(("cd '" + s.dir().string() + "' && " + cmd).c_str());
}

// One font and charfile to send through both tools. No charfile (nullopt) and an empty one are
// different cases: the second is a file of 0 bytes that has to come back as such.
struct trip {
  std::string title;
  std::string fon;
  std::optional<std::string> charfile;
};
// googletest finds this by argument lookup and prints the title; without it a failure would dump
// the struct's raw bytes.
void PrintTo(const trip& c, std::ostream* os) { *os << c.title; }

std::vector<trip> trips() {
  std::string odd = sample("zmap.txt");
  // A byte above 7F, a zero and a line feed: the last would break a line of the BDF if the
  // charfile were stored there as plain text, so this case depends on its hex form.
  odd[5] = static_cast<char>(0xE9), odd[100] = '\0', odd[101] = '\n';
  odd += std::string(72, 'x');  // a tail gridtext never reads
  return {
      {"the sample font and charfile", sample("kavro.fon"), sample("zmap.txt")},
      {"the sample font without a charfile", sample("kavro.fon"), std::nullopt},
      {"an empty font", "", sample("zmap.txt")},
      {"1536 bytes: gridtext's glyphs only", everyrow(1536), std::nullopt},
      {"1548 bytes, a charfile other than the panel everywhere", everyrow(1548), shifted(128)},
      {"2000 bytes with a tail, a 10-byte charfile", everyrow(2000), shifted(10)},
      {"1000 bytes, a glyph cut in its rows, a charfile of codes and a tail", everyrow(1000), odd},
      {"64 KiB, the most", everyrow(65536), std::string()},
  };
}

class RoundTrip : public testing::TestWithParam<trip> {};

// Goes there and back in two ways. Folder b gets nothing but the BDF, so what comes back there can
// only have been recorded in it; folder a still holds the inputs and shows that an unchanged
// charfile is not replaced.
TEST_P(RoundTrip, GivesBothFilesBackByteForByte) {
  const trip& c = GetParam();
  scratch a;
  a.put("kavro.fon", c.fon);
  if (c.charfile) a.put("zmap.txt", *c.charfile);
  run to = a("fon2bdf", {});
  ASSERT_EQ(to.status, 0) << to.err;
  EXPECT_EQ(to.err, "");
  // From the BDF alone, in a folder of its own.
  scratch b;
  b.put("kavro.bdf", a.get("kavro.bdf"));
  run back = b("bdf2fon", {});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  // The whole folder is compared, so a stray file fails as well, such as a zmap.txt made where the
  // trip had none.
  std::map<std::string, std::string> want = {{"kavro.bdf", a.get("kavro.bdf")}, {"kavro.fon", c.fon}};
  if (c.charfile) want["zmap.txt"] = *c.charfile;
  EXPECT_TRUE(b.files() == want) << "not the same files";
  // Beside the charfile it came from, the charfile is left as it is.
  const ino_t before = inode(a / "zmap.txt");
  ASSERT_EQ(a("bdf2fon", {}).status, 0);
  EXPECT_EQ(inode(a / "zmap.txt"), before);
  EXPECT_EQ(a.get("kavro.fon"), c.fon);
  // Stands after the kit's own checks, so a machine without bdftopcf has still run those before
  // the test is marked skipped.
  if (!have("bdftopcf")) GTEST_SKIP() << "bdftopcf is not installed (apt-get install xfonts-utils)";
  EXPECT_EQ(shell(a, "bdftopcf -o kavro.pcf kavro.bdf 2> bdftopcf.log"), 0);
  EXPECT_EQ(a.get("bdftopcf.log"), "") << "bdftopcf warns";
}

// trips() runs when googletest registers the tests, before the first one starts, so the sample
// files are read at that point.
INSTANTIATE_TEST_SUITE_P(Fonts, RoundTrip, testing::ValuesIn(trips()), paramname<trip>);

// The STARTCHAR and ENCODING of the BDF's glyph k, in file order.
std::pair<std::string, std::string> glyphat(const std::string& bdf, std::size_t k) {
  // Steps from one STARTCHAR to the next, k + 1 times. The leading line feed ties the match to the
  // start of a line. A k one past the last glyph gives an empty pair, which is how the test below
  // checks that there are exactly 129.
  std::size_t at = 0;
  for (std::size_t n = 0; n <= k; ++n) at = bdf.find("\nSTARTCHAR ", at + 1);
  if (at == std::string::npos) return {};
  // 11 is the length of the search string, its line feed and trailing space included. The line
  // after STARTCHAR is taken as the encoding, so a line put between the two would come back in its
  // place.
  const std::size_t name = at + 11, enc = bdf.find('\n', name) + 1, end = bdf.find('\n', enc);
  return {bdf.substr(name, enc - 1 - name), bdf.substr(enc, end - enc)};
}

// Checks who names a glyph: the panel's table first, then the charfile, and glyphN with ENCODING
// -1 where neither gives it a character of its own.
TEST(Fon2bdf, NamesAndEncodesEachGlyphAsTheCharacterItDraws) {
  scratch s;
  s.put("kavro.fon", sample("kavro.fon"));
  std::string map = sample("zmap.txt");
  // Four edits, one for each way a charfile entry can fare: E9 at 100 is free and taken; 'Z' at 3
  // loses to the panel's '#'; the line feed at 120 becomes uni000A; 'A' at 110 is already glyph
  // 33's, which leaves 110 unencoded.
  map[100] = static_cast<char>(0xE9), map[3] = 'Z', map[120] = '\n', map[110] = 'A';
  s.put("zmap.txt", map);
  ASSERT_EQ(s("fon2bdf", {}).status, 0);
  const std::string bdf = s.get("kavro.bdf");
  const struct {
    std::size_t glyph;
    const char* name;
    const char* encoding;
  } rows[] = {
      {0, "space", "ENCODING 32"},      {1, "exclam", "ENCODING 33"},     {13, "hyphen", "ENCODING 45"},
      {33, "A", "ENCODING 65"},         {65, "a", "ENCODING 97"},         {94, "asciitilde", "ENCODING 126"},
      {95, "uni00FB", "ENCODING 251"},  {96, "uni00B1", "ENCODING 177"},  {97, "glyph97", "ENCODING -1"},
      {127, "glyph127", "ENCODING -1"}, {128, "glyph128", "ENCODING -1"},  // the panel's, never drawn
      {3, "numbersign", "ENCODING 35"},                                    // the panel's character over the charfile's
      {100, "uni00E9", "ENCODING 233"},                                    // the charfile's, which the panel lacks
      {120, "uni000A", "ENCODING 10"},  {110, "glyph110", "ENCODING -1"},  // 'A' is glyph 33's
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.glyph);
    EXPECT_EQ(glyphat(bdf, r.glyph), std::pair(std::string(r.name), std::string(r.encoding)));
  }
  // Counting from 0, glyph 129 would be the 130th.
  EXPECT_EQ(glyphat(bdf, 129).first, "") << "129 glyphs";
  // Each line is matched with both its line feeds, so a longer number cannot pass for it. 1548 is
  // 129 glyphs of 12 bytes.
  for (const char* line : {"\nFONTBOUNDINGBOX 8 12 0 -2\n", "\nFONT_ASCENT 10\n", "\nFONT_DESCENT 2\n", "\nCHARS 129\n",
                           "\nGRIDKIT_FONT_BYTES 1548\n", "\nCHARSET_REGISTRY \"ISO8859\"\n"})
    EXPECT_NE(bdf.find(line), std::string::npos) << line;
  // Glyph A's rows, top first, each one byte in hex.
  std::string a = "STARTCHAR A\nENCODING 65\nSWIDTH 667 0\nDWIDTH 8 0\nBBX 8 12 0 -2\nBITMAP\n";
  // Glyph 33 is 'A', 65 - 32, and starts at byte 12 * 33 = 396. SWIDTH is in thousandths of the
  // font size: 8 of 12 pixels is 666.7, written 667.
  for (std::size_t r = 0; r < 12; ++r) a += hexrow(static_cast<unsigned char>(sample("kavro.fon")[12 * 33 + r])) + "\n";
  EXPECT_NE(bdf.find(a + "ENDCHAR\n"), std::string::npos);
}

// A BDF font written here from the format: glyph g named "glyphG",
// unencoded, a full cell of blank rows. Lines can be edited before it is
// put together.
struct bdfdraft {
  // Tests add properties by appending whole lines here; text() counts the line feeds, so each must
  // end in one.
  std::string props = "FONT_ASCENT 10\nFONT_DESCENT 2\n";
  std::string box = "FONTBOUNDINGBOX 8 12 0 -2\n";
  // The blocks in file order. An index equals the glyph's number only until a test erases,
  // replaces or appends a block.
  std::vector<std::string> glyphs;
  std::string chars;  // "" for the count of glyphs
  std::string end = "ENDFONT\n";

  // descent moves just the cells' offset, down to the cell's bottom row. It changes neither props
  // nor box, so a caller asking for another descent has to set one of them to match.
  explicit bdfdraft(std::size_t n = 129, int descent = 2) {
    const std::string cell = "8 12 0 " + std::to_string(-descent);
    for (std::size_t g = 0; g < n; ++g) glyphs.push_back(block("glyph" + std::to_string(g), "-1", cell));
  }
  // Writes its arguments as they come and checks none against another, so a test can ask for a box
  // of three numbers or for fewer rows than the box has. With the defaults the block is a blank
  // full cell.
  static std::string block(const std::string& name, const std::string& encoding, const std::string& bbx = "8 12 0 -2",
                           const std::vector<std::string>& rows = std::vector<std::string>(12, "00")) {
    std::string b =
        "STARTCHAR " + name + "\nENCODING " + encoding + "\nSWIDTH 667 0\nDWIDTH 8 0\nBBX " + bbx + "\nBITMAP\n";
    for (const auto& r : rows) b += r + "\n";
    return b + "ENDCHAR\n";
  }
  // STARTPROPERTIES gets the number of lines in props, and CHARS the number of blocks unless chars
  // overrides it. A test that adds a property or drops a glyph therefore keeps the counts right
  // and meets just the fault it is after.
  std::string text() const {
    std::size_t nprops = 0;
    for (char c : props) nprops += c == '\n';
    std::string t =
        "STARTFONT 2.1\nCOMMENT drawn by the tests\nFONT -test-draft-medium-r-normal--12-120-72-72-c-80-iso8859-1\n"
        "SIZE 12 72 72\n" +
        box + "STARTPROPERTIES " + std::to_string(nprops) + "\n" + props + "ENDPROPERTIES\nCHARS " +
        (chars.empty() ? std::to_string(glyphs.size()) : chars) + "\n";
    for (const auto& g : glyphs) t += g;
    return t + end;
  }
};

// The line number of the first line of text that starts with what.
std::size_t lineof(const std::string& text, const std::string& what, std::size_t nth = 0) {
  // at becomes the offset of the matching line's first character: 0 when the text opens with it,
  // else one past the line feed before it. The match is a prefix, so a caller who means "glyph9"
  // and not "glyph90" ends what with a line feed.
  std::size_t at = text.starts_with(what) ? 0 : text.find("\n" + what) + 1;
  // nth counts from 0, so 9 with "ENDCHAR" is the tenth glyph's. The search resumes at the line's
  // own first character, past the line feed it was found by, and so moves on to the next match.
  for (std::size_t k = 0; k < nth; ++k) at = text.find("\n" + what, at) + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

// One box put in glyph 33's place and the 12 bytes it has to become, top row first. Rows left out
// of cell are zero, so {} expects a blank glyph.
struct boxcase {
  std::string title;
  int descent;
  std::string props, fontbox;  // "" for the draft's
  std::string bbx;
  std::vector<std::string> rows;
  std::array<unsigned, 12> cell;  // what glyph 33 must hold
};
void PrintTo(const boxcase& c, std::ostream* os) { *os << c.title; }

// The box's top row lands in cell row 12 - descent - y offset - height, its bits moved right by
// the x offset. For "5 7 1 2" with a descent of 2 that is 12 - 2 - 2 - 7 = row 1, and 70 becomes
// 38.
std::vector<boxcase> boxcases() {
  // Edge cases to keep: bits past the box's width are dropped, so FF00 in a box 3 wide leaves E0;
  // a box without width or height holds no ink and is accepted wherever it lies, even at 20 30,
  // where a box with pixels would be refused.
  return {
      {"a full cell",
       2,
       "",
       "",
       "8 12 0 -2",
       {"01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B", "FF"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255}},
      {"a letter cropped to its ink",
       2,
       "",
       "",
       "5 7 1 2",
       {"70", "88", "88", "F8", "88", "88", "88"},
       {0, 0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0, 0, 0, 0}},
      {"a space as FontForge crops it", 2, "", "", "1 1 7 -2", {"00"}, {}},
      {"one pixel at the bottom right", 2, "", "", "1 1 7 -2", {"80"}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"a descent of 3",
       3,
       "FONT_DESCENT 3\n",
       "",
       "2 2 0 -3",
       {"C0", "c0"},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xC0}},
      {"the descent of the bounding box alone",
       4,
       "FONT_ASCENT 8\n",
       "FONTBOUNDINGBOX 8 12 0 -4\n",
       "8 1 0 7",
       {"FF"},
       {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"bits past the width, a row of two bytes",
       2,
       "",
       "",
       "3 1 0 0",
       {"FF00"},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0, 0}},
      {"an empty box", 2, "", "", "0 0 0 0", {}, {}},
      {"an empty box placed far off", 2, "", "", "0 3 20 30", {"00", "00", "00"}, {}},
  };
}

class BoxPlacement : public testing::TestWithParam<boxcase> {};

TEST_P(BoxPlacement, PutsTheBoxInTheCellByItsOffsetsAndTheDescent) {
  const boxcase& c = GetParam();
  // The other 128 glyphs have to follow the descent too: with a descent of 3, a cell left at
  // offset -2 would start in row 12 - 3 + 2 - 12 = -1, above the cell, and the font would be
  // refused for that.
  bdfdraft d(129, c.descent);
  if (!c.props.empty()) d.props = c.props;
  if (!c.fontbox.empty()) d.box = c.fontbox;
  d.glyphs[33] = bdfdraft::block("A", "65", c.bbx, c.rows);
  scratch s;
  s.put("kavro.bdf", d.text());
  run r = s("bdf2fon", {});
  ASSERT_EQ(r.status, 0) << r.err;
  // The rest of the font stays blank, so ink put at the wrong glyph or row shows in the dump.
  std::string want(12 * 129, '\0');
  for (std::size_t k = 0; k < 12; ++k) want[12 * 33 + k] = static_cast<char>(c.cell[k]);
  EXPECT_EQ(hexdump(s.get("kavro.fon")), hexdump(want));
  // Glyph 33 is encoded as the character the panel gives it and the others are unencoded, so there
  // is nothing for a charfile to say.
  EXPECT_FALSE(s.has("zmap.txt"));
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxPlacement, testing::ValuesIn(boxcases()), paramname<boxcase>);

TEST(Bdf2fon, PlacesEachGlyphByItsNameOrItsCharacterNeverByItsOrder) {
  // A charfile of zeros with one character, E9 at glyph 100, written out as hex for the row that
  // records it in the BDF.
  std::string map(128, '\0');
  map[100] = static_cast<char>(0xE9);
  std::string hex;
  for (char c : map) hex += hexrow(static_cast<unsigned char>(c));
  // props is null in the one row that needs the recorded charfile: without it ENCODING 233 has no
  // place, as the refusals below show.
  const struct {
    const char* name;
    const char* encoding;
    std::size_t glyph;
    const char* props;
  } rows[] = {
      {"A", "65", 33, ""},
      {"space", "32", 0, ""},
      {"uni00FB", "251", 95, ""},
      {"seven", "-1 7", 7, ""},         // unencoded, its place after the -1
      {"glyph7", "300", 7, ""},         // renumbered past the bytes by a font editor
      {"glyph128", "128", 128, ""},     // renumbered to its own place
      {"glyph97", "-1 5", 97, ""},      // the name before the number
      {"eacute", "233", 100, nullptr},  // the recorded charfile's glyph for 0xE9
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    bdfdraft d;
    if (r.props == nullptr) d.props += "GRIDKIT_CHARFILE \"" + hex + "\"\n";
    // The glyph last in the file, its place's block gone.
    d.glyphs.erase(d.glyphs.begin() + static_cast<std::ptrdiff_t>(r.glyph));
    // With its block gone, the glyphs after it also sit one place early in the file, so a reader
    // going by order would misplace them as well. The top row 81 and the bottom row 42 differ, so
    // a glyph turned upside down fails too.
    d.glyphs.push_back(bdfdraft::block(r.name, r.encoding, "8 12 0 -2",
                                       {"81", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "42"}));
    scratch s;
    s.put("kavro.bdf", d.text());
    run b = s("bdf2fon", {});
    ASSERT_EQ(b.status, 0) << b.err;
    std::string want(1548, '\0');
    want[12 * r.glyph] = static_cast<char>(0x81), want[12 * r.glyph + 11] = 0x42;
    EXPECT_EQ(hexdump(s.get("kavro.fon")), hexdump(want));
  }
}

// The length recorded by fon2bdf can end inside a glyph. It is kept while the rows past it are
// blank, and grows to just past the last row with ink when they are not.
TEST(Bdf2fon, KeepsTheRecordedLengthUnlessInkLiesPastIt) {
  const struct {
    const char* props;
    std::size_t inkglyph, inkrow;  // 0, 0 for none
    std::size_t size;
  } rows[] = {
      {"GRIDKIT_FONT_BYTES 1000\n", 0, 0, 1000},
      {"GRIDKIT_FONT_BYTES 1000\n", 83, 5, 12 * 83 + 6},  // byte 1001 has ink
      {"GRIDKIT_FONT_BYTES 0\n", 0, 0, 0},
      {"", 0, 0, 1548},  // no record: whole glyphs
      {"GRIDKIT_FONT_BYTES 1547\n", 128, 11, 1548},
  };
  // Row 5 of glyph 83 is byte 12 * 83 + 5 = 1001, the second past a length of 1000, so the font
  // grows to 1002 bytes and not to the end of the glyph. In the last row, ink in byte 1547 makes
  // it 1548.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.props);
    bdfdraft d;
    d.props += r.props;
    std::vector<std::string> cell(12, "00");
    if (r.inkglyph != 0) cell[r.inkrow] = "10";
    // Where the row asks for no ink, this puts a blank glyph0 over the draft's blank glyph0 and
    // changes nothing.
    d.glyphs[r.inkglyph] = bdfdraft::block("glyph" + std::to_string(r.inkglyph), "-1", "8 12 0 -2", cell);
    scratch s;
    s.put("kavro.bdf", d.text());
    ASSERT_EQ(s("bdf2fon", {}).status, 0);
    const std::string fon = s.get("kavro.fon");
    EXPECT_EQ(fon.size(), r.size);
    if (r.inkglyph != 0) {
      EXPECT_EQ(fon[12 * r.inkglyph + r.inkrow], 0x10);
    }
  }
}

// A draft edited, and the one line bdf2fon must refuse it with.
struct refusal {
  std::string title;
  std::string text;
  std::string err;
};
void PrintTo(const refusal& c, std::ostream* os) { *os << c.title; }

// Builds the one line expected on standard error. An empty glyph leaves out the "glyph NAME: "
// part, for faults that belong to the font as a whole, such as a wrong count.
std::string refused(std::size_t line, const std::string& glyph, const std::string& why) {
  return "kavro.bdf:" + std::to_string(line) + ": " + (glyph.empty() ? "" : "glyph " + glyph + ": ") + why +
         "; nothing is written\n";
}

// Each case breaks one thing in a draft that is otherwise accepted, so the message can come from
// that fault alone.
std::vector<refusal> refusals() {
  std::vector<refusal> all;
  // at is the start of the line the message must name; its number is looked up in the finished
  // text, so the cases survive a change to the draft's header. nth picks a later line where
  // several start alike.
  const auto add = [&](const std::string& title, const bdfdraft& d, const std::string& at, const std::string& glyph,
                       const std::string& why, std::size_t nth = 0) {
    const std::string t = d.text();
    all.push_back({title, t, refused(lineof(t, at, nth), glyph, why)});
  };
  // Applies the edit to a fresh draft of 129 glyphs, so no case sees another's changes.
  const auto edited = [](const std::function<void(bdfdraft&)>& edit) {
    bdfdraft d;
    edit(d);
    return d;
  };
  // The draft's descent is 2, which leaves 12 - 2 = 10 rows above the baseline.
  const std::string cell = "columns 0 to 7, rows 2 below the baseline to 10 above it";
  add("a malformed encoding", edited([](bdfdraft& d) { d.glyphs[33] = bdfdraft::block("glyph33", "sixty-five"); }),
      "ENCODING sixty", "glyph33", "ENCODING sixty-five: malformed");
  add("a box of three numbers", edited([](bdfdraft& d) { d.glyphs[7] = bdfdraft::block("glyph7", "-1", "8 12 0"); }),
      "BBX 8 12 0\n", "glyph7", "BBX 8 12 0: malformed");
  add("a box too wide", edited([](bdfdraft& d) { d.glyphs[40] = bdfdraft::block("glyph40", "-1", "9 12 0 -2"); }),
      "BBX 9", "glyph40", "BBX 9 12 0 -2 does not fit the 8 x 12 cell (" + cell + ")");
  // Each edge is crossed by the least possible: here 4 + 5 = 9 columns of 8. The next box reaches
  // -1 + 12 = 11 rows above the baseline, where 10 fit, and the one after starts at -3, a row
  // below the cell.
  add("a box too far right", edited([](bdfdraft& d) { d.glyphs[40] = bdfdraft::block("glyph40", "-1", "5 7 4 2"); }),
      "BBX 5 7 4 2", "glyph40", "BBX 5 7 4 2 does not fit the 8 x 12 cell (" + cell + ")");
  add("a box above the cell", edited([](bdfdraft& d) { d.glyphs[40] = bdfdraft::block("glyph40", "-1", "8 12 0 -1"); }),
      "BBX 8 12 0 -1", "glyph40", "BBX 8 12 0 -1 does not fit the 8 x 12 cell (" + cell + ")");
  add("a box below the cell",
      edited([](bdfdraft& d) { d.glyphs[40] = bdfdraft::block("glyph40", "-1", "1 1 0 -3", {"80"}); }), "BBX 1 1 0 -3",
      "glyph40", "BBX 1 1 0 -3 does not fit the 8 x 12 cell (" + cell + ")");
  // A gap is certain only when the font ends, hence ENDFONT's line. The R is the character glyph
  // 50 draws, 50 + 32 = 82.
  add("a missing glyph", edited([](bdfdraft& d) { d.glyphs.erase(d.glyphs.begin() + 50); }), "ENDFONT", "",
      "glyph 50 (R) is missing");
  // 1549 bytes reach one byte into a 130th glyph, so glyph 129 is needed although the draft holds
  // the usual 129. In the next case a glyph130 calls for it in the same way.
  add("a missing glyph the length covers", edited([](bdfdraft& d) { d.props += "GRIDKIT_FONT_BYTES 1549\n"; }),
      "ENDFONT", "", "glyph 129 (glyph129) is missing");
  add("a hole below the last glyph", edited([](bdfdraft& d) { d.glyphs.push_back(bdfdraft::block("glyph130", "-1")); }),
      "ENDFONT", "", "glyph 129 (glyph129) is missing");
  // The message also names the line of the first holder. It is looked up in a draft with the first
  // edit alone, which is enough: the second edit lies further down and cannot move it.
  add("a duplicate encoding", edited([](bdfdraft& d) {
        d.glyphs[33] = bdfdraft::block("A", "65");
        d.glyphs[34] = bdfdraft::block("B", "65");
      }),
      "STARTCHAR B", "B",
      "ENCODING 65 again: glyph A at line " +
          std::to_string(
              lineof(edited([](bdfdraft& d) { d.glyphs[33] = bdfdraft::block("A", "65"); }).text(), "STARTCHAR A")) +
          " is encoded so");
  // nth is 1 because two lines start alike: the first is the rightful glyph33, and the second, in
  // glyph 34's place, is the one refused.
  add("two glyphs for one place", edited([](bdfdraft& d) { d.glyphs[34] = bdfdraft::block("glyph33", "-1"); }),
      "STARTCHAR glyph33", "glyph33",
      "glyph 33 again: glyph glyph33 at line " + std::to_string(lineof(bdfdraft().text(), "STARTCHAR glyph33")) +
          " goes there",
      1);
  // The same glyph and encoding are accepted above when the BDF records a charfile with E9 at 100;
  // here there is none.
  add("a character no table draws", edited([](bdfdraft& d) { d.glyphs[100] = bdfdraft::block("eacute", "233"); }),
      "STARTCHAR eacute", "eacute",
      "ENCODING 233: neither the panel nor the charfile draws that character (name the glyph glyphN to give it glyph "
      "N)");
  add("an encoding past a byte", edited([](bdfdraft& d) { d.glyphs[100] = bdfdraft::block("uni2713", "10003"); }),
      "STARTCHAR uni2713", "uni2713", "ENCODING 10003: not a character of the font, 0 to 255");
  add("an unencoded glyph of another name", edited([](bdfdraft& d) { d.glyphs[100] = bdfdraft::block("spare", "-1"); }),
      "STARTCHAR spare", "spare", "no character (ENCODING -1) and no name glyphN to place it by");
  add("a glyph to draw a character of the panel's",
      edited([](bdfdraft& d) { d.glyphs[100] = bdfdraft::block("glyph100", "65"); }), "STARTCHAR glyph100", "glyph100",
      "ENCODING 65: the panel draws that character with glyph 33, always");
  add("a glyph past the charfile's to draw a character",
      edited([](bdfdraft& d) { d.glyphs[128] = bdfdraft::block("glyph128", "233"); }), "STARTCHAR glyph128", "glyph128",
      "ENCODING 233: only glyphs 0 to 127 draw a character the panel has none for (the charfile's)");
  // 65536 / 12 is 5461.3, so glyph 5461 is the last to have a byte inside the limit, and counting
  // from 0 makes that 5462 glyphs.
  add("a glyph past 64 KiB", edited([](bdfdraft& d) { d.glyphs[100] = bdfdraft::block("glyph5462", "-1"); }),
      "STARTCHAR glyph5462", "glyph5462", "past the last glyph a font of 64 KiB holds, 5461");
  add("a count that is not the glyphs'", edited([](bdfdraft& d) { d.chars = "130"; }), "ENDFONT", "",
      "CHARS says 130 glyphs, the font holds 129");
  // A count too high shows at ENDFONT, but one too low shows as soon as the 129th glyph opens, so
  // the two cases expect different lines.
  add("more glyphs than the count", edited([](bdfdraft& d) { d.chars = "128"; }), "STARTCHAR glyph128", "glyph128",
      "more glyphs than CHARS 128 says");
  add("more glyphs than 64 KiB holds", edited([](bdfdraft& d) { d.chars = "5463"; }), "CHARS", "",
      "CHARS 5463: more than 5462 glyphs");
  add("a font longer than 64 KiB", edited([](bdfdraft& d) { d.props += "GRIDKIT_FONT_BYTES 65537\n"; }),
      "GRIDKIT_FONT_BYTES", "", "GRIDKIT_FONT_BYTES 65537: more than 65536 bytes");
  add("a charfile not in hex", edited([](bdfdraft& d) { d.props += "GRIDKIT_CHARFILE \"2G\"\n"; }), "GRIDKIT_CHARFILE",
      "", "GRIDKIT_CHARFILE \"2G\": not hex digits in quotes");
  // Replaces the properties instead of adding to them, so that the draft's own FONT_DESCENT 2 does
  // not stand beside the bad one.
  add("a descent past the cell", edited([](bdfdraft& d) { d.props = "FONT_DESCENT 13\n"; }), "FONT_DESCENT", "",
      "FONT_DESCENT 13: not 0 to 12 rows");
  add("a row not in hex", edited([](bdfdraft& d) {
        d.glyphs[9] = bdfdraft::block("glyph9", "-1", "8 2 0 0", {"00", "0G"});
      }),
      "0G", "glyph9", "0G: not a bitmap row of 1 byte in hex");
  // The line feed in "F\n" keeps the lookup from stopping at the header's FONT line.
  add("a row too short for its box", edited([](bdfdraft& d) {
        d.glyphs[9] = bdfdraft::block("glyph9", "-1", "8 2 0 0", {"00", "F"});
      }),
      "F\n", "glyph9", "F: not a bitmap row of 1 byte in hex");
  // The box asks for 3 rows and gets 2, so ENDCHAR is read where the third should be. 9 picks the
  // tenth ENDCHAR, glyph 9's.
  add("too few rows", edited([](bdfdraft& d) {
        d.glyphs[9] = bdfdraft::block("glyph9", "-1", "8 3 0 0", {"00", "00"});
      }),
      "ENDCHAR", "glyph9", "ENDCHAR: not a bitmap row of 1 byte in hex", 9);
  // Built by hand because the line at fault is a plain "00", which lineof would find in the first
  // glyph. It is the second row, 7 lines below STARTCHAR: five lines to BITMAP, then the two rows.
  const std::string extra = edited([](bdfdraft& d) {
                              d.glyphs[9] = bdfdraft::block("glyph9", "-1", "8 1 0 0", {"00", "00"});
                            }).text();
  all.push_back(
      {"too many rows", extra,
       refused(lineof(extra, "STARTCHAR glyph9\n") + 7, "glyph9", "00: not ENDCHAR after the bitmap's 1 rows")});
  add("an unknown line in a glyph",
      edited([](bdfdraft& d) { d.glyphs[9].insert(d.glyphs[9].find("BBX"), "ATTRIBUTES 0000\n"); }), "ATTRIBUTES",
      "glyph9", "ATTRIBUTES 0000: out of place in a glyph");
  // 14 is the length of "BBX 8 12 0 -2" with its line feed, so the whole line goes. The 12 in the
  // next case does the same for "ENCODING -1".
  add("no box", edited([](bdfdraft& d) { d.glyphs[9].erase(d.glyphs[9].find("BBX"), 14); }), "BITMAP", "glyph9",
      "no BBX before BITMAP", 9);
  add("no encoding", edited([](bdfdraft& d) { d.glyphs[9].erase(d.glyphs[9].find("ENCODING"), 12); }), "BITMAP",
      "glyph9", "no ENCODING before BITMAP", 9);
  // The name is shown as "?", so the control character does not reach the terminal through the
  // message.
  add("a name with a control character", edited([](bdfdraft& d) { d.glyphs[3] = bdfdraft::block("a\x01z", "-1"); }),
      "STARTCHAR a\x01", "?", "a glyph name with a control character");
  add("no end", edited([](bdfdraft& d) { d.end = "COMMENT the end\n"; }), "COMMENT the end", "",
      "the font ends before ENDFONT");
  add("a line after the font", edited([](bdfdraft& d) { d.end += "STARTCHAR late\n"; }), "STARTCHAR late", "",
      "STARTCHAR late: a line after ENDFONT");
  // text() counts four lines in props, the early ENDPROPERTIES among them, but two stand before
  // it: "says 4, 2 follow".
  add("a property count that is wrong", edited([](bdfdraft& d) { d.props += "ENDPROPERTIES\nX 1\n"; }), "ENDPROPERTIES",
      "", "STARTPROPERTIES says 4 properties, 2 follow");
  const std::string whole = bdfdraft().text();
  // 16 characters from BITMAP are its own line, 7, and three rows of 3, so the text stops right
  // after the third of 12 rows. The number of line feeds is then the number of that last row's
  // line.
  const std::string cut = whole.substr(0, whole.find("BITMAP", whole.find("STARTCHAR glyph10\n")) + 16);
  all.push_back({"a font cut in a bitmap", cut,
                 refused(static_cast<std::size_t>(std::count(cut.begin(), cut.end(), '\n')), "glyph10",
                         "the font ends inside the bitmap, after 3 of 12 rows")});
  all.push_back({"no font at all", "\x89PNG\r\n", refused(1, "", "\x89PNG: not STARTFONT, so not a BDF font")});
  all.push_back({"an empty file", "", refused(1, "", "no STARTFONT line: not a BDF font")});
  // 65 characters, one over the limit; the message shows the first 64.
  all.push_back({"a name too long",
                 bdfdraft(1).text().replace(bdfdraft(1).text().find("glyph0"), 6, std::string(65, 'n')),
                 refused(lineof(bdfdraft(1).text(), "STARTCHAR"), std::string(64, 'n'),
                         "a glyph name of more than 64 characters")});
  return all;
}

class Refusal : public testing::TestWithParam<refusal> {};

// An older kavro.fon lies beside the bad BDF and has to be there unchanged afterwards, so a tool
// that emptied or replaced its output before it had read the whole BDF would fail here.
TEST_P(Refusal, NamesTheLineTheGlyphAndTheReasonAndWritesNothing) {
  const refusal& c = GetParam();
  checkcase("bdf2fon", {c.title,
                        {{"kavro.bdf", c.text}, {"kavro.fon", "the older font"}},
                        {},
                        c.err,
                        1,
                        {{"kavro.bdf", c.text}, {"kavro.fon", "the older font"}}});
}

INSTANTIATE_TEST_SUITE_P(Fonts, Refusal, testing::ValuesIn(refusals()), paramname<refusal>);

// What the tools say of their files, with nothing written.
std::vector<std::pair<std::string, filecase>> filecases() {
  // Each case lists its files twice, before and after the run, since a refusal must leave the
  // folder as it was. The oversized files are one byte past their limits: 65537, 257 and 16 MiB +
  // 1.
  const std::string font = sample("kavro.fon"), bdf = bdfdraft().text();
  return {
      {"fon2bdf", {"an argument", {{"kavro.fon", font}}, {"kavro"}, "Usage: fon2bdf\n", 1, {{"kavro.fon", font}}}},
      {"fon2bdf", {"no font", {}, {}, "Failed to open kavro.fon: No such file or directory\n", 1, {}}},
      {"fon2bdf",
       {"a font past 64 KiB",
        {{"kavro.fon", everyrow(65537)}},
        {},
        "kavro.fon: larger than 64 KiB, no glyph font\n",
        1,
        {{"kavro.fon", everyrow(65537)}}}},
      {"fon2bdf",
       {"a charfile past 256 bytes",
        {{"kavro.fon", font}, {"zmap.txt", shifted(257)}},
        {},
        "zmap.txt: larger than 256 bytes, no charfile\n",
        1,
        {{"kavro.fon", font}, {"zmap.txt", shifted(257)}}}},
      {"bdf2fon", {"an argument", {{"kavro.bdf", bdf}}, {"kavro"}, "Usage: bdf2fon\n", 1, {{"kavro.bdf", bdf}}}},
      {"bdf2fon", {"no BDF font", {}, {}, "Failed to open kavro.bdf: No such file or directory\n", 1, {}}},
      {"bdf2fon",
       {"a BDF font past 16 MiB",
        {{"kavro.bdf", std::string((16 << 20) + 1, '\n')}},
        {},
        "kavro.bdf: larger than 16 MiB, no font of 8 x 12 glyphs\n",
        1,
        {{"kavro.bdf", std::string((16 << 20) + 1, '\n')}}}},
      {"bdf2fon",
       {"a charfile past 256 bytes",
        {{"kavro.bdf", bdf}, {"zmap.txt", shifted(257)}},
        {},
        "zmap.txt: larger than 256 bytes, no charfile\n",
        1,
        {{"kavro.bdf", bdf}, {"zmap.txt", shifted(257)}}}},
  };
}

// The tool's name goes into the trace because cases of both tools share titles such as "an
// argument".
TEST(FontFiles, EachToolSaysWhatIsWrongWithItsFiles) {
  for (const auto& [tool, c] : filecases()) {
    SCOPED_TRACE(tool + ": " + c.title);
    checkcase(tool, c);
  }
}

// Encodings that make a glyph draw a character in gridtext: the charfile
// then says so, and it is written only where it changes.
struct drawcase {
  // before and after are zmap.txt around the run, with nullopt for no such file; props can carry a
  // recorded charfile. The three sources can disagree, and the cases fix which one wins.
  std::string title;
  std::string props;
  std::vector<std::pair<std::size_t, std::string>> glyphs;  // glyph g's name glyphG encoded so
  std::optional<std::string> before, after;                 // zmap.txt
};
void PrintTo(const drawcase& c, std::ostream* os) { *os << c.title; }

std::vector<drawcase> drawcases() {
  const std::string map = sample("zmap.txt");
  std::string hex;
  for (char c : map) hex += hexrow(static_cast<unsigned char>(c));
  // moved is a recorded charfile that gives E9 to glyph 5, while the encodings of the case give it
  // to glyph 100.
  std::string moved = map;
  moved[5] = static_cast<char>(0xE9);
  std::string movedhex;
  for (char c : moved) movedhex += hexrow(static_cast<unsigned char>(c));
  std::string drawn = map;
  drawn[100] = static_cast<char>(0xE9);
  // What that case must produce: glyph 100 has the character and glyph 5 has lost it, its entry
  // zero, so that one character is not left with two glyphs.
  std::string taken = drawn;
  taken[5] = '\0';
  // A new charfile goes no further than its last character: E9 at glyph 100 makes 101 bytes, the
  // first 100 zero. The numbers 128 for glyph128, 256 and "-1 98" name no character for their
  // glyphs, so that case makes no charfile.
  return {
      {"a new charfile where there was none", "", {{100, "233"}}, std::nullopt, std::string(100, '\0') + "\xE9"},
      {"the recorded charfile with the character moved",
       "GRIDKIT_CHARFILE \"" + movedhex + "\"\n",
       {{100, "233"}},
       std::nullopt,
       taken},
      {"the charfile there, changed", "", {{100, "233"}}, map, drawn},
      {"the charfile there, as the encodings say", "", {{100, "233"}}, drawn, drawn},
      {"a font editor's numbers for unencoded glyphs",
       "",
       {{128, "128"}, {97, "256"}, {98, "-1 98"}},
       std::nullopt,
       std::nullopt},
      {"the recorded charfile, with no charfile there", "GRIDKIT_CHARFILE \"" + hex + "\"\n", {}, std::nullopt, map},
  };
}

class Charfile : public testing::TestWithParam<drawcase> {};

TEST_P(Charfile, SaysWhatTheEncodingsSay) {
  const drawcase& c = GetParam();
  bdfdraft d;
  d.props += c.props;
  for (const auto& [g, enc] : c.glyphs) d.glyphs[g] = bdfdraft::block("glyph" + std::to_string(g), enc);
  // after is copied while before holds just the BDF, so a zmap.txt put into before is not expected
  // afterwards unless the case says so.
  std::map<std::string, std::string> before = {{"kavro.bdf", d.text()}}, after = before;
  after["kavro.fon"] = std::string(1548, '\0');
  if (c.before) before["zmap.txt"] = *c.before;
  if (c.after) after["zmap.txt"] = *c.after;
  checkcase("bdf2fon", {c.title, before, {}, "", 0, after});
}

INSTANTIATE_TEST_SUITE_P(Fonts, Charfile, testing::ValuesIn(drawcases()), paramname<drawcase>);

// Follows the character through both tools: bdf2fon has to write the zmap.txt that sends E9 to
// glyph 100, and gridtext then has to draw from it. No charfile is put there beforehand.
TEST(Charfile, GridtextThenDrawsTheCharacterWithTheGlyph) {
  bdfdraft d;
  d.glyphs[100] = bdfdraft::block("glyph100", "233", "8 12 0 -2", std::vector<std::string>(12, "FF"));
  scratch s;
  s.put("kavro.bdf", d.text());
  ASSERT_EQ(s("bdf2fon", {}).status, 0);
  ASSERT_EQ(s("gridtext", {"ab", "\xE9"}).status, 0);
  // The first place, rows and columns 1 to 8, all ink; the rest ground.
  std::string want(4096, static_cast<char>(53));
  // A row of the field is 64 bytes, so the first cell with ink, row 1 and column 1, is byte 65.
  for (std::size_t r = 1; r <= 8; ++r)
    for (std::size_t c = 1; c <= 8; ++c) want[64 * r + c] = static_cast<char>(83);
  EXPECT_EQ(hexdump(s.get("ab.fld")), hexdump(want));
}

// FontForge in batch mode: the glyph's pixels, one changed, drawn as squares
// of one pixel and made its bitmap again, the font generated as BDF.
constexpr char fontforge_script[] = R"(import fontforge
fon = open("kavro.fon", "rb").read()
rows = list(fon[12 * @INDEX@:12 * @INDEX@ + 12])
rows[@ROW@] ^= 0x80 >> @COL@
f = fontforge.open("kavro.bdf")
u = f.em / 12.0
glyph = [g for g in f.glyphs() if g.glyphname == "@GLYPH@"][0]
pen = glyph.glyphPen()
for r in range(12):
    for c in range(8):
        if rows[r] & (0x80 >> c):
            x, y = c * u, (9 - r) * u
            pen.moveTo((x, y)); pen.lineTo((x, y + u)); pen.lineTo((x + u, y + u)); pen.lineTo((x + u, y)); pen.closePath()
pen = None
f.selection.select(glyph)
f.regenBitmaps((12,))
f.generate("saved.", "bdf")
)";

// Puts each value in place of its key wherever the key stands. The search goes on after the
// inserted value, so a value that contains its own key cannot loop.
std::string filled(std::string text, const std::map<std::string, std::string>& with) {
  for (const auto& [key, value] : with)
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

// Sends one changed pixel through fon2bdf, FontForge and bdf2fon and expects the font to differ in
// that bit alone, which also shows that FontForge's cropped boxes go back to their places.
TEST(FontForge, OnePixelDrawnThereIsTheOneBitThatChanges) {
  if (!have("fontforge")) GTEST_SKIP() << "FontForge is not installed (apt-get install fontforge python3-fontforge)";
  const struct {
    const char* glyph;
    // Row 0 is the top and column 0 the left. The places include two opposite corners, 0, 0 and
    // 11, 7, where a slip of one row or column would lose the pixel.
    std::size_t index, row, col;
  } rows[] = {{"A", 33, 2, 6}, {"uni00B1", 96, 0, 0}, {"glyph128", 128, 5, 3}, {"glyph100", 100, 11, 7}};
  for (const auto& c : rows) {
    SCOPED_TRACE(c.glyph);
    scratch s;
    s.put("kavro.fon", sample("kavro.fon"));
    s.put("zmap.txt", sample("zmap.txt"));
    ASSERT_EQ(s("fon2bdf", {}).status, 0);
    s.put("draw.py", filled(fontforge_script, {{"@GLYPH@", c.glyph},
                                               {"@INDEX@", std::to_string(c.index)},
                                               {"@ROW@", std::to_string(c.row)},
                                               {"@COL@", std::to_string(c.col)}}));
    // FontForge adds the pixel size to the name it is given, hence saved-12.bdf. The move runs
    // only if the script succeeded; otherwise the BDF from fon2bdf would be tested against itself.
    ASSERT_EQ(shell(s, "fontforge -lang=py -script draw.py > fontforge.log 2>&1 && mv saved-12.bdf kavro.bdf"), 0)
        << s.get("fontforge.log");
    const std::string saved = s.get("kavro.bdf");
    EXPECT_NE(saved.find("\nGRIDKIT_FONT_BYTES 1548\n"), std::string::npos) << "FontForge kept the length";
    // 20 and 21 are the hex codes of the space and '!', the sample charfile's first two entries.
    EXPECT_NE(saved.find("\nGRIDKIT_CHARFILE \"2021"), std::string::npos) << "FontForge kept the charfile";
    const ino_t charfile = inode(s / "zmap.txt");
    run r = s("bdf2fon", {});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want = sample("kavro.fon");
    // The leftmost pixel is the top bit. For "A", row 2 and column 6 flip bit 0x80 >> 6 = 02 of
    // byte 12 * 33 + 2 = 398.
    want[12 * c.index + c.row] = static_cast<char>(want[12 * c.index + c.row] ^ (0x80 >> c.col));
    EXPECT_EQ(hexdump(s.get("kavro.fon")), hexdump(want));
    EXPECT_EQ(inode(s / "zmap.txt"), charfile) << "the charfile was written";
  }
}

// Pillow's BdfFontFile: a line drawn with the BDF font, as text of '#' ink
// and '.' paper, one line a pixel row.
constexpr char pillow_script[] = R"(from PIL import BdfFontFile, Image, ImageDraw, ImageFont
BdfFontFile.BdfFontFile(open("kavro.bdf", "rb")).save("kavro")
font = ImageFont.load("kavro.pil")
line = open("notes.txt", "rb").read().decode("latin-1").rstrip("\n").ljust(32)
im = Image.new("1", (256, 12), 1)
ImageDraw.Draw(im).text((0, 0), line, font=font, fill=0)
with open("pillow.txt", "w") as out:
    for y in range(12):
        out.write("".join("#" if im.getpixel((x, y)) == 0 else "." for x in range(256)) + "\n")
)";

TEST(Pillow, DrawsALineAsGridnotesPanelDoes) {
  const std::string py = pillow();
  if (py.empty()) GTEST_SKIP() << "Pillow is not installed (apt-get install python3-pil)";
  scratch s;
  for (const char* f : {"kavro.fon", "zmap.txt", "terrain.tlb"}) s.put(f, sample(f));
  // 32 characters, the full width of the panel at 8 pixels each. The space after \xB1 matters:
  // without it the A would be read as one more hex digit of the escape.
  const std::string line = "Hello, gridkit! {0123} ~|_ \xFB\xB1 Ag";
  s.put("notes.txt", line + "\n");
  s.put("draw.py", pillow_script);
  // The order counts: gridnote needs the baked tiles and the field ab before it can make its
  // picture, and fon2bdf supplies the font the script opens.
  ASSERT_EQ(s("tilebake", {}).status, 0);
  ASSERT_EQ(s("gridrand", {"ab", "00"}).status, 0);
  ASSERT_EQ(s("gridnote", {"ab", "notes.txt"}).status, 0);
  ASSERT_EQ(s("fon2bdf", {}).status, 0);
  ASSERT_EQ(shell(s, py + " draw.py 2> pillow.log"), 0) << s.get("pillow.log");
  // The panel: picture columns 1024 to 1279, two pixels a byte, rows
  // bottom-up; ink is colour 0.
  const std::string bmp = s.get("ab.bmp");
  std::string panel;
  for (std::size_t t = 0; t < 12; ++t) {
    for (std::size_t x = 0; x < 256; ++x) {
      // 118 bytes of header, then rows of 1280 / 2 = 640 bytes with the top row last; 512 is
      // column 1024 at two pixels a byte. The panel's first pixel is in byte 118 + 1023 * 640 +
      // 512 = 655350.
      const unsigned char b = static_cast<unsigned char>(bmp[118 + (1023 - t) * 640 + 512 + x / 2]);
      panel += ((x % 2 == 0 ? b >> 4 : b & 15) == 0) ? '#' : '.';
    }
    panel += '\n';
  }
  EXPECT_EQ(s.get("pillow.txt"), panel);
  // Two blank panels would agree as well, so some ink is asked for.
  EXPECT_NE(panel.find('#'), std::string::npos);
}

// Bounds the time for large input of several shapes, accepted and refused, so that work growing
// with the square of the size would show.
TEST(Bdf2fon, ReadsOrRefusesTenMegabytesWellUnderASecond) {
  constexpr std::size_t ten = 10 << 20;
  const std::string font = bdfdraft().text();
  std::string comments = "STARTFONT 2.1\n";
  while (comments.size() < ten) comments += "COMMENT " + std::string(72, 'c') + "\n";
  // The font's own first line is dropped, since the comments already follow a STARTFONT line.
  comments += font.substr(font.find('\n') + 1);
  // A block with a five-digit name is 122 bytes, so this makes 10485760 / 122 = 85948 glyphs.
  // Their true count is refused at the CHARS line; lying claims the permitted 5462, so the reader
  // has to go through that many glyphs before it meets one too many.
  bdfdraft many(ten / bdfdraft::block("glyph99999", "-1").size()), lying = many;
  lying.chars = "5462";
  std::string oneline = "STARTFONT 2.1 " + std::string(ten, 'x') + "\n";
  const struct {
    const char* title;
    std::string text;
    int status;
  } rows[] = {
      {"comments", comments, 0},
      {"glyphs", many.text(), 1},
      {"glyphs past their count", lying.text(), 1},
      {"one line", oneline, 1},
      {"the most glyphs", bdfdraft(5462).text(), 0},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.title);
    scratch s;
    s.put("kavro.bdf", c.text);
    run r = s("bdf2fon", {});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Processor time, not elapsed time, so other work on the machine weighs less on the result.
    EXPECT_LT(r.cpu_seconds, 1.0);
    std::printf("%s: %zu bytes, %.3f s of processor time\n", c.title, c.text.size(), r.cpu_seconds);
  }
}

}  // namespace
