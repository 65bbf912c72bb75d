// SPDX-License-Identifier: MIT
// The git tools: the text forms, the diffs and the merge drivers on their
// own, then in a real git repository set up as the README says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "harness.h"
#include "libfixture.h"

using namespace gktest;

namespace {

// A field of one tile everywhere, with some cells set: {row, column, tile}.
struct cellset {
  // Row and column run from 0 to 63. The tile is an int for easy writing but ends up as one byte,
  // so 200 is stored as 0xC8.
  int row, col, tile;
};
// Builds 64 x 64 = 4096 bytes of the fill tile, sets the cells, then appends the tail, so the tail
// starts at offset 4096 whatever it holds.
std::string field(std::initializer_list<cellset> cells, int fill = 53, const std::string& tail = "") {
  std::string f(4096, static_cast<char>(fill));
  // Row-major order: {3, 5} lands at 64 * 3 + 5 = 197. Nothing checks the range, so a case must
  // keep both numbers within 0..63. If a cell is listed twice, the later entry wins.
  for (const cellset& c : cells) f[static_cast<std::size_t>(64 * c.row + c.col)] = static_cast<char>(c.tile);
  return f + tail;
}

// A library of these records, with a gap between its table and them.
std::string libof(std::vector<std::string> records, const std::string& gap = "") {
  // Only the records and the gap are set; the rest of the library keeps the fixture's defaults.
  // Bytes meant to follow the last record are appended by the caller, as in libof(...) + "END".
  library l;
  l.records = std::move(records);
  l.gap = gap;
  return l.bytes();
}

// A library header that claims one bitmap more than the git tools take.
std::string manybitmaps() {
  library l;
  // 1048576 + 1, the smallest count over the limit. The library has no records to match it, so the
  // tool has to refuse on the header alone; the expected text shows just 12 bytes of file, the
  // count in the last four as 01 00 10 00.
  l.count = (1u << 20) + 1;
  return l.bytes();
}

// ---- Text forms ----------------------------------------------------------

struct textcase {
  // Shown when a case fails and handed to paramname with the rest of the case to name the test, so
  // titles should stay distinct within a list.
  std::string title;
  std::string tool;
  std::string input;               // the file, input.bin
  // Other lines may stand between these; a case lists just the ones that matter to it.
  std::vector<std::string> lines;  // lines the text must hold, in this order
  // Catches extra or lost lines that the ordered search through the wanted lines would pass over.
  std::size_t linecount;           // how many lines it has in all
};

// The newline that ends the text does not yield an empty last line, while empty lines inside it
// are kept. An empty string gives no lines at all, so a line count is exact.
std::vector<std::string> splitlines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line of 64 numbers after its lead: four places each, and one more
// space before each group of eight.
std::string numberline(const char* lead, const std::map<int, int>& numbers, int other) {
  // Columns missing from the map get the number in other. A negative other stands for the column's
  // own number, which is how the heading line is made.
  std::string line = lead;
  for (int c = 0; c < 64; ++c) {
    // Room for the widest text used here: a space, four places and the closing zero make six
    // bytes.
    char n[8];
    // The extra space comes before columns 8, 16 and so on up to 56, not before column 0, where
    // the lead already ends.
    std::snprintf(n, sizeof n, c % 8 == 0 && c > 0 ? " %4d" : "%4d",
                  numbers.count(c) ? numbers.at(c)
                  : other < 0      ? c
                                   : other);
    line += n;
  }
  return line;
}

// The line of row r of a field of 53s with the given tiles at columns.
std::string rowline(int r, const std::map<int, int>& tiles) {
  char lead[16];
  // Two places for the row make the lead seven characters long for rows 0 to 63, as long as
  // "column:", so the numbers stand under their column headings.
  std::snprintf(lead, sizeof lead, "row %2d:", r);
  return numberline(lead, tiles, 53);
}

// The line counts follow from the layout. A plain field has 1 heading and 64 rows, so 65, and a
// short tail adds its heading and one hex line, so 67. The first library has 1 line, then 1 + 7 +
// 2 for the bitmap with its record and entry bytes, then 3 for the skipped one: 14.
std::vector<textcase> textcases() {
  // The -1 makes numberline print 0 to 63 instead of a fixed tile.
  const std::string columns = numberline("column:", {}, -1);
  const picture f = letterF();
  // A glyph is 12 bytes, one for each row, so 27 bytes are two whole glyphs and 3 rows of a third.
  std::string font(12 * 2 + 3, '\0');
  // These set the first row of glyph 0, the last row of glyph 1 and the first row of the partial
  // glyph. The high bit is the leftmost pixel: 0x81 must show as #......# and 0x3C as ..####.. in
  // the text.
  font[0] = '\x81', font[12 + 11] = '\x3C', font[24] = '\xFF';
  return {
      {"field: the column numbers, a changed cell in its row",
       "fld2txt",
       field({{3, 5, 83}, {63, 63, 0}}),
       {columns, rowline(0, {}), rowline(3, {{5, 83}}), rowline(63, {{63, 0}})},
       65},
      {"field with a tail: the tail in hex",
       "fld2txt",
       field({}, 53, "\x01\xFE"),
       {rowline(63, {}), "tail: 2 bytes", "tail 0000: 01 fe"},
       67},
      {"file too short for a field: hex",
       "fld2txt",
       "\x05\x06\x07",
       {"not a field: 3 bytes, fewer than 4096", "0000: 05 06 07"},
       2},
      {"library: rows of hex indexes, a skipped record with its reason and bytes",
       "tlb2txt",
       libof({planerecord(f), rawrecord(0, 5, "xy")}),
       {"library: 2 bitmaps", "bitmap 0: 5 x 7", "    0: 11112", "    3: 33300", "    6: f0000",
        "  record bytes 4..7: aa bb cc dd", "  entry bytes 0..1: 5a 5a", "bitmap 1: 0 x 5, skipped: no pixels",
        "  0000: 00 00 05 00 00 00 00 00 78 79", "  entry bytes 0..1: 5a 5a"},
       14},
      {"library with bytes between the table and the records, and after them",
       "tlb2txt",
       libof({planerecord(f)}, "GAP") + "END",
       {"bitmap 0: 5 x 7", "between the table and the records: 3 bytes", "  0000: 47 41 50",
        "after the records: 3 bytes", "  0000: 45 4e 44"},
       15},
      {"not a library: the reader's reason and hex",
       "tlb2txt",
       "TLBX1234",
       {"not a tile library: Not a TLBR file", "0000: 54 4c 42 58 31 32 33 34"},
       2},
      {"a library of too many bitmaps for the git tools: refused unread",
       "tlb2txt",
       manybitmaps(),
       {"not a tile library: More than 1048576 bitmaps", "0000: 54 4c 42 52 0c 00 00 00 01 00 10 00"},
       2},
      {"font: glyph rows, a last glyph in part",
       "fon2txt",
       font,
       {"font: 2 glyphs and 3 rows", "glyph 0", "  #......#", "  ........", "glyph 1", "  ..####..",
        "glyph 2: 3 of 12 rows", "  ########", "  ........"},
       1 + 13 + 13 + 4},
  };
}

// GoogleTest finds this by the argument's type and prints the title for a failing case, in place
// of a dump of the struct's bytes.
void PrintTo(const textcase& c, std::ostream* os) { *os << c.title; }

class TextForms : public testing::TestWithParam<textcase> {};

// Runs the tool on the input in a scratch directory and wants status 0 even for input that is not
// a field or library: the text forms fall back to hex, so git can still show something for a
// broken file.
TEST_P(TextForms, ShowEachByteWhereItIs) {
  const textcase& c = GetParam();
  scratch s;
  s.put("input.bin", c.input);
  run r = s(c.tool, {"input.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto lines = splitlines(r.out);
  EXPECT_EQ(lines.size(), c.linecount) << r.out;
  // The search moves forward only, which is what enforces the order. It stays on the line it
  // matched, so a case that wants the same line twice needs a different line listed between the
  // two.
  std::size_t at = 0;
  for (const std::string& want : c.lines) {
    while (at < lines.size() && lines[at] != want) ++at;
    // Once the search has run off the end, the wanted lines after that are reported too; the first
    // message names the one that is really missing or misplaced.
    EXPECT_LT(at, lines.size()) << "missing, or out of order: " << want << "\n" << r.out;
  }
}

// The prefix makes the suite's full name Git/TextForms, which keeps its cases apart from the plain
// TEST of suite TextForms below.
INSTANTIATE_TEST_SUITE_P(Git, TextForms, testing::ValuesIn(textcases()), paramname<textcase>);

TEST(TextForms, AMissingFileOrAFullOutputFails) {
  scratch s;
  run r = s("fld2txt", {"none.fld"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "none.fld: No such file or directory\n");
  s.put("a.fld", field({}));
  // Writes to /dev/full fail with "no space left on device". The command goes through a shell
  // because standard output has to be redirected there, while the message is caught in a file of
  // the scratch directory.
  const std::string cmd = "cd " + s.dir().string() + " && " + toolpath("fld2txt") + " a.fld > /dev/full 2> err";
  // The shell passes on the status of the last command it ran, here the tool's. A failed cd would
  // end the list early with another status, so it cannot pass for the expected 255.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 255);
  EXPECT_TRUE(s.get("err").starts_with("Failed to write standard output: ")) << s.get("err");
}

// ---- Diffs -----------------------------------------------------------------

std::vector<filecase> diffcases() {
  // Two of the three changed cells sit in opposite corners, (0, 63) and (63, 0), so a tool that
  // swapped row and column or x and y would print other text.
  const std::string a = field({}), b = field({{0, 63, 83}, {3, 5, 0}, {63, 0, 200}});
  const picture f = letterF();
  picture g = f;
  // The letter's top row is 11112, so a 7 in front changes one pixel; its bottom row is F followed
  // by four empty pixels, so FFFFF changes four. That gives the 5 of 35 expected below.
  g.rows[0][0] = '7', g.rows[6] = "FFFFF";  // 1 + 4 pixels
  const std::string one = libof({planerecord(f), planerecord(ramp(16, 16))});
  const std::string other = libof({planerecord(g), planerecord(ramp(16, 16))});
  const std::string resized = libof({planerecord(f), planerecord(ramp(16, 8))});
  const std::string added = libof({planerecord(f), planerecord(ramp(16, 16)), planerecord(ramp(8, 8))});
  // The second record has the same 16 x 16 pixels as in the first library but is built with an
  // extra "T", so only its bytes differ.
  const std::string retail = libof({planerecord(f), planerecord(ramp(16, 16), "T")});
  // A width of 0 makes the first record one that the reader skips, which lets a case compare a
  // skipped bitmap with a readable one.
  const std::string skips = libof({rawrecord(0, 1, ""), planerecord(ramp(16, 16))});
  const std::map<std::string, std::string> fields = {{"a.fld", a}, {"b.fld", b}};
  const std::map<std::string, std::string> tails = {{"a.fld", a}, {"t.fld", a + "x"}};
  const std::map<std::string, std::string> libs = {
      {"one.tlb", one},       {"other.tlb", other}, {"resized.tlb", resized}, {"added.tlb", added},
      {"retail.tlb", retail}, {"skips.tlb", skips}, {"bad.tlb", "TLBX"}};
  // Most cases give the same map as the files before and after, which checks that a diff leaves
  // its inputs alone. The statuses follow diff: 0 for equal, 1 for different, 2 for trouble.
  std::vector<filecase> cs = {
      {"fields equal", fields, {"a.fld", "a.fld"}, "0 cells differ\n", 0, fields},
      {"fields differ in three cells, row by row",
       fields,
       {"a.fld", "b.fld"},
       "row 0, column 63 (x 63, y 0): 53 -> 83 (open -> structure)\n"
       "row 3, column 5 (x 5, y 3): 53 -> 0 (open -> open)\n"
       "row 63, column 0 (x 0, y 63): 53 -> 200 (open -> none)\n"
       "3 cells differ\n",
       1,
       fields},
      {"fields differ only after the cells",
       tails,
       {"a.fld", "t.fld"},
       "bytes after the cells: 0 -> 1 bytes, changed\n0 cells differ\n",
       1,
       tails},
      {"a field too short",
       {{"s.fld", "abc"}},
       {"s.fld", "s.fld"},
       "s.fld: 3 bytes, too short for a field of 4096\n",
       2,
       {{"s.fld", "abc"}}},
      {"a field missing", {}, {"a.fld", "b.fld"}, "a.fld: No such file or directory\n", 2, {}},
      {"libraries equal", libs, {"one.tlb", "one.tlb"}, "0 bitmaps differ\n", 0, libs},
      {"changed pixels counted",
       libs,
       {"one.tlb", "other.tlb"},
       "bitmap 0: 5 x 7, 5 of 35 pixels changed\n1 bitmap differs\n",
       1,
       libs},
      {"a new size", libs, {"one.tlb", "resized.tlb"}, "bitmap 1: 16 x 16 -> 16 x 8\n1 bitmap differs\n", 1, libs},
      {"added and removed at the end",
       libs,
       {"added.tlb", "one.tlb"},
       "bitmap 2: removed (8 x 8)\n1 bitmap differs\n",
       1,
       libs},
      {"the same pixels, other record bytes",
       libs,
       {"one.tlb", "retail.tlb"},
       "bitmap 1: 16 x 16, the same pixels, other bytes of its record or entry changed\n1 bitmap differs\n",
       1,
       libs},
      {"a skipped record",
       libs,
       {"skips.tlb", "one.tlb"},
       "bitmap 0: 0 x 1, skipped: no pixels -> 5 x 7\n1 bitmap differs\n",
       1,
       libs},
      {"not a library", libs, {"one.tlb", "bad.tlb"}, "bad.tlb: Not a TLBR file\n", 2, libs},
      {"diff usage", {}, {"a.fld"}, "Usage: fldiff <old field> <new field>\n", 2, {}},
  };
  // The title carries the choice of tool to the test body, which has no other field for it. The
  // count is tested first because the usage case has one argument; that case keeps its title and
  // so runs fldiff.
  for (filecase& c : cs)
    if (c.args.size() == 2 && c.args[0].ends_with(".tlb")) c.title = "tlbdiff " + c.title;
  return cs;
}

class Diffs : public testing::TestWithParam<filecase> {};
TEST_P(Diffs, ListWhatChangedAndSayIt) {
  const filecase& c = GetParam();
  // The prefix set at the end of diffcases picks the tool; a library case without it would be run
  // through fldiff.
  checkcase(c.title.starts_with("tlbdiff") ? "tlbdiff" : "fldiff", c);
}
INSTANTIATE_TEST_SUITE_P(Git, Diffs, testing::ValuesIn(diffcases()), paramname<filecase>);

// ---- Merges ------------------------------------------------------------------

// A merge case: base, ours and theirs, and what OURS holds afterwards.
struct mergecase {
  // A title that starts with "tlbmerge" sends the case to the library driver, any other to the
  // field driver.
  std::string title;
  // Whole file contents. An empty base stands for a file that both sides added, with no common
  // ancestor.
  std::string base, ours, theirs;
  std::string merged;  // OURS afterwards
  std::string err;
  // 0 is a clean merge, 1 a merge with conflicts where ours stays in the disputed places, and 2 a
  // refusal that leaves ours untouched.
  int status;
};

// A cell follows whichever side changed it from the base. With 10 at (1, 1) in the base, 10 in
// ours and 11 in theirs, the result is 11; two different changes are a conflict, two equal ones
// are not. The tail after the cells is merged by the same rule, but as one piece.
std::vector<mergecase> fieldmerges() {
  // Cell (1, 1) differs from the fill so that conflict messages can show a base value other than
  // 53, and the tail is there so that the cases also check it survives.
  const std::string base = field({{1, 1, 10}}, 53, "TAIL");
  return {
      {"different cells on each side: both", base, field({{1, 1, 10}, {0, 0, 83}}, 53, "TAIL"),
       field({{1, 1, 11}, {63, 63, 70}}, 53, "TAIL"), field({{1, 1, 11}, {0, 0, 83}, {63, 63, 70}}, 53, "TAIL"), "", 0},
      {"the same change on both sides", base, field({{1, 1, 10}, {5, 5, 83}}, 53, "TAIL"),
       field({{1, 1, 10}, {5, 5, 83}, {6, 6, 1}}, 53, "TAIL"), field({{1, 1, 10}, {5, 5, 83}, {6, 6, 1}}, 53, "TAIL"),
       "", 0},
      {"a cell changed both ways: ours in it, the rest merged", base,
       field({{1, 1, 10}, {2, 3, 83}, {9, 9, 1}}, 53, "TAIL"), field({{1, 1, 10}, {2, 3, 70}, {40, 40, 2}}, 53, "TAIL"),
       field({{1, 1, 10}, {2, 3, 83}, {9, 9, 1}, {40, 40, 2}}, 53, "TAIL"),
       "map.fld: conflict in row 2, column 3 (x 3, y 2): base 53, ours 83, theirs 70\n"
       "map.fld: 1 conflict, ours kept in it\n",
       1},
      {"every conflicting cell listed", base, field({{1, 1, 12}, {0, 0, 1}, {0, 1, 1}}, 53, "TAIL"),
       field({{1, 1, 13}, {0, 0, 2}, {0, 1, 1}}, 53, "TAIL"), field({{1, 1, 12}, {0, 0, 1}, {0, 1, 1}}, 53, "TAIL"),
       "map.fld: conflict in row 0, column 0 (x 0, y 0): base 53, ours 1, theirs 2\n"
       "map.fld: conflict in row 1, column 1 (x 1, y 1): base 10, ours 12, theirs 13\n"
       "map.fld: 2 conflicts, ours kept in them\n",
       1},
      {"a tail changed on one side, cells on the other", base, field({{1, 1, 10}}, 53, "LONGER TAIL"),
       field({{1, 1, 10}, {7, 7, 7}}, 53, "TAIL"), field({{1, 1, 10}, {7, 7, 7}}, 53, "LONGER TAIL"), "", 0},
      {"tails changed both ways: a conflict as a whole", base, field({{1, 1, 10}, {7, 7, 7}}, 53, "OURS"),
       field({{1, 1, 10}}, 53, "THEIRS"), field({{1, 1, 10}, {7, 7, 7}}, 53, "OURS"),
       "map.fld: conflict in the bytes after the cells: both sides changed them\n"
       "map.fld: 1 conflict, ours kept in it\n",
       1},
      {"ours unchanged: theirs whole, whatever it is", base, base, "not a field", "not a field", "", 0},
      {"no base, both sides added the field: where they differ, a conflict", "", field({{0, 1, 1}, {5, 5, 9}}, 53, "T"),
       field({{0, 1, 2}, {5, 5, 9}, {6, 0, 54}}, 53, "T"), field({{0, 1, 1}, {5, 5, 9}}, 53, "T"),
       "map.fld: conflict in row 0, column 1 (x 1, y 0): base none, ours 1, theirs 2\n"
       "map.fld: conflict in row 6, column 0 (x 0, y 6): base none, ours 53, theirs 54\n"
       "map.fld: 2 conflicts, ours kept in them\n",
       1},
      {"theirs too short: not merged, ours left", base, field({{0, 0, 1}}), "abc", field({{0, 0, 1}}),
       "map.fld (theirs): 3 bytes, too short for a field of 4096; not merged\n", 2},
  };
}

// The same three-way rule with a bitmap as the unit, matched by its index. Only one side may
// change the number of bitmaps: 3 -> 4 against 3 -> 2 is refused, since the indexes past the
// shorter list would no longer mean the same on both sides.
std::vector<mergecase> librarymerges() {
  const picture f = letterF();
  picture g = f, h = f;
  // The two pictures change different rows of the letter, yet still conflict when both replace
  // bitmap 0, because pixels within a bitmap are not merged.
  g.rows[0] = "77777";
  h.rows[6] = "DDDDD";
  const auto lib = [](std::vector<std::string> records) { return libof(std::move(records)); };
  // Three different sizes, 5 x 7, 16 x 16 and 8 x 4, so that a conflict message shows which bitmap
  // it speaks of.
  const std::string r0 = planerecord(f), r1 = planerecord(ramp(16, 16)), r2 = planerecord(ramp(8, 4));
  const std::string base = lib({r0, r1, r2});
  return {
      {"different bitmaps on each side: both", base, lib({planerecord(g), r1, r2}),
       lib({r0, r1, planerecord(ramp(3, 3))}), lib({planerecord(g), r1, planerecord(ramp(3, 3))}), "", 0},
      {"bitmaps added at the end on one side are kept", base, lib({r0, planerecord(ramp(16, 2)), r2}),
       lib({r0, r1, r2, planerecord(ramp(5, 5)), planerecord(h)}),
       lib({r0, planerecord(ramp(16, 2)), r2, planerecord(ramp(5, 5)), planerecord(h)}), "", 0},
      {"a bitmap changed both ways: ours in it, the rest merged", base, lib({planerecord(g), r1, r2}),
       lib({planerecord(h), r1, planerecord(ramp(3, 3))}), lib({planerecord(g), r1, planerecord(ramp(3, 3))}),
       "pics.tlb: conflict in bitmap 0: base 5 x 7, ours 5 x 7, theirs 5 x 7\n"
       "pics.tlb: 1 conflict, ours kept in it\n",
       1},
      {"a bitmap taken off on one side and changed on the other: a conflict, ours kept", base,
       lib({r0, r1, planerecord(ramp(2, 2))}), lib({planerecord(h), r1}),
       lib({planerecord(h), r1, planerecord(ramp(2, 2))}),
       "pics.tlb: conflict in bitmap 2: base 8 x 4, ours 2 x 2, theirs none\n"
       "pics.tlb: 1 conflict, ours kept in it\n",
       1},
      {"bitmaps taken off on one side, others changed on the other", base, lib({r0, r1}), lib({planerecord(h), r1, r2}),
       lib({planerecord(h), r1}), "", 0},
      {"both sides changed the number of bitmaps: refused, ours left", base, lib({r0, r1, r2, r0}), lib({r0, r1}),
       lib({r0, r1, r2, r0}),
       "pics.tlb: not merged: both sides changed the number of bitmaps (3 -> 4 in ours, 3 -> 2 in theirs)\n", 2},
      {"bytes after the records and between: merged as wholes", libof({r0, r1}, "GAP") + "END",
       libof({r0, r1}, "GAP") + "NEW END", libof({r0, planerecord(h)}, "NEW GAP") + "END",
       libof({r0, planerecord(h)}, "NEW GAP") + "NEW END", "", 0},
      {"no base, both sides added the library: not merged, ours left", "", lib({r0}), lib({r1}), lib({r0}),
       "pics.tlb: not merged: no base to merge from (both sides added the library)\n", 2},
      {"not a library: not merged, ours left", base, lib({r0}), "TLBX", lib({r0}),
       "pics.tlb (theirs): not merged: Not a TLBR file\n", 2},
  };
}

void PrintTo(const mergecase& c, std::ostream* os) { *os << c.title; }

class Merges : public testing::TestWithParam<mergecase> {};
TEST_P(Merges, CellByCellAndBitmapByBitmap) {
  const mergecase& c = GetParam();
  const bool lib = c.title.starts_with("tlbmerge");
  // Passed as the driver's fourth argument. The messages must use it rather than A, the name of
  // the file actually written.
  const std::string name = lib ? "pics.tlb" : "map.fld";
  // O, A and B are the base, ours and theirs. The files expected afterwards differ from those
  // before only in A, so a driver that touched the other two would fail the case.
  filecase fc{c.title,  {{"O", c.base}, {"A", c.ours}, {"B", c.theirs}},  {"O", "A", "B", name}, c.err,
              c.status, {{"O", c.base}, {"A", c.merged}, {"B", c.theirs}}};
  checkcase(lib ? "tlbmerge" : "fldmerge", fc);
}
std::vector<mergecase> allmerges() {
  std::vector<mergecase> all = fieldmerges();
  // A copy, because the title is changed before the case is stored. The prefix is what the test
  // body reads to choose the driver and the file name.
  for (mergecase c : librarymerges()) {
    c.title = "tlbmerge " + c.title;
    all.push_back(c);
  }
  return all;
}
INSTANTIATE_TEST_SUITE_P(Git, Merges, testing::ValuesIn(allmerges()), paramname<mergecase>);

TEST(Merges, AMergedFileThatCannotBeWrittenLeavesOursAsItWas) {
  // A disk that fills up after 1000 bytes: the merged field is never half there.
  scratch s;
  const std::string base = field({}), ours = field({{0, 0, 1}}), theirs = field({{9, 9, 2}});
  s.put("O", base), s.put("A", ours), s.put("B", theirs);
  runopts opts;
  // Well below the 4096 bytes of a field, so the write of the result is sure to break off. The
  // limit is on file size, hence "File too large" in the message.
  opts.filelimit = 1000;
  const run r = s("fldmerge", {"O", "A", "B"}, opts);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Failed to write A: File too large\n");
  // Compares the whole directory: ours must be intact, and no partly written file may be left
  // beside it.
  EXPECT_EQ(s.files(), (std::map<std::string, std::string>{{"O", base}, {"A", ours}, {"B", theirs}}));
}

TEST(Merges, WithoutANameTheFilesAreNamed) {
  const std::string base = field({}), ours = field({{0, 0, 1}}), theirs = field({{0, 0, 2}});
  checkcase("fldmerge", {"",
                         {{"O", base}, {"A", ours}, {"B", theirs}},
                         {"O", "A", "B"},
                         "A: conflict in row 0, column 0 (x 0, y 0): base 53, ours 1, theirs 2\n"
                         "A: 1 conflict, ours kept in it\n",
                         1,
                         {{"O", base}, {"A", ours}, {"B", theirs}}});
  // Fields fed to the library driver: all three are invalid, and the message names O, so the base
  // is the first to be reported.
  checkcase("tlbmerge", {"",
                         {{"O", base}, {"A", ours}, {"B", theirs}},
                         {"O", "A", "B"},
                         "O: not merged: Not a TLBR file\n",
                         2,
                         {{"O", base}, {"A", ours}, {"B", theirs}}});
  // Two arguments are one too few, which must give the usage text and status 2 without creating a
  // file.
  checkcase("fldmerge", {"", {}, {"O", "A"}, "Usage: fldmerge <base> <ours> <theirs> [<name>]\n", 2, {}});
}

// ---- In git ------------------------------------------------------------------

// The README's "Mods in git" lines: the .gitattributes block and the git
// config commands, as a user copies them.
struct readmelines {
  std::string attributes;
  std::vector<std::string> commands;
};
// Reads the setup out of the README itself, so the tests in git fail when the documented lines
// stop working. Changes to that section's heading or code fences have to be matched here.
readmelines readmesetup() {
  const std::string readme = readfile(std::string(GRIDKIT_SOURCE_DIR) + "/README.md");
  const auto section = readme.find("\n## Mods in git\n");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns something.
  EXPECT_NE(section, std::string::npos);
  const auto block = [&](const std::string& fence) {
    const auto start = readme.find("\n```" + fence + "\n", section);
    EXPECT_NE(start, std::string::npos) << fence;
    // Five characters surround the fence's name: a newline, three backticks and a newline. For
    // "sh" the content starts 2 + 5 = 7 past the match.
    const auto from = start + fence.size() + 5;
    // The + 1 keeps the newline that ends the last line of the block, so .gitattributes is written
    // with its final newline.
    return readme.substr(from, readme.find("\n```\n", from) + 1 - from);
  };
  readmelines lines{block("gitattributes"), {}};
  for (const std::string& line : splitlines(block("sh")))
    if (line.starts_with("git config ")) lines.commands.push_back(line);
  // Guards against a filter that matches little or nothing, which would leave the repository
  // without its drivers and make later failures hard to read.
  EXPECT_GE(lines.commands.size(), 4u);
  return lines;
}

// A scratch repository set up as the README says, its git run with the
// kit's tools first on the PATH and no configuration from elsewhere.
class repository {
 public:
  // The order matters: git init has to come before the config commands, which run inside this
  // directory and need a repository there. The branch is named so that mergebranches can go back
  // to main whatever git's default is.
  repository() {
    const readmelines setup = readmesetup();
    s_.put(".gitattributes", setup.attributes);
    EXPECT_EQ(git("init -q -b main").status, 0);
    for (const std::string& command : setup.commands) {
      const run r = shell(command);
      EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    }
  }
  // Lets a test change files in the working tree without committing them, or read what a merge
  // left there.
  const scratch& dir() const { return s_; }
  run git(const std::string& args) const { return shell("git " + args); }
  run shell(const std::string& command) const {
    // The command goes into a file so that its own quotes need no escaping, and so that the
    // environment below applies to all of it, even if it is a pipeline or several commands.
    s_.put(".script", command + "\n");
    // The tools' directory is quoted literally while $PATH is expanded by the shell. With the
    // system and global configuration shut out, the name and address for commits must come from
    // the environment; the pager and editor are set so that git does not wait for a user.
    const std::string env = "PATH='" + std::string(GRIDKIT_BIN_DIR) + "':\"$PATH\" HOME='" + s_.dir().string() +
                            "' GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=t "
                            "GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org "
                            "GIT_PAGER=cat GIT_EDITOR=true";
    const std::string cmd = "cd '" + s_.dir().string() + "' && " + env + " sh .script > .out 2> .err";
    const int st = std::system(cmd.c_str());
    run r;
    // -1 marks a shell that did not exit normally, so it cannot be taken for a status the command
    // returned.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = s_.get(".out");
    r.err = s_.get(".err");
    return r;
  }
  // Puts the files and commits them on the branch checked out.
  void commit(const std::map<std::string, std::string>& files, const std::string& message) const {
    for (const auto& [name, bytes] : files) {
      // git keeps no empty directories and the scratch starts without any, so maps/ has to be made
      // before the first file in it.
      fs::create_directories((s_ / name).parent_path());
      s_.put(name, bytes);
    }
    // The script and its captured output lie in the working tree and are rewritten by each
    // command. Committed, they would differ between branches and get in the way of checkouts and
    // merges.
    const run add = git("add -A . ':!.script' ':!.out' ':!.err'");
    // A failed ASSERT leaves only this method; the calling test goes on, with the failure
    // recorded.
    ASSERT_EQ(add.status, 0) << add.err;
    const run c = git("commit -q -m '" + message + "'");
    ASSERT_EQ(c.status, 0) << c.err;
  }

 private:
  scratch s_;
};

// Answers with a bool instead of skipping by itself, because GTEST_SKIP returns from the function
// it stands in and so has to be written in the test body.
bool gitmissing() {
  if (!onpath("git").empty()) return false;
  std::printf("skipped: git is not installed (apt-get install git)\n");
  return true;
}

const std::string map_path = "maps/my island.fld";  // a space: git's %P reaches the driver whole

std::string glyphs(int changed) {
  std::string f(12 * 4, '\0');
  // Row 5 of glyph 2, at byte 12 * 2 + 5 = 29. Glyph 2 is neither first nor last, so the hunk
  // heading "glyph 2" shows that the right one was found.
  f[12 * 2 + 5] = static_cast<char>(changed);
  return f;
}

TEST(InGit, DiffLogAndShowShowTheChangedCellsPixelsAndRows) {
  if (gitmissing()) GTEST_SKIP() << "git is not installed";
  repository repo;
  const picture f = letterF();
  picture g = f;
  // One pixel: the second of the row goes from 3 to D, which the text form shows as 33300 becoming
  // 3d300.
  g.rows[3] = "3D3..";
  repo.commit({{map_path, field({})},
               {"terrain.tlb", libof({planerecord(ramp(16, 16)), planerecord(f)})},
               {"kavro.fon", glyphs(0x18)}},
              "base");
  // These three edits stay uncommitted at first, since a plain git diff compares the working tree
  // with the index.
  repo.dir().put(map_path, field({{3, 5, 83}}));
  repo.dir().put("terrain.tlb", libof({planerecord(ramp(16, 16)), planerecord(g)}));
  repo.dir().put("kavro.fon", glyphs(0x3C));
  // Exact lines of the text forms behind git's - and +. They can appear only if git ran the kit's
  // converters on both versions.
  const std::vector<std::string> changes = {"-" + rowline(3, {}), "+" + rowline(3, {{5, 83}}),
                                            "-    3: 33300",      "+    3: 3d300",
                                            "-  ...##...",        "+  ..####.."};
  const auto shows = [&](const run& r, const char* what) {
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    // What git prints for a changed file it cannot show as text, so its presence means a converter
    // was not used.
    EXPECT_EQ(r.out.find("Binary files"), std::string::npos) << what;
    const auto lines = splitlines(r.out);
    for (const std::string& want : changes)
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << what << " lacks " << want << "\n" << r.out;
    // The hunks of the library and the font name their bitmap and glyph.
    EXPECT_NE(r.out.find("@@ bitmap 1: 5 x 7"), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.out.find("@@ glyph 2"), std::string::npos) << what << "\n" << r.out;
  };
  shows(repo.git("diff"), "git diff");
  // No files are given, so this commits the edits made above; log -p -1 and show then have to
  // display the same changes from history.
  repo.commit({}, "one cell, one pixel, one glyph row");
  shows(repo.git("log -p -1"), "git log -p");
  shows(repo.git("show"), "git show");
}

// Two branches from one base, each committing its own files, then merged.
struct branches {
  std::map<std::string, std::string> base, ours, theirs;
};
// Both branches get a commit of their own on top of the base, so git cannot fast-forward. Main is
// checked out when the merge starts, which makes its files ours, and the outcome is returned for
// the test to judge.
run mergebranches(const repository& repo, const branches& b) {
  repo.commit(b.base, "base");
  EXPECT_EQ(repo.git("checkout -q -b theirs").status, 0);
  repo.commit(b.theirs, "theirs");
  EXPECT_EQ(repo.git("checkout -q main").status, 0);
  repo.commit(b.ours, "ours");
  return repo.git("merge --no-edit theirs");
}

TEST(InGit, ChangesToDifferentCellsAndBitmapsMergeCleanly) {
  if (gitmissing()) GTEST_SKIP() << "git is not installed";
  repository repo;
  const picture f = letterF();
  picture g = f, h = f;
  g.rows[0] = "77777";
  h.rows[6] = "DDDDD";
  const std::string r1 = planerecord(ramp(16, 16)), r2 = planerecord(ramp(8, 8));
  // In the field, (9, 9) goes 1 -> 2 in theirs only, while ours adds two cells and drops the tail.
  // In the library, ours changes bitmap 0, and theirs changes bitmap 2 and adds a fourth. No place
  // is changed by both.
  const run r = mergebranches(
      repo, {{{map_path, field({{9, 9, 1}}, 53, "TAIL")}, {"terrain.tlb", libof({planerecord(f), r1, planerecord(f)})}},
             {{map_path, field({{9, 9, 1}, {0, 0, 83}, {10, 20, 70}})},
              {"terrain.tlb", libof({planerecord(g), r1, planerecord(f)})}},
             {{map_path, field({{9, 9, 2}, {63, 63, 0}}, 53, "TAIL")},
              {"terrain.tlb", libof({planerecord(f), r1, planerecord(h), r2})}}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Byte for byte the cell-wise merge: both sides' cells, ours' tail (none).
  EXPECT_EQ(repo.dir().get(map_path), field({{9, 9, 2}, {0, 0, 83}, {10, 20, 70}, {63, 63, 0}}));
  EXPECT_EQ(repo.dir().get("terrain.tlb"), libof({planerecord(g), r1, planerecord(h), r2}));
  // Empty means the merge was committed with nothing left over. Untracked files are left out
  // because the script and its output would be listed.
  EXPECT_EQ(repo.git("status --porcelain --untracked-files=no").out, "");
}

TEST(InGit, ACellChangedBothWaysIsAConflictWithTheRestMerged) {
  if (gitmissing()) GTEST_SKIP() << "git is not installed";
  repository repo;
  const picture f = letterF();
  picture g = f, h = f;
  g.rows[0] = "77777";
  h.rows[6] = "DDDDD";
  const std::string r1 = planerecord(ramp(16, 16));
  // Both sides change cell (2, 3) and bitmap 0 in different ways; each also makes a change the
  // other does not, to show that a conflict does not stop the rest from being merged.
  const run r =
      mergebranches(repo, {{{map_path, field({})}, {"terrain.tlb", libof({planerecord(f), r1})}},
                           {{map_path, field({{2, 3, 83}, {0, 0, 1}})}, {"terrain.tlb", libof({planerecord(g), r1})}},
                           {{map_path, field({{2, 3, 70}, {63, 63, 2}})},
                            {"terrain.tlb", libof({planerecord(h), planerecord(ramp(3, 3))})}}});
  EXPECT_NE(r.status, 0);
  // The streams are joined so that the test does not depend on which of them git sends the
  // drivers' messages to.
  const std::string said = r.out + r.err;
  EXPECT_NE(said.find(map_path + ": conflict in row 2, column 3 (x 3, y 2): base 53, ours 83, theirs 70\n" + map_path +
                      ": 1 conflict, ours kept in it\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("terrain.tlb: conflict in bitmap 0: base 5 x 7, ours 5 x 7, theirs 5 x 7\n"), std::string::npos)
      << said;
  // Ours in the conflicting cell and bitmap, everything else merged; git
  // holds both files as conflicted.
  EXPECT_EQ(repo.dir().get(map_path), field({{2, 3, 83}, {0, 0, 1}, {63, 63, 2}}));
  EXPECT_EQ(repo.dir().get("terrain.tlb"), libof({planerecord(g), planerecord(ramp(3, 3))}));
  const run status = repo.git("status --porcelain --untracked-files=no");
  // UU marks a path changed on both sides and still unmerged. git puts the map's path in quotes
  // because of the space in it.
  EXPECT_EQ(status.out, "UU \"" + map_path + "\"\nUU terrain.tlb\n");
}

}  // namespace
