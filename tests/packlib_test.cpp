// SPDX-License-Identifier: MIT
// packlib: pictures back into a library, and the round trip with peeklib.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "bmp.h"
#include "harness.h"
#include "libfixture.h"

using namespace gktest;

namespace {

// Expected results for packlib are computed here from pictures held in memory and compared with
// what the tool leaves on disk. logof gives the text of a successful run and libof the library's
// bytes; the two case tables combine them with the files before, the arguments, the exit status
// and the files after, and checkcase runs packlib on each entry. The second table covers pictures
// whose colours must be matched to library entries. The round-trip tests instead run peeklib and
// packlib in turn in one scratch directory, so there the order of the runs matters.
std::string logof(const std::string& lib, const std::vector<picture>& ps) {
  std::string log = "Length of file: " + std::to_string(lib.size()) +
                    "\nNumber of bitmaps in file: " + std::to_string(ps.size()) + "\n";
  // A record is 8 bytes and then 8 for each row, whatever the width: a 5 x 7 picture logs len 64
  // and size 5/8X7, a 16 x 16 one len 136.
  for (std::size_t i = 0; i < ps.size(); ++i)
    log += "BM " + std::to_string(i) + ": len " + std::to_string(8 + 8 * ps[i].height) +
           ", size: " + std::to_string(ps[i].width) + "/" + std::to_string(paddedwidth(ps[i].width)) + "X" +
           std::to_string(ps[i].height) + "\n";
  return log;
}

// Builds the library packlib should write, one record for each picture in the order given. The
// bytes blanked afterwards are ones packlib writes as 0, so the comparison can be byte for byte.
std::string libof(const std::vector<picture>& ps) {
  library l;
  for (const auto& p : ps) {
    std::string r = planerecord(p);
    r.replace(4, 4, std::string(4, '\0'));  // packlib leaves the uninterpreted bytes 0
    l.records.push_back(r);
  }
  std::string b = l.bytes();
  // Index entries are 4 bytes each from byte 12 on. Only the first two bytes of an entry are
  // blanked; the other two stay as bytes() made them.
  for (std::size_t i = 0; i < ps.size(); ++i) b.replace(12 + 4 * i, 2, std::string(2, '\0'));
  return b;
}

std::vector<filecase> packcases() {
  // Widths 5, 16 and 9: one that fills a row's 8 bytes and two odd ones whose last byte is half
  // used.
  const picture f = letterF(), r = ramp(16, 16), odd = ramp(9, 3);
  const std::string fb = indexedbmp({f}), rb = indexedbmp({r, 8, true, 124}), ob = indexedbmp({odd, 4, true, 108});
  const std::string lib = libof({f, r, odd});
  const std::map<std::string, std::string> in = {{"f.bmp", fb}, {"r.bmp", rb}, {"o.bmp", ob}};
  // insert does not replace a key already there, so a file named by the case wins over the shared
  // picture of that name. The map is taken by value, which leaves the shared set unchanged.
  auto with = [&](std::map<std::string, std::string> m) {
    m.insert(in.begin(), in.end());
    return m;
  };
  // Plain text, not a library: a refused run must leave it exactly so, and a successful one must
  // replace it without needing to understand it.
  const std::string keep = "the library before";
  // The bad picture comes after a good one, so the refusal happens when packlib already has one
  // picture in hand. The same files are listed before and after: ab.tlb must keep its old contents
  // and nothing may be added.
  auto refused = [&](const std::string& title, const std::string& bmp, const std::string& err) {
    return filecase{title, with({{"bad.bmp", bmp}, {"ab.tlb", keep}}), {"ab", "f.bmp", "bad.bmp"}, err,
                    1,     with({{"bad.bmp", bmp}, {"ab.tlb", keep}})};
  };
  // The row uses each value from 0 to 15 once. With one pixel changed to 16 the picture is matched
  // by colour, and the error expected names the first pixel, whose black two library entries
  // share, not the changed one.
  picture sixteen{16, 1, {"0123456789ABCDEF"}};
  std::string high = indexedbmp({sixteen, 8});
  // At 8 bits a row of 16 pixels needs no padding, and this one row ends the file, so the fourth
  // byte from the end is pixel 12.
  high[high.size() - 4] = 16;  // pixel 12 of the row is 16
  std::string rle = indexedbmp({f, 8, false, 40, 1});
  std::string deep = indexedbmp({f});
  // Byte 28 is the low byte of the header's bits per pixel. Only the field changes; the pixel data
  // stays 4-bit.
  deep[28] = 16;
  std::string cut = fb.substr(0, fb.size() - 1);
  // A palette of 4 entries (biClrUsed) under pixels 0 and 7, at 8 and 4 bits.
  const auto shortpalette = [](unsigned bits) {
    std::string b = indexedbmp({picture{2, 1, {"07"}}, bits});
    // Only the count is rewritten. The palette and pixel bytes stay at their offsets, so value 7
    // can be refused only because the count says 4.
    b.replace(46, 4, le32(4));
    return b;
  };
  // The fields are the title, the files before, the arguments, the expected text, the exit status
  // and the files after. The text field holds the log when the run succeeds and the error when it
  // fails. Records follow the order of the arguments, so the pictures given to logof and libof
  // must be in that order too.
  std::vector<filecase> cs = {
      {"4 and 8 bits, both row orders, three header sizes",
       with({}),
       {"ab", "f.bmp", "r.bmp", "o.bmp"},
       logof(lib, {f, r, odd}),
       0,
       with({{"ab.tlb", lib}})},
      {"replaces an older library",
       with({{"ab.tlb", keep}}),
       {"ab", "f.bmp", "r.bmp", "o.bmp"},
       logof(lib, {f, r, odd}),
       0,
       with({{"ab.tlb", lib}})},
      refused("16 bits a pixel", deep, "Picture bad.bmp has 16 bits per pixel; 4, 8, 24 or 32 are supported\n"),
      refused("compressed", rle, "Compressed BMP not supported: bad.bmp\n"),
      refused("17 wide", indexedbmp({ramp(17, 2)}), "Picture bad.bmp is 17 pixels wide; 1 to 16 are supported\n"),
      refused("16 x 2048", indexedbmp({ramp(16, 2048)}),
              "Picture bad.bmp has 2048 rows; too many for a library bitmap\n"),
      refused("8-bit pixel above 15, black past the library's entries", high,
              "Picture bad.bmp: pixel (0, 0) is #000000, shared by library entries 0, 8\n"),
      refused("8-bit pixel past its palette's 4 entries", shortpalette(8),
              "Picture bad.bmp has pixel value 7, beyond its palette\n"),
      refused("4-bit pixel past its palette's 4 entries", shortpalette(4),
              "Picture bad.bmp has pixel value 7, beyond its palette\n"),
      refused("top-down, too many rows", indexedbmp({ramp(16, 2048), 4, true}),
              "Picture bad.bmp has 2048 rows; too many for a library bitmap\n"),
      refused("not a picture", "BZ" + std::string(60, '\0'), "Not a BMP picture: bad.bmp\n"),
      refused("cut short", cut, "Picture bad.bmp is cut short\n"),
      refused("unknown header", indexedbmp({f, 4, false, 64}), "Unsupported BMP header in bad.bmp\n"),
      {"missing picture",
       with({{"ab.tlb", keep}}),
       {"ab", "f.bmp", "none.bmp"},
       "Failed to open picture none.bmp: No such file or directory\n",
       1,
       with({{"ab.tlb", keep}})},
      {"no pictures", with({}), {"ab"}, "Usage: PACKLIB <file name> <picture>...\n", 1, with({})},
      {"name of 76 characters",
       with({}),
       {std::string(76, 'n'), "f.bmp"},
       "Name too long (at most 75 characters)\n",
       1,
       with({})},
      {"missing directory",
       with({}),
       {"none/ab", "f.bmp"},
       "Failed to create library file none/ab.tlb: No such file or directory\n",
       1,
       with({})},
  };
  {
    // Widths 1 to 16 at 4 bits in both row orders, each row's bytes past its
    // last column (the odd column's other nibble, the padding) set: they
    // are no pixels.
    std::vector<std::string> args = {"ab"};
    // args and ps grow in step and fix the order of the records. files is a map sorted by name, so
    // it must not be used for the order.
    std::vector<picture> ps;
    std::map<std::string, std::string> files;
    for (std::uint16_t w = 1; w <= 16; ++w)
      for (bool topdown : {false, true}) {
        picture p = ramp(w, 3);
        p.rows[1][0] = 'F';  // no two rows alike
        std::string b = indexedbmp({p, 4, topdown});
        // BMP rows are padded to 4 bytes: at width 9, (36 + 31) / 32 * 4 gives 8. The pixels end
        // the file, so three rows back from the end is where they begin.
        const std::size_t rowbytes = (w * 4u + 31) / 32 * 4, data = b.size() - 3 * rowbytes;
        for (std::size_t y = 0; y < 3; ++y) {
          const std::size_t row = data + y * rowbytes;
          // With an odd width the last column is the high nibble of byte w / 2; the low nibble is
          // set and the pixel kept. At width 9 that is byte 4.
          if (w % 2 != 0) b[row + w / 2] = static_cast<char>(b[row + w / 2] | 0x0F);
          // Starts at the first byte that holds no pixel: at width 9 bytes 5 to 7 are set, at
          // width 8 the row is full and the loop does nothing.
          for (std::size_t x = (w + 1u) / 2; x < rowbytes; ++x) b[row + x] = '\xFF';
        }
        const std::string name = std::to_string(w) + (topdown ? "t.bmp" : "b.bmp");
        files[name] = b;
        args.push_back(name);
        ps.push_back(p);
      }
    auto out = files;
    // The expected library is built from ps, which never saw the set bits, so any that reach a
    // record make the case fail.
    out["ab.tlb"] = libof(ps);
    cs.push_back({"every width at 4 bits, bytes past the last column set", files, args, logof(libof(ps), ps), 0, out});
  }
  {
    // 481 records of 136 bytes fit the 16-bit end offsets, 482 do not.
    std::vector<std::string> args = {"ab"};
    // 481 * 136 is 65416, which still fits in 65535, while 482 * 136 is 65552. Only the last
    // argument goes over, so the check is tested right at its limit.
    for (int i = 0; i < 482; ++i) args.push_back("r.bmp");
    cs.push_back({"records past 65535 bytes", with({{"ab.tlb", keep}}), args,
                  "Too many pictures: the records pass 65535 bytes at r.bmp\n", 1, with({{"ab.tlb", keep}})});
  }
  return cs;
}

class Packlib : public testing::TestWithParam<filecase> {};
TEST_P(Packlib, Run) { checkcase("packlib", GetParam()); }
// GoogleTest calls packcases() while registering the tests, before a test body runs. Test names
// come from the case titles through paramname and must be unique within the suite, so a new case
// needs a title of its own.
INSTANTIATE_TEST_SUITE_P(Cases, Packlib, testing::ValuesIn(packcases()), paramname<filecase>);

// Pictures whose palette is not the library's, as converters save them: the
// pixels are mapped by colour. The library palette holds black, green, red
// and white more than once; for those the bitmap being replaced decides.

// The library palette's entries in reverse order, and art recoloured to
// match: the same colours under other indexes.
const std::string reversedcolours = [] {
  std::string all = library_colours, out;
  // An entry is six hex digits and a space, so entry i starts at 7 * i: entry 15 is read from 105
  // and comes out first. The last one gets no space after it.
  for (int i = 15; i >= 0; --i) out += all.substr(7 * static_cast<std::size_t>(i), 6) + (i ? " " : "");
  return out;
}();
// Replaces index v by 15 - v, with '.' counting as 0: '1' becomes 'E' and '.' becomes 'F'. Under
// reversedcolours each pixel then shows the colour it had, as entry 14 there holds the library's
// entry 1.
picture reversedart(picture p) {
  for (auto& row : p.rows)
    for (char& c : row) c = "FEDCBA9876543210"[c == '.' ? 0 : std::stoi(std::string(1, c), nullptr, 16)];
  return p;
}

// Covers the three outcomes for a pixel's colour: one library entry has it, several have it and
// the older bitmap must choose, or none has it. The failing cases expect the older library, if
// there was one, to survive.
std::vector<filecase> colourcases() {
  // Colours that one library entry alone has: 4, 6, 11, 12, 13, 14.
  const picture unique{6, 2, {"46BCDE", "EDCB64"}};
  const picture f = letterF();  // 1 and 2 green, 3 red, F white: all shared
  picture g = f, h = f;         // g: one pixel white; h: f's colours under their other entries
  // Row 0, column 4 turns white while h keeps another colour there. The pixels before it can be
  // settled from h, so the error has to name (4, 0).
  g.rows[0][4] = 'F';
  for (auto& row : h.rows)
    for (char& c : row) c = c == '.' ? '8' : c == '1' ? 'A' : c == '2' ? '5' : c == '3' ? '9' : '7';
  const std::string shared = "shared by library entries ";
  std::string logtail;  // the sizes part of the log line, set before each case
  // Makes a case with a single picture. An empty older means there is no library before the run,
  // and an empty after means that the run fails and leaves things as they were. logtail is
  // captured by reference and read during the call, so it must be set before the cases are made.
  const auto one = [&logtail](const std::string& title, const std::string& bmp, const std::string& older,
                              const std::string& err, const std::string& after) {
    std::map<std::string, std::string> before = {{"p.bmp", bmp}}, files = before;
    if (!older.empty()) before["ab.tlb"] = older;
    files["ab.tlb"] = after.empty() ? older : after;
    // The assignment above creates the key even when both strings are empty. It is erased again,
    // or the case would expect an empty ab.tlb instead of none.
    if (files["ab.tlb"].empty()) files.erase("ab.tlb");
    // The 16 bytes taken off are the 12 before the index and one 4-byte entry, which leaves the
    // record: 7 rows give 8 + 56 = 64.
    const std::string log = err.empty() ? "Length of file: " + std::to_string(after.size()) +
                                              "\nNumber of bitmaps in file: 1\nBM 0: len " +
                                              std::to_string(after.size() - 16) + logtail
                                        : err;
    return filecase{title, before, {"ab", "p.bmp"}, log, err.empty() ? 0 : 1, files};
  };
  const std::string uniquelib = libof({unique}), hlib = libof({h}), flib = libof({f});
  std::vector<filecase> cs;
  logtail = ", size: 6/8X2\n";
  for (filecase c : {
           one("reordered palette, colours of one entry each",
               indexedbmp({reversedart(unique), 4, false, 40, 0, reversedcolours}), "", "", uniquelib),
           one("24 bits a pixel", indexedbmp({unique, 24}), "", "", uniquelib),
           one("32 bits with the usual masks", indexedbmp({unique, 32, true, 124, 3}), "", "", uniquelib),
           one("32 bits, masks after a 40-byte header", indexedbmp({unique, 32, false, 40, 3}), "", "", uniquelib),
       })
    cs.push_back(c);
  logtail = ", size: 5/8X7\n";
  // hlib and flib hold the same colours under different indexes, so the result shows which rule
  // was applied. Reordered or truecolour art must give hlib, taken from the older bitmap, while
  // art with the library's own palette must give flib although hlib is there.
  for (filecase c : {
           one("shared colours take the older bitmap's entries",
               indexedbmp({reversedart(f), 4, false, 40, 0, reversedcolours}), hlib, "", hlib),
           one("shared colours in truecolour too", indexedbmp({f, 24}), hlib, "", hlib),
           one("the library's own palette keeps its indexes", indexedbmp({f}), hlib, "", flib),
           one("a shared colour with no older library", indexedbmp({f, 24}), "",
               "Picture p.bmp: pixel (0, 0) is #00ff00, " + shared + "1, 2, 5, 10\n", ""),
           one("an older bitmap of another size does not decide", indexedbmp({f, 24}), libof({ramp(5, 6)}),
               "Picture p.bmp: pixel (0, 0) is #00ff00, " + shared + "1, 2, 5, 10\n", ""),
           one("an older pixel of another colour does not decide", indexedbmp({g, 24}), libof({h}),
               "Picture p.bmp: pixel (4, 0) is #ffffff, " + shared + "7, 15\n", ""),
           one("a colour the library lacks",
               indexedbmp({unique, 4, false, 40, 0, "000000 000000 000000 000000 123456"}), "",
               "Picture p.bmp: pixel (0, 0) is #123456, no library colour\n", ""),
           one(
               "masks other than the usual ones",
               [&] {
                 std::string b = indexedbmp({unique, 32, false, 124, 3});
                 // The red mask begins 40 bytes into the info header, after the 14 bytes of the
                 // file header: byte 54.
                 b[54] = 0x1F;  // a red mask of five bits
                 return b;
               }(),
               "", "Compressed BMP not supported: p.bmp\n", ""),
       })
    cs.push_back(c);
  return cs;
}

class PacklibColours : public testing::TestWithParam<filecase> {};
TEST_P(PacklibColours, Run) { checkcase("packlib", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, PacklibColours, testing::ValuesIn(colourcases()), paramname<filecase>);

// A directory is iterated in no particular order. peeklib numbers its pictures with two upper-case
// hex digits, and digits sort before capitals, so name order is also record order.
std::vector<std::string> sorted(const fs::path& dir, const std::string& ext) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PacklibRoundTrip, SampleLibraryComesBackByteForByte) {
  scratch s;
  const std::string sample = readfile(std::string(GRIDKIT_DATA_DIR) + "/terrain.tlb");
  s.put("terrain.tlb", sample);
  ASSERT_EQ(s("peeklib", {"terrain"}).status, 0);
  std::vector<std::string> args = {"again"};
  for (const auto& n : sorted(s.dir(), ".bmp")) args.push_back(n);
  // The library's name and 256 pictures. If peeklib wrote too few, the test stops here and not at
  // a puzzling difference in the bytes.
  ASSERT_EQ(args.size(), 257u);
  run r = s("packlib", args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.get("again.tlb"), sample);
}

TEST(PacklibRoundTrip, PicturesComeBackIdenticalInPixels) {
  scratch s;
  const std::vector<picture> ps = {letterF(), ramp(1, 1), ramp(15, 10), ramp(16, 16), ramp(8, 40)};
  std::vector<std::string> args = {"ab"};
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const std::string name = std::string("p") + char('0' + i) + ".bmp";
    // Mixes depth and row order: pictures 0 and 3 are top-down, 1 and 3 are 8-bit. The digit in
    // the name allows ten pictures at most.
    s.put(name, indexedbmp({ps[i], i % 2 ? 8u : 4u, i % 3 == 0}));
    args.push_back(name);
  }
  ASSERT_EQ(s("packlib", args).status, 0);
  fs::create_directory(s / "out");
  // peeklib runs in out with a name that leads back up, so the pictures must appear beside the
  // library and not in the working directory.
  ASSERT_EQ(runtool("peeklib", {"../ab"}, s / "out").status, 0);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "../ab%02X.bmp", static_cast<unsigned>(i));
    const std::string bmp = readfile(s / "out" / name);
    // What peeklib writes is 4-bit whatever the depth of the source. The pixels begin at 118: 14
    // bytes of file header, 40 of info header and 16 palette entries of 4 bytes.
    EXPECT_EQ(bmp.substr(118), packed(ps[i])) << name;
  }
  // Nothing else is left behind: no unfinished library beside the real one.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ab.tlb", "ab00.bmp", "ab01.bmp", "ab02.bmp", "ab03.bmp", "ab04.bmp",
                                             "out", "p0.bmp", "p1.bmp", "p2.bmp", "p3.bmp", "p4.bmp"}));
}

