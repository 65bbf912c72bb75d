// SPDX-License-Identifier: MIT
// The sample world: an island in the sea with a lake, a river, woods,
// a village and a gold mine joined by a road, and lava vents by the mine.
//
// The land is decided at the 65 x 65 corners of the cells (water, meadow or
// forest), from a height map and a wood map; the road along the cells'
// edges. A cell's tile is then the shore, forest or path piece its corners
// and edges ask for, so that every seam matches. Two rules keep each cell
// within one family: forest never comes within one corner of water, and
// every road or building cell has meadow at all four corners.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <span>
#include <vector>

#include "terrain.h"

namespace sample {

namespace {

constexpr int cells = static_cast<int>(gridkit::field_side);  // 64 a side
constexpr int corners = cells + 1;                            // 65 a side

enum class ground : std::uint8_t { meadow, water, forest };

struct world {
  std::uint32_t seed;
  std::array<ground, corners * corners> corner{};
  std::array<std::uint8_t, cells * cells> roads{};  // edge mask of each cell
  std::array<int, cells * cells> placed{};          // a building or landmark's tile + 1, or 0
  ground& at(int i, int j) { return corner[static_cast<std::size_t>(i * corners + j)]; }
  ground at(int i, int j) const { return corner[static_cast<std::size_t>(i * corners + j)]; }
  std::uint8_t& road(int r, int c) { return roads[static_cast<std::size_t>(r * cells + c)]; }
  int& piece(int r, int c) { return placed[static_cast<std::size_t>(r * cells + c)]; }
  double unit(std::uint32_t salt, int a, int b) const {
    return mix(seed ^ salt, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)) / 4294967296.0;
  }
};

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "mkdata: the world cannot be made: %s\n", why);
  std::exit(1);
}

// Smooth value noise, 0 to 1, on a lattice of the given spacing.
double noise(const world& w, std::uint32_t salt, double i, double j, double spacing) {
  const double gi = i / spacing, gj = j / spacing;
  const int i0 = static_cast<int>(std::floor(gi)), j0 = static_cast<int>(std::floor(gj));
  auto ease = [](double t) { return t * t * (3 - 2 * t); };
  const double u = ease(gj - j0), v = ease(gi - i0);
  auto g = [&](int a, int b) { return w.unit(salt, a, b); };
  const double top = g(i0, j0) + (g(i0, j0 + 1) - g(i0, j0)) * u;
  const double bottom = g(i0 + 1, j0) + (g(i0 + 1, j0 + 1) - g(i0 + 1, j0)) * u;
  return top + (bottom - top) * v;
}

const int step[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};  // N, E, S, W as (row, column)
bool inside(int i, int j, int n) { return i >= 0 && j >= 0 && i < n && j < n; }

// 1. The island: a dome under the noise, the sea all round it.
void island(world& w) {
  for (int i = 0; i < corners; ++i)
    for (int j = 0; j < corners; ++j) {
      const double dy = (i - 32.0) / 30, dx = (j - 32.0) / 31;
      const double h =
          1 - std::sqrt(dx * dx + dy * dy) + 0.5 * (noise(w, 1, i, j, 16) - 0.5) + 0.25 * (noise(w, 2, i, j, 7) - 0.5);
      const bool border = std::min({i, j, corners - 1 - i, corners - 1 - j}) < 3;
      w.at(i, j) = border || h < 0.12 ? ground::water : ground::meadow;
    }
}

// 2. A lake in the hills, and a river from a spring down to the sea.
void lake(world& w, int li, int lj) {
  for (int i = li - 8; i <= li + 8; ++i)
    for (int j = lj - 8; j <= lj + 8; ++j) {
      const double d = std::hypot(i - li, (j - lj) * 0.8);
      if (d < 3.5 + 2.5 * noise(w, 3, i, j, 4)) w.at(i, j) = ground::water;
    }
}

