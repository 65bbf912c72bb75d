// Every tool against inputs it cannot open and outputs it cannot make or
// fill: each ends with its message and status, and no early failure makes,
// truncates or changes an output that was there before.
#include <gtest/gtest.h>

#include "harness.h"
#include "libfixture.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

// A tool's normal job, its inputs in the order it opens them, and its output.
struct job {
  std::string tool;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> inputs;  // file, message when it cannot be opened
  std::string output;
  std::string createmsg, fullmsg;  // "" where the case does not apply
  int createstatus, fullstatus;
  bool opensoutputfirst = false;  // the makers: an input's failure leaves a new empty output
};

std::vector<job> jobs() {
  const std::string lib = tiles(3).bytes(), tilesfile = tilefile(100), font = fontfile(129), fld = mixedfield(83);
  std::vector<job> all = {
      {"peeklib",
       {"ab"},
       {{"ab.tlb", lib}},
       {{"ab.tlb", "Failed to open .TLB file\n"}},
       "ab00.bmp",
       "Failed to open BMP file\n",
       "Failed to write BMP file ab00.bmp\n",
       0,
       0},
      {"tilebake",
       {},
       {{"terrain.tlb", lib}},
       {{"terrain.tlb", "Failed to open TERRAIN.TLB file\n"}},
       "terrain.dat",
       "Failed to open TERRAIN.DAT output file\n",
       "Failed to write TERRAIN.DAT output file\n",
       1,
       1},
      {"gridpic",
       {"ab"},
       {{"terrain.dat", tilesfile}, {"ab.fld", fld}},
       {{"terrain.dat", "Failed to open tile file\n"}, {"ab.fld", "Failed to open field file\n"}},
       "ab.bmp",
       "Failed to open BMP file\n",
       "Failed to write BMP file ab.bmp\n",
       1,
       255},
      {"gridkey",
       {"ab"},
       {{"ab.fld", fld}},
       {{"ab.fld", "Failed to open field file\n"}},
       "ab.bmp",
       "Failed to open BMP file\n",
       "Failed to write BMP file ab.bmp\n",
       1,
       255},
      {"gridnote",
       {"ab", "notes.txt"},
       {{"terrain.dat", tilesfile}, {"kavro.fon", font}, {"notes.txt", "a note\n"}, {"ab.fld", fld}},
       {{"terrain.dat", "Failed to open tile file\n"},
        {"kavro.fon", "Failed to open font file\n"},
        {"notes.txt", "Failed to open text file\n"},
        {"ab.fld", "Failed to open field file\n"}},
       "ab.bmp",
       "Failed to open BMP file\n",
       "Failed to write BMP file ab.bmp\n",
       1,
       255},
      {"gridtext",
       {"ab", "Hi"},
       {{"zmap.txt", std::string("Hi")}, {"kavro.fon", font}},
       {{"zmap.txt", "Cold not open charfile\n"}, {"kavro.fon", "Cold not open font file\n"}},
       "ab.fld",
       "Failed to create file ab.fld\n",
       "Failed to write file ab.fld\n",
       1,
       255,
       true},
      {"gridrand",
       {"ab", "00"},
       {},
       {},
       "ab.fld",
       "Failed to create field file ab.fld\n",
       "Failed to write field file ab.fld\n",
       1,
       255,
       true},
      {"packlib",
       {"ab", "p.bmp"},
       {{"p.bmp", ""}},
       {{"p.bmp", "Failed to open picture p.bmp\n"}},
       "ab.tlb",
       "Failed to write library file ab.tlb\n",
       "",
       255,
       0},
  };
  // A real picture for packlib: the first bitmap of a library, extracted.
  scratch s;
  s.put("ab.tlb", lib);
  runtool("peeklib", {"ab"}, s.dir());
  all.back().files["p.bmp"] = s.get("ab00.bmp");
  return all;
}

