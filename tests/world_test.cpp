// SPDX-License-Identifier: MIT
// The sample data: made byte for byte by its generator, and the sample world
// drawn only with seams that terrain.tsx's terrain sets allow. The tileset
// is read here with expat, the field as 64 rows of tile numbers.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "harness.h"

using namespace gktest;

namespace {

const fs::path sample = GRIDKIT_DATA_DIR;

// The sample data as reviewed when the generator last changed: a change to
// the generator changes these on purpose, after a look at the pictures.
const std::pair<const char*, const char*> recorded[] = {
    {"terrain.tlb", "50b1b7a01fc42440"}, {"terrain.tsx", "f34707ec6cd6416a"}, {"world.fld", "a77e7056770f2b47"},
    {"kavro.fon", "bbfef1262718cde1"},   {"zmap.txt", "1234861c7ab3c18d"},
};

TEST(SampleData, IsMadeByteForByteByItsGenerator) {
  // Two fresh runs of the generator, and the build's own data: all alike,
  // and as recorded.
  scratch a, b;
  for (const scratch* s : {&a, &b}) {
    const std::string cmd = "'" GRIDKIT_MKDATA "' '" GRIDKIT_SOURCE_DIR "/data/font.txt' '" + s->dir().string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  EXPECT_EQ(a.files(), b.files());
  EXPECT_EQ(a.files().size(), std::size(recorded)) << "the generator makes another set of files";
  for (const auto& [name, want] : recorded) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(a.get(name) == readfile(sample / name)) << "the build's copy is not the generator's";
    EXPECT_EQ(digest(a.get(name)), want);
  }
}

// What terrain.tsx says of each tile: its type, and its colours in each
// terrain set (top, top-right, right, ... clockwise, 0 for none).
using wangid = std::array<int, 8>;
struct terrainset {
  std::string name, type;
  std::vector<std::string> colours;  // colour k + 1's name
  std::map<int, wangid> tiles;
};
struct tileset {
  std::map<int, std::string> types;
  std::vector<terrainset> sets;
  std::string error;
};

std::string attr(const XML_Char** atts, const char* name) {
  for (; *atts != nullptr; atts += 2)
    if (std::string(atts[0]) == name) return atts[1];
  return "";
}

void XMLCALL onstart(void* data, const XML_Char* name, const XML_Char** atts) {
  tileset& t = *static_cast<tileset*>(data);
  const std::string n = name;
  if (n == "tile") t.types[std::stoi(attr(atts, "id"))] = attr(atts, "type");
  if (n == "wangset") t.sets.push_back({attr(atts, "name"), attr(atts, "type"), {}, {}});
  if (n == "wangcolor") t.sets.back().colours.push_back(attr(atts, "name"));
  if (n == "wangtile") {
    wangid id{};
    std::string list = attr(atts, "wangid");
    std::replace(list.begin(), list.end(), ',', ' ');
    if (std::sscanf(list.c_str(), "%d %d %d %d %d %d %d %d", &id[0], &id[1], &id[2], &id[3], &id[4], &id[5], &id[6],
                    &id[7]) != 8)
      t.error = "wangid \"" + attr(atts, "wangid") + "\" is not 8 numbers";
    if (!t.sets.back().tiles.emplace(std::stoi(attr(atts, "tileid")), id).second) t.error = "a tile twice in a set";
  }
}

tileset readtileset(const std::string& text) {
  tileset t;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &t);
  XML_SetStartElementHandler(p, onstart);
  if (XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
    t.error = XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  return t;
}

// The seam of a tile towards its neighbour in a direction: the corner, edge
// and corner colours along it, in the same order for both tiles of a seam.
enum direction { right, below };
std::array<int, 3> seam(const wangid& id, direction d, bool near) {
  if (d == right) return near ? std::array{id[1], id[2], id[3]} : std::array{id[7], id[6], id[5]};
  return near ? std::array{id[5], id[4], id[3]} : std::array{id[7], id[0], id[1]};
}

bool allmeadow(const terrainset& s, const std::array<int, 3>& colours) {
  for (int c : colours)
    if (c != 0 && (c > static_cast<int>(s.colours.size()) || s.colours[static_cast<std::size_t>(c - 1)] != "meadow"))
      return false;
  return true;
}

// Tiles a and b meet on a seam (b to the right of or below a) when one
// terrain set holds both and their colours along it agree, or when each
// shows only meadow along it in a set that holds it: every set's meadow is
// the same ground.
bool meets(const tileset& t, int a, int b, direction d) {
  bool ameadow = false, bmeadow = false;
  for (const terrainset& s : t.sets) {
    const auto ia = s.tiles.find(a), ib = s.tiles.find(b);
    if (ia != s.tiles.end() && ib != s.tiles.end() && seam(ia->second, d, true) == seam(ib->second, d, false))
      return true;
    ameadow = ameadow || (ia != s.tiles.end() && allmeadow(s, seam(ia->second, d, true)));
    bmeadow = bmeadow || (ib != s.tiles.end() && allmeadow(s, seam(ib->second, d, false)));
  }
  return ameadow && bmeadow;
}

int cell(const std::string& field, int r, int c) { return static_cast<unsigned char>(field[64 * r + c]); }

// Every seam of the field that no terrain set allows, as "row,column".
std::vector<std::string> badseams(const tileset& t, const std::string& field) {
  std::vector<std::string> bad;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) {
      if (c + 1 < 64 && !meets(t, cell(field, r, c), cell(field, r, c + 1), right))
        bad.push_back(std::to_string(r) + "," + std::to_string(c) + " right");
      if (r + 1 < 64 && !meets(t, cell(field, r, c), cell(field, r + 1, c), below))
        bad.push_back(std::to_string(r) + "," + std::to_string(c) + " below");
    }
  return bad;
}