// The river runs one corner wide: each step goes nearer the sea, or now and
// then sideways for a bend, never beside its own bed.
void river(world& w, int si, int sj) {
  // Steps to the sea (the water that reaches the border) from every corner.
  std::vector<int> far(corners * corners, -1);
  std::vector<int> sea{0};
  far[0] = 0;
  for (std::size_t n = 0; n < sea.size(); ++n)
    for (const auto& s : step) {
      const int i = sea[n] / corners + s[0], j = sea[n] % corners + s[1];
      if (inside(i, j, corners) && w.at(i, j) == ground::water && far[static_cast<std::size_t>(i * corners + j)] < 0)
        far[static_cast<std::size_t>(i * corners + j)] = 0, sea.push_back(i * corners + j);
    }
  std::queue<int> wave;
  for (int at : sea) wave.push(at);
  while (!wave.empty()) {
    const int at = wave.front();
    wave.pop();
    for (const auto& s : step) {
      const int i = at / corners + s[0], j = at % corners + s[1];
      if (!inside(i, j, corners) || far[static_cast<std::size_t>(i * corners + j)] >= 0) continue;
      far[static_cast<std::size_t>(i * corners + j)] = far[static_cast<std::size_t>(at)] + 1;
      wave.push(i * corners + j);
    }
  }
  auto fardown = [&](int i, int j) { return far[static_cast<std::size_t>(i * corners + j)]; };
  std::vector<bool> bed(corners * corners, false);
  int i = si, j = sj, heading = -1;
  bool aside = false;
  for (int n = 0; fardown(i, j) > 0; ++n) {
    w.at(i, j) = ground::water, bed[static_cast<std::size_t>(i * corners + j)] = true;
    int down = -1, ways[4], count = 0;
    bool straight = false;
    for (int k = 0; k < 4; ++k) {
      const int a = i + step[k][0], b = j + step[k][1];
      if (!inside(a, b, corners) || fardown(a, b) > fardown(i, j)) continue;
      if (fardown(a, b) < fardown(i, j)) down = k;
      if (fardown(a, b) == fardown(i, j) && aside) continue;
      bool beside = false;
      for (const auto& s : step)
        beside = beside || ((a + s[0] != i || b + s[1] != j) && inside(a + s[0], b + s[1], corners) &&
                            bed[static_cast<std::size_t>((a + s[0]) * corners + b + s[1])]);
      if (beside && fardown(a, b) > 0) continue;
      ways[count++] = k, straight = straight || k == heading;
    }
    const int choice = count == 0                          ? down
                       : straight && w.unit(4, n, 0) < 0.4 ? heading
                                                           : ways[static_cast<int>(w.unit(5, n, 0) * count)];
    heading = choice;
    aside = fardown(i + step[choice][0], j + step[choice][1]) == fardown(i, j);
    i += step[choice][0], j += step[choice][1];
  }
}

// 3. Woods where the wood map is high, never within a corner of water.
void woods(world& w) {
  for (int i = 1; i < corners - 1; ++i)
    for (int j = 1; j < corners - 1; ++j) {
      if (w.at(i, j) != ground::meadow || noise(w, 6, i, j, 9) < 0.6) continue;
      bool wet = false;
      for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) wet = wet || w.at(i + a, j + b) == ground::water;
      if (!wet) w.at(i, j) = ground::forest;
    }
}

// Whether every corner of the cells in the block is land, with one more
// corner of land all round (no shore piece in the block).
bool dry(const world& w, int r0, int c0, int r1, int c1) {
  for (int i = r0 - 1; i <= r1 + 2; ++i)
    for (int j = c0 - 1; j <= c1 + 2; ++j)
      if (!inside(i, j, corners) || w.at(i, j) == ground::water) return false;
  return true;
}

// The cell nearest (r, c) whose block [r-up, r+down] x [c-side, c+side] is dry.
std::pair<int, int> site(const world& w, int r, int c, int up, int down, int across) {
  for (int ring = 0; ring < cells; ++ring)
    for (int a = -ring; a <= ring; ++a)
      for (int b = -ring; b <= ring; ++b) {
        if (std::max(std::abs(a), std::abs(b)) != ring) continue;
        const int sr = r + a, sc = c + b;
        if (dry(w, sr - up, sc - across, sr + down, sc + across)) return {sr, sc};
      }
  fail("no dry land for a site");
}

void clearcorners(world& w, int r, int c) {
  for (int i = r; i <= r + 1; ++i)
    for (int j = c; j <= c + 1; ++j)
      if (w.at(i, j) == ground::forest) w.at(i, j) = ground::meadow;
}

// A building on cell (r, c) with its door on the road in direction k.
void build(world& w, int r, int c, int k, std::uint8_t tile) {
  w.piece(r, c) = tile + 1;
  w.road(r, c) |= static_cast<std::uint8_t>(1 << k);
  w.road(r + step[k][0], c + step[k][1]) |= static_cast<std::uint8_t>(1 << ((k + 2) % 4));
  clearcorners(w, r, c);
}

