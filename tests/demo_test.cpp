// SPDX-License-Identifier: MIT
// The README's first command, run on the sample data: every picture it
// makes is compared with one made independently from the demo's own fields
// and tile file, and those inputs with digests recorded once and reviewed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "harness.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

std::vector<std::string> panellines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, 32));
  return padlines(lines);
}

}  // namespace

TEST(Demo, EveryPictureIsTheOneItsFieldsAndTilesMake) {
  scratch s;
  const std::string cmd = std::string("cd '") + s.dir().string() +
                          "' && GRIDKIT_BIN='" GRIDKIT_BIN_DIR "' GRIDKIT_DATA='" GRIDKIT_DATA_DIR
                          "' '" GRIDKIT_SOURCE_DIR "/demo' out > demo.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readfile(s / "demo.log");
  const fs::path out = s / "out";
  const std::string log = readfile(s / "demo.log");
  EXPECT_NE(log.find("Pictures in"), std::string::npos);
  EXPECT_NE(log.find("The tools are in " GRIDKIT_BIN_DIR ": put it on your PATH"), std::string::npos) << log;
  EXPECT_NE(log.find("worked examples"), std::string::npos) << log;

  // The sample data and the two fields, as reviewed when they were made:
  // the terrain's joined families, GRIDKIT spelled in walls, the seeded
  // field; the world is the sample data's own.
  const std::pair<const char*, const char*> recorded[] = {
      {"terrain.tlb", "50b1b7a01fc42440"}, {"kavro.fon", "bbfef1262718cde1"}, {"zmap.txt", "1234861c7ab3c18d"},
      {"terrain.dat", "93b1724c0014b214"}, {"hello.fld", "853839da6b3cc9ab"}, {"island.fld", "18a5061755de42b1"},
  };
  for (const auto& [name, want] : recorded) EXPECT_EQ(digest(readfile(out / name)), want) << name;
  for (const char* name : {"world.fld", "terrain.tsx"})
    EXPECT_TRUE(readfile(out / name) == readfile(fs::path(GRIDKIT_DATA_DIR) / name)) << name;

  const std::string tiles = readfile(out / "terrain.dat"), font = readfile(out / "kavro.fon");
  const std::string world = readfile(out / "world.fld");
  EXPECT_TRUE(readfile(out / "world-tiles.bmp") == gridpicfile(world, tiles));
  EXPECT_TRUE(readfile(out / "world-key.bmp") == gridkeyfile(world));
  for (const char* f : {"hello", "island"}) {
    SCOPED_TRACE(f);
    const std::string fld = readfile(out / (std::string(f) + ".fld"));
    const std::string text = readfile(out / (std::string(f) + ".txt"));
    EXPECT_TRUE(readfile(out / (std::string(f) + "-tiles.bmp")) == gridpicfile(fld, tiles));
    EXPECT_TRUE(readfile(out / (std::string(f) + "-key.bmp")) == gridkeyfile(fld));
    EXPECT_TRUE(readfile(out / (std::string(f) + "-note.bmp")) == gridnotefile(fld, tiles, panellines(text), font));
  }

  // Each library bitmap is a 16 x 16 tile: its picture holds the same
  // packed rows as the tile file.
  ASSERT_EQ(tiles.size(), 256u * 128);
  const auto pictures = std::distance(fs::directory_iterator(out / "tiles"), fs::directory_iterator());
  EXPECT_EQ(pictures, 256);
  for (unsigned n = 0; n < 256; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "terr%02X.bmp", n);
    EXPECT_TRUE(readfile(out / "tiles" / name) == bmphead4(16, 16, 128, library_colours) + tiles.substr(128 * n, 128))
        << name;
  }
}
