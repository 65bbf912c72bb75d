// packlib: pictures back into a library, and the round trip with peeklib.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "bmp.h"
#include "harness.h"
#include "libfixture.h"

using namespace gktest;

namespace {

std::string logof(const std::string& lib, const std::vector<picture>& ps) {
  std::string log = "Length of file: " + std::to_string(lib.size()) +
                    "\nNumber of bitmaps in file: " + std::to_string(ps.size()) + "\n";
  for (std::size_t i = 0; i < ps.size(); ++i)
    log += "BM " + std::to_string(i) + ": len " + std::to_string(8 + 8 * ps[i].height) +
           ", size: " + std::to_string(ps[i].width) + "/" + std::to_string(paddedwidth(ps[i].width)) + "X" +
           std::to_string(ps[i].height) + "\n";
  return log;
}

std::string libof(const std::vector<picture>& ps) {
  library l;
  for (const auto& p : ps) {
    std::string r = planerecord(p);
    r.replace(4, 4, std::string(4, '\0'));  // packlib leaves the uninterpreted bytes 0
    l.records.push_back(r);
  }
  std::string b = l.bytes();
  for (std::size_t i = 0; i < ps.size(); ++i) b.replace(12 + 4 * i, 2, std::string(2, '\0'));
  return b;
}

std::vector<filecase> packcases() {
  const picture f = letterF(), r = ramp(16, 16), odd = ramp(9, 3);
  const std::string fb = indexedbmp({f}), rb = indexedbmp({r, 8, true, 124}), ob = indexedbmp({odd, 4, true, 108});
  const std::string lib = libof({f, r, odd});
  const std::map<std::string, std::string> in = {{"f.bmp", fb}, {"r.bmp", rb}, {"o.bmp", ob}};
  auto with = [&](std::map<std::string, std::string> m) {
    m.insert(in.begin(), in.end());
    return m;
  };
  const std::string keep = "the library before";
  auto refused = [&](const std::string& title, const std::string& bmp, const std::string& err) {
    return filecase{title, with({{"bad.bmp", bmp}, {"ab.tlb", keep}}), {"ab", "f.bmp", "bad.bmp"}, err,
                    1,     with({{"bad.bmp", bmp}, {"ab.tlb", keep}})};
  };
  picture sixteen{16, 1, {"0123456789ABCDEF"}};
  std::string high = indexedbmp({sixteen, 8});
  high[high.size() - 4] = 16;  // pixel 12 of the row is 16
  std::string rle = indexedbmp({f, 8, false, 40, 1});
  std::string deep = indexedbmp({f});
  deep[28] = 24;
  std::string cut = fb.substr(0, fb.size() - 1);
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
      refused("24 bits a pixel", deep, "Picture bad.bmp has 24 bits per pixel; 4 or 8 are supported\n"),
      refused("compressed", rle, "Compressed BMP not supported: bad.bmp\n"),
      refused("17 wide", indexedbmp({ramp(17, 2)}), "Picture bad.bmp is 17 pixels wide; 1 to 16 are supported\n"),
      refused("16 x 2048", indexedbmp({ramp(16, 2048)}),
              "Picture bad.bmp has 2048 rows; too many for a library bitmap\n"),
      refused("8-bit pixel above 15", high, "Picture bad.bmp has pixel value 16; at most 15 is supported\n"),
      refused("not a picture", "BZ" + std::string(60, '\0'), "Not a BMP picture: bad.bmp\n"),
      refused("cut short", cut, "Picture bad.bmp is cut short\n"),
      refused("unknown header", indexedbmp({f, 4, false, 64}), "Unsupported BMP header in bad.bmp\n"),
      {"missing picture",
       with({{"ab.tlb", keep}}),
       {"ab", "f.bmp", "none.bmp"},
       "Failed to open picture none.bmp\n",
       1,
       with({{"ab.tlb", keep}})},
      {"no pictures", with({}), {"ab"}, "Usage: PACKLIB <file name> <picture>...\n", 1, with({})},
      {"name of 76 characters",
       with({}),
       {std::string(76, 'n'), "f.bmp"},
       "Name too long (at most 75 characters)\n",
       1,
       with({})},
      {"missing directory", with({}), {"none/ab", "f.bmp"}, "Failed to create library file none/ab.tlb\n", 1, with({})},
  };
  {
    // 481 records of 136 bytes fit the 16-bit end offsets, 482 do not.
    std::vector<std::string> args = {"ab"};
    for (int i = 0; i < 482; ++i) args.push_back("r.bmp");
    cs.push_back({"records past 65535 bytes", with({{"ab.tlb", keep}}), args,
                  "Too many pictures: the records pass 65535 bytes at r.bmp\n", 1, with({{"ab.tlb", keep}})});
  }
  return cs;
}