TEST(PacklibRoundTrip, PicturesSavedByAPaintProgram) {
  const std::string found = onpath("convert");
  const char* convert = found.c_str();
  if (found.empty()) GTEST_SKIP() << "ImageMagick is not installed (apt-get install imagemagick)";
  scratch s;
  const std::string sample = readfile(std::string(GRIDKIT_DATA_DIR) + "/terrain.tlb");
  s.put("terrain.tlb", sample);
  ASSERT_EQ(s("peeklib", {"terrain"}).status, 0);
  const std::string original = s.get("terr00.bmp");
  // Tile 0 uses colours the library palette holds twice (1, 5, 9).
  const auto nibble = [](const std::string& bmp, int x, int y) {  // 16 x 16, bottom row first
    const auto b = static_cast<unsigned char>(bmp.at(118 + 8 * static_cast<std::size_t>(15 - y) + x / 2));
    return x % 2 == 0 ? b >> 4 : b & 0x0F;
  };
  // Guards the premise: without a shared colour in the tile, the older library would have nothing
  // to decide.
  ASSERT_EQ(nibble(original, 0, 15) % 4, 1u);
  // Paint pixel (3, 3) yellow, library entry 6 alone, saved as a 4-bit
  // palette picture and as ImageMagick writes a picture by default.
  const std::pair<const char*, const char*> saves[] = {{"4-bit palette", "-type Palette BMP3:"}, {"default", ""}};
  for (const auto& [how, format] : saves) {
    SCOPED_TRACE(how);
    // Each pass overwrites both files, so both are put back. The library must be the sample again,
    // as it is the one that settles the shared colours.
    s.put("terr00.bmp", original);
    s.put("terrain.tlb", sample);
    const std::string cmd = std::string("cd '") + s.dir().string() + "' && " + convert +
                            " terr00.bmp -fill '#ffff00' -draw 'point 3,3' " + format + "painted.bmp 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The painted picture takes the tile's place. Left under its own name it would be picked up by
    // the listing below as a 257th picture.
    fs::rename(s / "painted.bmp", s / "terr00.bmp");
    std::vector<std::string> args = {"terrain"};
    for (const auto& n : sorted(s.dir(), ".bmp")) args.push_back(n);
    run r = s("packlib", args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Exactly that pixel changed: the other records are as they were, and
    // the bitmap extracted again differs in that one index.
    const std::string packed = s.get("terrain.tlb");
    // The records follow 12 bytes and 256 index entries, so record 0 covers bytes 1036 to 1171.
    // The header and index are compared too, as no record changes its length.
    const std::size_t record0 = 12 + 4 * 256, record1 = record0 + 136;
    ASSERT_EQ(packed.size(), sample.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing kilobytes of binary data.
    EXPECT_TRUE(packed.substr(0, record0) == sample.substr(0, record0));
    EXPECT_TRUE(packed.substr(record1) == sample.substr(record1));
    ASSERT_EQ(s("peeklib", {"terrain"}).status, 0);
    const std::string again = s.get("terr00.bmp");
    // Comparing indexes, not colours, also catches a shared colour that came back under its other
    // entry.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(nibble(again, x, y), x == 3 && y == 3 ? 6u : nibble(original, x, y)) << "pixel " << x << ", " << y;
  }
}

}  // namespace
