// The README's first command, run on the sample data.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"

using namespace gktest;

TEST(Demo, EveryPictureIsAWholeBmpOfItsSize) {
  scratch s;
  const std::string cmd = std::string("cd '") + s.dir().string() +
                          "' && GRIDKIT_BIN='" GRIDKIT_BIN_DIR "' GRIDKIT_DATA='" GRIDKIT_DATA_DIR
                          "' '" GRIDKIT_SOURCE_DIR "/demo' out > demo.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readfile(s / "demo.log");
  struct want {
    const char* name;
    std::uint32_t width, height;
  };
  const want pictures[] = {{"hello-tiles.bmp", 1024, 1024}, {"hello-key.bmp", 256, 256},
                           {"hello-note.bmp", 1280, 1024},  {"island-tiles.bmp", 1024, 1024},
                           {"island-key.bmp", 256, 256},    {"island-note.bmp", 1280, 1024}};
  for (const want& w : pictures) {
    SCOPED_TRACE(w.name);
    const std::string b = readfile(s / "out" / w.name);
    ASSERT_GE(b.size(), 118u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(getle32(b, 2), b.size());
    EXPECT_EQ(getle32(b, 10), 118u);
    EXPECT_EQ(getle32(b, 18), w.width);
    EXPECT_EQ(getle32(b, 22), w.height);
    EXPECT_EQ(b.size(), 118u + w.width * w.height / 2);
  }
  std::size_t tiles = 0;
  for (const auto& e : fs::directory_iterator(s / "out" / "tiles")) {
    const std::string b = readfile(e.path());
    EXPECT_EQ(b.size(), 246u) << e.path();
    ++tiles;
  }
  EXPECT_EQ(tiles, 256u);
  EXPECT_NE(readfile(s / "demo.log").find("Pictures in"), std::string::npos);
}