struct hostile {
  std::string title;
  job j;
  std::string broken;  // the file made unusable
  enum { missing, directory, full } how;
  std::string err;
  int status;
};

void PrintTo(const hostile& h, std::ostream* os) { *os << h.title; }

std::vector<hostile> hostilecases() {
  std::vector<hostile> cs;
  for (const job& j : jobs()) {
    for (const auto& [file, msg] : j.inputs) {
      cs.push_back({j.tool + " " + file + " missing", j, file, hostile::missing, msg, 1});
      cs.push_back({j.tool + " " + file + " a directory", j, file, hostile::directory, msg, 1});
    }
    cs.push_back({j.tool + " output a directory", j, j.output, hostile::directory, j.createmsg, j.createstatus});
    if (!j.fullmsg.empty())
      cs.push_back({j.tool + " output on a full device", j, j.output, hostile::full, j.fullmsg, j.fullstatus});
  }
  return cs;
}

class Hostile : public testing::TestWithParam<hostile> {};

TEST_P(Hostile, EndsWithItsMessageAndLeavesOutputsAlone) {
  const hostile& c = GetParam();
  scratch s;
  for (const auto& [name, bytes] : c.j.files) s.put(name, bytes);
  const bool outputbroken = c.broken == c.j.output;
  const std::string before = "an output from before";
  if (!outputbroken) s.put(c.j.output, before);
  if (c.how == hostile::missing) fs::remove(s / c.broken);
  if (c.how == hostile::directory) fs::remove(s / c.broken), fs::create_directory(s / c.broken);
  if (c.how == hostile::full) fs::create_symlink("/dev/full", s / c.broken);
  const auto snapshot = s.files();

  run r = s(c.j.tool, c.j.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  // The message stands alone on its line; it ends the run but where a
  // library tool logs on past a picture it could not write.
  EXPECT_NE(("\n" + r.err).find("\n" + c.err), std::string::npos) << r.err;
  if (c.j.tool != "peeklib" || !outputbroken) {
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
  }

  auto after = s.files();
  for (const auto& [name, bytes] : snapshot) {
    if (name == c.j.output && c.j.tool == "peeklib") continue;  // other bitmaps still get their pictures
    if (name == c.j.output && !outputbroken && c.status == 0) continue;
    EXPECT_EQ(after[name], bytes) << name << " changed";
  }
  for (const auto& [name, bytes] : after) {
    if (snapshot.count(name)) continue;
    const bool picture = c.j.tool == "peeklib" && name.ends_with(".bmp");
    EXPECT_TRUE(picture) << name << " was made by a failed run";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, testing::ValuesIn(hostilecases()), paramname<hostile>);

TEST(HostileNames, MissingDirectoriesInPaths) {
  scratch s;
  s.put("terrain.dat", tilefile(4));
  s.put("kavro.fon", fontfile(129));
  s.put("zmap.txt", "AB");
  s.put("ab.fld", mixedfield(4));
  const std::tuple<const char*, std::vector<std::string>, const char*> runs[] = {
      {"peeklib", {"none/ab"}, "Failed to open .TLB file\n"},
      {"gridpic", {"none/ab"}, "Failed to open field file\n"},
      {"gridkey", {"none/ab"}, "Failed to open field file\n"},
      {"gridnote", {"ab", "none/notes.txt"}, "Failed to open text file\n"},
      {"gridtext", {"none/ab", "A"}, "Failed to create file none/ab.fld\n"},
      {"gridrand", {"none/ab", "0"}, "Failed to create field file none/ab.fld\n"},
      {"packlib", {"ab", "none/p.bmp"}, "Failed to open picture none/p.bmp\n"},
  };
  const auto snapshot = s.files();
  for (const auto& [tool, args, msg] : runs) {
    run r = s(tool, args);
    EXPECT_EQ(r.err, msg) << tool;
    EXPECT_EQ(r.status, 1) << tool;
  }
  EXPECT_EQ(s.files(), snapshot);
}

}  // namespace