bool freecell(const world& w, int r, int c) {
  if (!inside(r, c, cells) || w.placed[static_cast<std::size_t>(r * cells + c)] != 0 ||
      w.roads[static_cast<std::size_t>(r * cells + c)] != 0)
    return false;
  for (int i = r; i <= r + 1; ++i)
    for (int j = c; j <= c + 1; ++j)
      if (w.at(i, j) != ground::meadow) return false;
  return true;
}

// 4. The road from the mine's door to the village, the cheapest way over
//    dry cells: woods are cleared for it but avoided, and so are the shore
//    and bends. A state is a cell and the way the road came into it.
std::vector<int> route(world& w, int from, int to) {
  constexpr int ways = 5;  // N, E, S, W, and none at the start
  std::vector<double> cost(cells * cells * ways, 1e18);
  std::vector<int> back(cells * cells * ways, -1);
  using entry = std::pair<double, int>;
  std::priority_queue<entry, std::vector<entry>, std::greater<>> todo;
  const int start = from * ways + 4;
  cost[static_cast<std::size_t>(start)] = 0, todo.push({0, start});
  int end = -1;
  while (!todo.empty()) {
    auto [d, state] = todo.top();
    todo.pop();
    if (d > cost[static_cast<std::size_t>(state)]) continue;
    const int at = state / ways, came = state % ways;
    if (at == to) {
      end = state;
      break;
    }
    for (int k = 0; k < 4; ++k) {
      const int r = at / cells + step[k][0], c = at % cells + step[k][1], next = (r * cells + c) * ways + k;
      if (!inside(r, c, cells) || !dry(w, r, c, r, c) || w.placed[static_cast<std::size_t>(r * cells + c)] != 0)
        continue;
      const double n = noise(w, 7, r, c, 4);
      double price = 1 + 10 * n * n + (came != 4 && came != k ? 0.8 : 0);
      for (int i = r; i <= r + 1; ++i)
        for (int j = c; j <= c + 1; ++j) price += w.at(i, j) == ground::forest ? 3 : 0;
      if (!dry(w, r - 1, c - 1, r + 1, c + 1)) price += 3;
      if (d + price < cost[static_cast<std::size_t>(next)])
        cost[static_cast<std::size_t>(next)] = d + price, back[static_cast<std::size_t>(next)] = state,
        todo.push({d + price, next});
    }
  }
  if (end < 0) fail("no way from the mine to the village");
  std::vector<int> way;
  for (int state = end; state >= 0; state = back[static_cast<std::size_t>(state)]) way.push_back(state / ways);
  return way;  // from the village end
}

void lay(world& w, const std::vector<int>& way) {
  for (std::size_t n = 0; n + 1 < way.size(); ++n) {
    const int a = way[n], b = way[n + 1];
    for (int k = 0; k < 4; ++k)
      if (a + step[k][0] * cells + step[k][1] == b) {
        w.road(a / cells, a % cells) |= static_cast<std::uint8_t>(1 << k);
        w.road(b / cells, b % cells) |= static_cast<std::uint8_t>(1 << ((k + 2) % 4));
      }
  }
  for (int a : way) clearcorners(w, a / cells, a % cells);
}

// 5. Landmarks on free meadow near (r, c): count of them, from tiles.
template <std::size_t N>
void scatter(world& w, int r, int c, int reach, int count, const std::array<std::uint8_t, N>& tiles,
             std::uint32_t salt) {
  for (int tries = 0; count > 0 && tries < 400; ++tries) {
    const int a = r + static_cast<int>(w.unit(salt, tries, 0) * (2 * reach + 1)) - reach;
    const int b = c + static_cast<int>(w.unit(salt, tries, 1) * (2 * reach + 1)) - reach;
    if (!freecell(w, a, b)) continue;
    bool byroad = false;
    for (const auto& s : step)
      byroad = byroad || (inside(a + s[0], b + s[1], cells) && w.road(a + s[0], b + s[1]) != 0);
    if (byroad) continue;
    w.piece(a, b) = tiles[static_cast<std::size_t>(tries) % N] + 1, --count;
  }
}