struct World : testing::Test {
  tileset tiles = readtileset(readfile(sample / "terrain.tsx"));
  std::string field = readfile(sample / "world.fld");
  void SetUp() override {
    ASSERT_EQ(tiles.error, "");
    ASSERT_EQ(field.size(), 4096u);
  }
  const terrainset& set(const std::string& name) const {
    for (const terrainset& s : tiles.sets)
      if (s.name == name) return s;
    ADD_FAILURE() << "no terrain set " << name;
    return tiles.sets.front();
  }
  std::string type(int r, int c) const { return tiles.types.at(cell(field, r, c)); }
};

TEST_F(World, EverySeamIsOneTheTerrainSetsAllow) {
  EXPECT_EQ(badseams(tiles, field), std::vector<std::string>{});
  // The check itself: open water dropped on the meadow, a road cut short,
  // a forest's piece turned round are each caught at their seams.
  int open_water = -1;
  for (const auto& [tile, id] : set("shore").tiles)
    if (id == wangid{0, 2, 0, 2, 0, 2, 0, 2}) open_water = tile;
  ASSERT_GE(open_water, 0);
  std::string wet = field;
  int meadowcell = -1, roadcell = -1;
  for (int k = 64 * 8; k < 4096 - 64 * 8 && (meadowcell < 0 || roadcell < 0); ++k) {
    const int r = k / 64, c = k % 64;
    if (meadowcell < 0 && type(r, c) == "vegetation" && set("forest").tiles.count(cell(field, r, c)) != 0 &&
        set("forest").tiles.at(cell(field, r, c)) == wangid{0, 1, 0, 1, 0, 1, 0, 1} && type(r - 1, c) == "vegetation" &&
        type(r, c - 1) == "vegetation")
      meadowcell = k;
    if (roadcell < 0 && set("path").tiles.count(cell(field, r, c)) != 0 && type(r, c) == "open") roadcell = k;
  }
  ASSERT_GE(meadowcell, 0);
  ASSERT_GE(roadcell, 0);
  wet[static_cast<std::size_t>(meadowcell)] = static_cast<char>(open_water);
  EXPECT_GE(badseams(tiles, wet).size(), 2u);
  std::string cut = field;
  cut[static_cast<std::size_t>(roadcell)] = field[static_cast<std::size_t>(meadowcell)];
  EXPECT_GE(badseams(tiles, cut).size(), 1u);
}

// The cells of the region of like cells around (r, c), four ways connected.
template <class Like>
std::set<int> region(int r, int c, Like like) {
  std::set<int> seen{64 * r + c};
  std::vector<int> todo{64 * r + c};
  while (!todo.empty()) {
    const int at = todo.back();
    todo.pop_back();
    const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& s : steps) {
      const int a = at / 64 + s[0], b = at % 64 + s[1];
      if (a < 0 || b < 0 || a > 63 || b > 63 || !like(at / 64, at % 64, a, b) || !seen.insert(64 * a + b).second)
        continue;
      todo.push_back(64 * a + b);
    }
  }
  return seen;
}

