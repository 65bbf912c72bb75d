// SPDX-License-Identifier: MIT
// What every tool answers to --help and --version, and where peeklib puts
// its pictures when NAME has a folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "libfixture.h"

using namespace gktest;

namespace {

// Every tool the build made, from its own list: a tool added later is
// checked without a word here.
std::vector<std::string> tools() {
  std::vector<std::string> all;
  const std::string list = GRIDKIT_TOOLS;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    all.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return all;
}

TEST(HelpAndVersion, TheBuildsListHoldsEveryToolOfTheKit) {
  const auto all = tools();
  for (const char* tool : {"peeklib", "packlib", "tilebake", "gridpic", "gridkey", "gridnote", "gridtext", "gridrand"})
    EXPECT_NE(std::find(all.begin(), all.end(), tool), all.end()) << tool;
}

TEST(ManPages, EveryToolIsFoundByAproposAndInTheOverview) {
  // Its NAME line says gridkit, and gridkit(7) names it.
  const std::string overview = readfile(std::string(GRIDKIT_SOURCE_DIR) + "/man/gridkit.7");
  for (const std::string& tool : tools()) {
    SCOPED_TRACE(tool);
    const std::string page = readfile(std::string(GRIDKIT_SOURCE_DIR) + "/man/" + tool + ".1");
    const auto name = page.find(".SH NAME\n");
    ASSERT_NE(name, std::string::npos);
    const std::string line = page.substr(name + 9, page.find('\n', name + 9) - name - 9);
    EXPECT_TRUE(line.starts_with(tool + " \\- ")) << line;
    EXPECT_NE(line.find("gridkit"), std::string::npos) << line;
    EXPECT_NE(overview.find(".BR " + tool + " ("), std::string::npos);
  }
}

TEST(HelpAndVersion, EveryToolAnswersOnStandardOutputAndMakesNothing) {
  for (const std::string& tool : tools()) {
    SCOPED_TRACE(tool);
    scratch s;
    // What follows the first argument does not matter, and no input is needed.
    run help = s(tool, {"--help", "00"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with(std::string("Usage: ") + tool)) << help.out;
    EXPECT_TRUE(help.out.ends_with(std::string("\nSee ") + tool + "(1).\n")) << help.out;
    EXPECT_GE(std::count(help.out.begin(), help.out.end(), '\n'), 3);
    // Every line within the 80 columns of a terminal.
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_LE(end - at, 80u) << help.out.substr(at, end - at);
    run version = s(tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(tool) + " (gridkit) " GRIDKIT_VERSION "\n");
    EXPECT_TRUE(s.files().empty());
  }
}

TEST(HelpAndVersion, OnlyTheExactFirstArgumentCounts) {
  scratch s;
  // Any other argument is a name as before, a leading '-' included.
  EXPECT_EQ(s("gridrand", {"--helpx", "00"}).status, 0);
  EXPECT_EQ(s("gridrand", {"-v", "00"}).status, 0);
  EXPECT_EQ(s("gridrand", {"00", "--help"}).status, 0);
  EXPECT_TRUE(s.has("--helpx.fld") && s.has("-v.fld") && s.has("00.fld"));
  EXPECT_EQ(s.files().size(), 3u);
  // A help that cannot be written is a failure.
  std::string cmd = toolpath("gridpic");
  cmd += " --help > /dev/full";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

struct placecase {
  std::string name;     // the argument
  std::string library;  // where the library lies, from the run's folder
  std::string first;    // where bitmap 0's picture goes, from the run's folder
};

// The name of bitmap 1's picture beside bitmap 0's.
std::string secondof(std::string first) {
  const auto at = first.rfind("00.bmp");
  return first.substr(0, at) + "01.bmp";
}

TEST(PeeklibFolders, PicturesGoBesideTheLibraryAndNowhereElse) {
  const placecase cases[] = {
      {"terrain", "terrain.tlb", "terr00.bmp"},
      {"ab", "ab.tlb", "ab00.bmp"},
      {"tiles/terrain", "tiles/terrain.tlb", "tiles/terr00.bmp"},
      {"./terrain", "terrain.tlb", "terr00.bmp"},
      {"../x/lib", "../x/lib.tlb", "../x/lib00.bmp"},
      {"deep/er/library", "deep/er/library.tlb", "deep/er/libr00.bmp"},
  };
  const std::string lib = tiles(2).bytes();
  for (const placecase& c : cases) {
    SCOPED_TRACE(c.name);
    scratch s;
    fs::create_directories(s / "run");
    fs::create_directories((s / "run" / c.library).parent_path());
    writefile(s / "run" / c.library, lib);
    run r = runtool("peeklib", {c.name}, s / "run");
    EXPECT_EQ(r.status, 0) << r.err;
    // The library and its two pictures, and nothing anywhere else.
    const fs::path first = fs::weakly_canonical(s / "run" / c.first);
    const fs::path second = fs::weakly_canonical(s / "run" / secondof(c.first));
    std::map<std::string, std::string> want = {
        {fs::relative(fs::weakly_canonical(s / "run" / c.library), s.dir()).string(), lib},
        {fs::relative(first, s.dir()).string(), ""},
        {fs::relative(second, s.dir()).string(), ""}};
    auto got = s.files();
    for (auto& [name, bytes] : got)
      if (name.ends_with(".bmp")) bytes.clear();
    EXPECT_EQ(got, want);
  }
}

TEST(PeeklibFolders, AnAbsoluteName) {
  scratch s;
  s.put("terrain.tlb", tiles(1).bytes());
  scratch elsewhere;
  run r = runtool("peeklib", {(s / "terrain").string()}, elsewhere.dir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(s.has("terr00.bmp"));
  EXPECT_TRUE(elsewhere.files().empty());
}

}  // namespace