const meadowpiece& choose(const world& w, std::span<const meadowpiece> pieces, int r, int c) {
  int total = 0;
  for (const meadowpiece& m : pieces) total += m.weight;
  int pick = static_cast<int>(w.unit(8, r, c) * total);
  for (const meadowpiece& m : pieces)
    if ((pick -= m.weight) < 0) return m;
  return pieces.back();
}

// 6. Each cell's piece from its corners, roads and building.
std::uint8_t piecefor(world& w, int r, int c) {
  int wet = 0, wood = 0;
  const int bits[4][3] = {{0, 0, tl}, {0, 1, tr}, {1, 1, br}, {1, 0, bl}};
  for (const auto& b : bits) {
    wet |= w.at(r + b[0], c + b[1]) == ground::water ? b[2] : 0;
    wood |= w.at(r + b[0], c + b[1]) == ground::forest ? b[2] : 0;
  }
  if (wet != 0 && wood != 0) fail("a cell between water and wood");
  const int built = w.piece(r, c), roads = w.road(r, c);
  if ((built != 0 || roads != 0) && (wet != 0 || wood != 0)) fail("a road or building off the meadow");
  if (built != 0) return static_cast<std::uint8_t>(built - 1);
  if (roads != 0) return road_piece[static_cast<std::size_t>(roads)];
  const double u = w.unit(9, r, c);
  if (wet == all_four) return u < 0.7 ? open_water[0] : open_water[1 + (u < 0.85 ? 0 : 1)];
  if (wet != 0) return shore_piece[static_cast<std::size_t>(wet)];
  if (wood == all_four) return u < 0.55 ? deep_forest[0] : deep_forest[1 + static_cast<std::size_t>((u - 0.55) / 0.15)];
  if (wood != 0) return forest_piece[static_cast<std::size_t>(wood)];
  return choose(w, meadow, r, c).tile;
}

}  // namespace

gridkit::fieldgrid makeworld(std::uint32_t seed) {
  world w{seed};
  // The land.
  island(w);
  lake(w, 28, 32);
  river(w, 36, 40);
  woods(w);

  // The village in the south-west, its hall and two houses round a
  // crossroads that the road enters from the north; the mine in the
  // north-east, its door to the south.
  const auto [vr, vc] = site(w, 44, 20, 8, 2, 4);
  const auto [mr, mc] = site(w, 14, 46, 2, 3, 3);
  build(w, vr + 1, vc, 0, hall_north);
  build(w, vr, vc - 1, 1, house_door[doorindex(east)]);
  build(w, vr, vc + 1, 3, house_door[doorindex(west)]);
  build(w, mr, mc, 2, mine_door[doorindex(south)]);
  clearcorners(w, vr, vc);
  const std::vector<int> way = route(w, (mr + 1) * cells + mc, (vr - 1) * cells + vc);
  lay(w, way);
  w.road(vr, vc) |= north, w.road(vr - 1, vc) |= south;

  // Houses along the first stretch of road out of the village, doors on it.
  int houses = 0;
  for (std::size_t n = 0; n < way.size() && n < 9 && houses < 6; ++n)
    for (int k = 0; k < 4; ++k) {
      const int r = way[n] / cells + step[k][0], c = way[n] % cells + step[k][1];
      if (!freecell(w, r, c) || w.unit(10, r, c) < 0.45) continue;
      const int door = (k + 2) % 4;
      build(w, r, c, door, house_door[static_cast<std::size_t>(door)]), ++houses;
    }

  // Fields by the village, a well, the mine's ore and the vents beside it,
  // and a ruin out on its own.
  scatter(w, vr + 3, vc - 5, 3, 5, std::array<std::uint8_t, 5>{85, 86, 87, 92, 94}, 11);
  scatter(w, vr - 2, vc + 2, 2, 1, std::array<std::uint8_t, 1>{74}, 12);
  scatter(w, mr, mc + 2, 2, 1, std::array<std::uint8_t, 1>{82}, 13);
  scatter(w, mr - 2, mc - 5, 3, 5, std::array<std::uint8_t, 3>{80, 81, 84}, 14);
  scatter(w, 36, 44, 6, 1, std::array<std::uint8_t, 1>{75}, 15);

  gridkit::fieldgrid field{};
  for (int r = 0; r < cells; ++r)
    for (int c = 0; c < cells; ++c) field[gridkit::cellindex(r, c)] = piecefor(w, r, c);
  return field;
}

}  // namespace sample