class Packlib : public testing::TestWithParam<filecase> {};
TEST_P(Packlib, Run) { checkcase("packlib", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Packlib, testing::ValuesIn(packcases()), paramname<filecase>);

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
    s.put(name, indexedbmp({ps[i], i % 2 ? 8u : 4u, i % 3 == 0}));
    args.push_back(name);
  }
  ASSERT_EQ(s("packlib", args).status, 0);
  fs::create_directory(s / "out");
  ASSERT_EQ(runtool("peeklib", {"../ab"}, s / "out").status, 0);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "../a%02X.bmp", static_cast<unsigned>(i));
    const std::string bmp = readfile(s / "out" / name);
    EXPECT_EQ(bmp.substr(118), packed(ps[i])) << name;
  }
  // Nothing else is left behind: no unfinished library beside the real one.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a00.bmp", "a01.bmp", "a02.bmp", "a03.bmp", "a04.bmp", "ab.tlb", "out",
                                             "p0.bmp", "p1.bmp", "p2.bmp", "p3.bmp", "p4.bmp"}));
}

TEST(PacklibRoundTrip, PicturesSavedByAPaintProgram) {
  const char* convert = "/usr/bin/convert";
  if (!fs::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
  scratch s;
  const std::string sample = readfile(std::string(GRIDKIT_DATA_DIR) + "/terrain.tlb");
  s.put("terrain.tlb", sample);
  ASSERT_EQ(s("peeklib", {"terrain"}).status, 0);
  // Resave a few bitmaps as 8-bit and as top-down 4-bit pictures.
  std::vector<std::string> args = {"resaved"};
  const std::vector<std::string> picks = {"terr00.bmp", "terr35.bmp", "terr53.bmp", "terr83.bmp", "terrFF.bmp"};
  for (const auto& n : picks) {
    const std::string out = "im-" + n;
    const std::string cmd = std::string("cd '") + s.dir().string() + "' && " + convert + " " + n +
                            " -type Palette BMP3:" + out + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    args.push_back(out);
  }
  run r = s("packlib", args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The same pixels, though a paint program reorders palettes: compare the
  // colours the pictures show through the library palette.
  ASSERT_EQ(s("peeklib", {"resaved"}).status, 0);
  for (std::size_t i = 0; i < picks.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "resa%02X.bmp", static_cast<unsigned>(i));
    const std::string a = s.get(picks[i]), b = s.get(name);
    ASSERT_EQ(a.size(), b.size()) << name;
    for (std::size_t at = 118; at < a.size(); ++at) {
      auto colour = [](const std::string& pic, unsigned v) { return pic.substr(54 + 4 * v, 3); };
      unsigned x = static_cast<unsigned char>(a[at]), y = static_cast<unsigned char>(b[at]);
      ASSERT_EQ(colour(a, x >> 4), colour(b, y >> 4)) << name << " byte " << at;
      ASSERT_EQ(colour(a, x & 15), colour(b, y & 15)) << name << " byte " << at;
    }
  }
}

}  // namespace