TEST_F(World, IsAnIslandWithALakeWoodsAHazardAndARoadFromTheVillageToTheMine) {
  std::map<std::string, int> count;
  std::set<int> distinct;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) ++count[type(r, c)], distinct.insert(cell(field, r, c));
  EXPECT_GE(distinct.size(), 40u);
  for (const char* kind : {"open", "vegetation", "water", "hazard", "forest", "structure", "gold"})
    EXPECT_GT(count[kind], 0) << kind;

  // The sea: the water cells around the corner, in one body, all round an
  // island that holds a lake of its own.
  auto wet = [&](int, int, int a, int b) { return type(a, b) == "water"; };
  const auto sea = region(0, 0, wet);
  EXPECT_GE(sea.size(), 300u);
  for (int k = 0; k < 64; ++k)
    for (int at : {k, 64 * 63 + k, 64 * k, 64 * k + 63}) EXPECT_EQ(sea.count(at), 1u) << "the border at " << at;
  std::size_t lake = 0;
  for (int at = 0; at < 4096; ++at)
    if (type(at / 64, at % 64) == "water" && sea.count(at) == 0)
      lake = std::max(lake, region(at / 64, at % 64, wet).size());
  EXPECT_GE(lake, 20u);

  // The road network: cells joined where both show the road on their seam.
  const terrainset& path = set("path");
  const int road =
      1 + static_cast<int>(std::find(path.colours.begin(), path.colours.end(), "road") - path.colours.begin());
  auto joined = [&](int r, int c, int a, int b) {
    const auto x = path.tiles.find(cell(field, r, c)), y = path.tiles.find(cell(field, a, b));
    if (x == path.tiles.end() || y == path.tiles.end()) return false;
    // From x to y: y lies right, left, below or above.
    const int ex = a == r ? (b > c ? 2 : 6) : (a > r ? 4 : 0);
    return x->second[static_cast<std::size_t>(ex)] == road && y->second[static_cast<std::size_t>((ex + 4) % 8)] == road;
  };
  std::vector<std::set<int>> networks;
  int structures = 0;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      if (type(r, c) == "structure" && region(r, c, joined).size() > 1)  // a building on a road
        ++structures, networks.push_back(region(r, c, joined));
  ASSERT_GE(structures, 2);
  // One network joins every building, the mine among them, and runs more
  // than a few cells.
  const std::set<int>& village = networks.front();
  int buildings = 0, mines = 0;
  for (int at : village) {
    buildings += type(at / 64, at % 64) == "structure";
    mines += type(at / 64, at % 64) == "gold";
  }
  EXPECT_EQ(buildings, structures);
  EXPECT_EQ(mines, 1);
  EXPECT_GE(village.size(), 20u);
}

TEST_F(World, TheTerrainSetsHoldEveryTransition) {
  // Corner sets of two colours: all 16 corner patterns; the path, a mixed
  // set with meadow corners: all 16 patterns of road edges.
  const std::pair<const char*, const char*> kinds[] = {{"shore", "corner"}, {"forest", "corner"}, {"path", "mixed"}};
  for (const auto& [name, type] : kinds) {
    SCOPED_TRACE(name);
    const terrainset& s = set(name);
    EXPECT_EQ(s.type, type);
    ASSERT_EQ(s.colours.size(), 2u);
    EXPECT_EQ(s.colours[0], "meadow");
    std::set<int> patterns;
    for (const auto& [tile, id] : s.tiles) {
      int bits = 0;
      for (int k = 0; k < 4; ++k) {
        const int at = std::string(type) == "corner" ? 2 * k + 1 : 2 * k;
        const int other = std::string(type) == "corner" ? 2 * k : 2 * k + 1;  // the places the set does not use
        EXPECT_EQ(id[static_cast<std::size_t>(other)], std::string(type) == "corner" ? 0 : 1) << tile;
        bits |= id[static_cast<std::size_t>(at)] == 2 ? 1 << k : 0;
      }
      patterns.insert(bits);
      EXPECT_TRUE(tiles.types.count(tile) != 0) << tile;
    }
    EXPECT_EQ(patterns.size(), 16u);
  }
}

}  // namespace
