// SPDX-License-Identifier: MIT
// gridview --diff OLD NEW PAGE as a process: what it refuses, leaving the
// folder as it was, and the page it writes. What the page shows is the
// browser tests' part; these runs are the ones the sanitizers see.
#include <gtest/gtest.h>

#include "harness.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

const std::string tiles = tilefile(256);
const std::string oldfield = mixedfield(83), newfield = [] {
  std::string f = mixedfield(83);
  f[5] = 'S', f[64 * 63 + 2] = 'F';  // row 0 column 5, row 63 column 2
  return f;
}();

std::map<std::string, std::string> laid(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> files{{"terrain.dat", tiles}, {"old.fld", oldfield}, {"new.fld", newfield},
                                           {"page.html", "an older page"}};
  for (auto& [name, bytes] : extra) files[name] = bytes;
  return files;
}

std::vector<filecase> diffcases() {
  const std::string usage = "Usage: gridview <field name>\n       gridview --diff <old field> <new field> <page>\n";
  auto without = [](std::string name) {
    auto files = laid();
    files.erase(name);
    return files;
  };
  return {
      {"two files but no page", laid(), {"--diff", "old.fld", "new.fld"}, usage, 1, laid()},
      {"diff in the wrong place", laid(), {"old.fld", "--diff", "new.fld", "page.html"}, usage, 1, laid()},
      {"no tiles", without("terrain.dat"), {"--diff", "old.fld", "new.fld", "page.html"},
       "Failed to open terrain.dat: No such file or directory (run tilebake first)\n", 1, without("terrain.dat")},
      {"no old field", without("old.fld"), {"--diff", "old.fld", "new.fld", "page.html"},
       "Failed to open old.fld: No such file or directory\n", 1, without("old.fld")},
      {"no new field", without("new.fld"), {"--diff", "old.fld", "new.fld", "page.html"},
       "Failed to open new.fld: No such file or directory\n", 1, without("new.fld")},
      {"a short old field", laid({{"old.fld", "ten bytes!"}}), {"--diff", "old.fld", "new.fld", "page.html"},
       "Failed to read old.fld: a field is 4096 bytes, it holds 10\n", 1, laid({{"old.fld", "ten bytes!"}})},
  };
}

class GridviewDiff : public testing::TestWithParam<filecase> {};
TEST_P(GridviewDiff, RefusesAndLeavesTheFolderAsItWas) { checkcase("gridview", GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, GridviewDiff, testing::ValuesIn(diffcases()), paramname<filecase>);

TEST(GridviewDiff, WritesOnePageNamedAsGivenAndNothingElse) {
  // Fields as git hands them: any path, any ending; the page where it is told.
  scratch s;
  s.put("terrain.dat", tiles);
  fs::create_directories(s / "a");
  s.put("a/island.fld.old", oldfield);
  s.put("new", newfield);
  s.put("out.html", "an older page");
  run r = s("gridview", {"--diff", "a/island.fld.old", "new", "out.html"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string page = s.get("out.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 40);
  EXPECT_NE(page.find("a/island.fld.old \u2192 new"), std::string::npos) << "the title names both files";
  EXPECT_EQ(s.files().size(), 4u) << "something more was written";
  // The same two fields the other way round make another page.
  ASSERT_EQ(s("gridview", {"--diff", "new", "a/island.fld.old", "back.html"}).status, 0);
  EXPECT_NE(s.get("back.html"), page);
}

}  // namespace
