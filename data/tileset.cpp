// SPDX-License-Identifier: MIT
// terrain.tsx for the sample terrain: the tileset fld2tmx writes (each tile's
// object type as its type), with the shore, forest and path families as
// Tiled terrain sets, so that Tiled's terrain brush paints a coastline, a
// wood's edge and a road with the right pieces. Colour 1 is the meadow in
// every set; the meadow's pieces belong to all three.
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "terrain.h"
#include "tmx.h"

namespace sample {

namespace {

// A wangid lists the colours of top, top-right, right, bottom-right,
// bottom, bottom-left, left and top-left; 0 where the set has none.
using wangid = std::array<int, 8>;
constexpr int meadow_colour = 1, other_colour = 2;

wangid cornerid(int mask) {
  auto c = [mask](int bit) { return (mask & bit) != 0 ? other_colour : meadow_colour; };
  return {0, c(tr), 0, c(br), 0, c(bl), 0, c(tl)};
}
wangid mixedid(int roads) {
  auto e = [roads](int bit) { return (roads & bit) != 0 ? other_colour : meadow_colour; };
  return {e(north), 1, e(east), 1, e(south), 1, e(west), 1};
}

struct wangtile {
  unsigned tile;
  wangid id;
};

struct wangset {
  const char* name;
  const char* type;
  unsigned tile;  // the set's picture in Tiled's list
  const char* other;
  const char* othercolour;
  unsigned othertile;
  std::vector<wangtile> tiles;
};

void addmeadow(wangset& s, bool corners) {
  for (const meadowpiece& m : meadow) s.tiles.push_back({m.tile, corners ? cornerid(0) : mixedid(0)});
}

std::vector<wangset> families() {
  wangset shore{"shore", "corner", open_water[0], "water", "#0000cf", open_water[0], {}};
  wangset forest{"forest", "corner", deep_forest[0], "forest", "#00c080", deep_forest[0], {}};
  wangset path{"path", "mixed", road_piece[north | east | south | west], "road", "#903000", road_piece[east | west],
               {}};
  addmeadow(shore, true), addmeadow(forest, true), addmeadow(path, false);
  for (int m = 1; m < all_four; ++m) {
    shore.tiles.push_back({shore_piece[static_cast<std::size_t>(m)], cornerid(m)});
    forest.tiles.push_back({forest_piece[static_cast<std::size_t>(m)], cornerid(m)});
  }
  for (auto t : open_water) shore.tiles.push_back({t, cornerid(all_four)});
  for (auto t : deep_forest) forest.tiles.push_back({t, cornerid(all_four)});
  for (int m = 1; m <= all_four; ++m) path.tiles.push_back({road_piece[static_cast<std::size_t>(m)], mixedid(m)});
  for (int k = 0; k < 4; ++k) {
    path.tiles.push_back({house_door[static_cast<std::size_t>(k)], mixedid(1 << k)});
    path.tiles.push_back({mine_door[static_cast<std::size_t>(k)], mixedid(1 << k)});
  }
  path.tiles.push_back({hall_north, mixedid(north)});
  path.tiles.push_back({hall_south, mixedid(south)});
  for (const meadowpiece& m : landmark) path.tiles.push_back({m.tile, mixedid(0)});
  std::vector<wangset> sets{shore, forest, path};
  for (wangset& s : sets)
    std::sort(s.tiles.begin(), s.tiles.end(), [](const wangtile& a, const wangtile& b) { return a.tile < b.tile; });
  return sets;
}

std::string decimal(double v) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// How often the brush picks a meadow piece or landmark, as a tile's
// probability (1 where it is left out).
void addprobabilities(std::string& tsx) {
  for (const auto& pieces : {std::span<const meadowpiece>(meadow), std::span<const meadowpiece>(landmark)})
    for (const meadowpiece& m : pieces) {
      if (m.weight >= 100) continue;
      const auto at = tsx.find("<tile id=\"" + std::to_string(m.tile) + "\" ");
      tsx.insert(tsx.find('>', at), " probability=\"" + decimal(m.weight / 100.0) + "\"");
    }
}

}  // namespace

std::string terraintileset() {
  std::string tsx = gridkit::tilesettext();
  addprobabilities(tsx);
  std::string sets = " <wangsets>\n";
  for (const wangset& s : families()) {
    sets += "  <wangset name=\"" + std::string(s.name) + "\" type=\"" + s.type + "\" tile=\"" + std::to_string(s.tile) +
            "\">\n";
    sets += "   <wangcolor name=\"meadow\" color=\"#00cf00\" tile=\"" + std::to_string(meadow[0].tile) +
            "\" probability=\"1\"/>\n";
    sets += "   <wangcolor name=\"" + std::string(s.other) + "\" color=\"" + s.othercolour + "\" tile=\"" +
            std::to_string(s.othertile) + "\" probability=\"1\"/>\n";
    for (const wangtile& t : s.tiles) {
      sets += "   <wangtile tileid=\"" + std::to_string(t.tile) + "\" wangid=\"";
      for (std::size_t k = 0; k < t.id.size(); ++k) {
        if (k > 0) sets += ',';
        sets += std::to_string(t.id[k]);
      }
      sets += "\"/>\n";
    }
    sets += "  </wangset>\n";
  }
  sets += " </wangsets>\n";
  tsx.insert(tsx.rfind("</tileset>"), sets);
  return tsx;
}

}  // namespace sample
