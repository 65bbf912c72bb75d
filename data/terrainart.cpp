// SPDX-License-Identifier: MIT
// The sample terrain's pictures. A shore or forest piece is drawn from one
// blend of its four corners; along a tile's edge that blend depends on the
// edge's two corners alone, and the ripple added to it repeats every 8
// pixels, so two pieces whose shared corners agree meet without a seam.
// Roads run 6 pixels wide along the tiles' middle lines for the same reason.
#include <cmath>
#include <cstdint>
#include <span>

#include "terrain.h"

namespace sample {

namespace {

// Terrain palette indexes by name.
enum colour : std::uint8_t {
  black = 0,
  white = 1,
  darkred = 2,
  red = 3,
  yellow = 4,
  green = 5,
  blue = 6,
  deepblue = 7,
  darkgrey = 8,
  grey = 9,
  brightgreen = 10,
  brown = 11,
  lightgreen = 12,
  teal = 13,
  cyan = 14,
};

struct painter {
  tile px{};
  std::uint32_t n;  // the tile number seeds every choice

  bool chance(int x, int y, int salt, int percent) const {
    return static_cast<int>(mix(n * 31 + static_cast<std::uint32_t>(salt), static_cast<std::uint32_t>(x),
                                static_cast<std::uint32_t>(y)) %
                            100) < percent;
  }
  int pick(int salt, int range) const {
    return static_cast<int>(mix(n, 977, static_cast<std::uint32_t>(salt)) % static_cast<std::uint32_t>(range));
  }
  void fill(colour c) { px.fill(c); }
  void set(int x, int y, colour c) {
    if (x >= 0 && x < side && y >= 0 && y < side) px[static_cast<std::size_t>(y * side + x)] = c;
  }
  void speckle(colour c, int percent, int salt) {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (chance(x, y, salt, percent)) set(x, y, c);
  }
  // An ellipse centred at (cx2, cy2) in half pixels, radii rx, ry in pixels;
  // paint gets each pixel inside and its squared distance, 0 to 1.
  template <class F>
  void blob(int cx2, int cy2, int rx, int ry, F paint) {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const double dx = (2 * x + 1 - cx2) / (2.0 * rx), dy = (2 * y + 1 - cy2) / (2.0 * ry);
        const double d = dx * dx + dy * dy;
        if (d <= 1.0) paint(x, y, d);
      }
  }
  void rect(int x0, int y0, int x1, int y1, colour c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  }
};

void grass(painter& p) {
  p.fill(green);
  p.speckle(lightgreen, 8, 1);
  p.speckle(teal, 4, 2);
}

// The blend of a piece's corners at pixel (x, y): 1 where all four are
// water (or forest), 0 where none is, eased towards the corners.
double blend(int mask, int x, int y) {
  auto ease = [](double t) { return t * t * (3 - 2 * t); };
  const double u = ease((x + 0.5) / side), v = ease((y + 0.5) / side);
  auto c = [mask](int bit) { return (mask & bit) != 0 ? 1.0 : 0.0; };
  const double top = c(tl) + (c(tr) - c(tl)) * u, bottom = c(bl) + (c(br) - c(bl)) * u;
  return top + (bottom - top) * v;
}

// A ripple of the coast or the wood's edge; it repeats every 8 pixels, so it
// carries on across every edge.
double ripple(int x, int y, double phase) {
  constexpr double turn = 2 * 3.14159265358979323846 / 8;
  return std::sin(turn * (x + 0.5) + phase) + std::sin(turn * (y + 0.5) + 2 * phase);
}

void shore(painter& p, int water) {
  grass(p);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double w = blend(water, x, y) + 0.05 * ripple(x, y, 0.7);
      if (w < 0.33) continue;
      colour c = w < 0.5    ? (p.chance(x, y, 3, 20) ? white : yellow)  // sand
                 : w < 0.57 ? (p.chance(x, y, 4, 30) ? white : cyan)    // foam
                 : w < 0.8  ? (p.chance(x, y, 5, 7) ? cyan : blue)      // shallows
                            : (p.chance(x, y, 6, 6) ? blue : deepblue);  // open water
      p.set(x, y, c);
    }
  if (water == all_four) {  // open water: a few wave crests
    const int waves = 2 + p.pick(7, 2);
    for (int k = 0; k < waves; ++k) {
      const int x = 1 + p.pick(8 + k, 11), y = 2 + p.pick(12 + k, 12);
      p.rect(x, y, x + 2, y, blue), p.set(x + 1, y - 1, cyan);
    }
  }
}

// Tree crowns of the deep forest, at the same places in every tile and
// wrapping round its edges, so that the canopy runs on from tile to tile.
struct crown {
  double x, y;
};
constexpr crown crowns[] = {{4, 4}, {12, 4}, {0, 12}, {8, 12}};
constexpr double crown_radius = 4.6;

void forest(painter& p, int trees) {
  grass(p);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      double best = 2, bx = 0, by = 0;  // the nearest crown, in radii, and the way to it
      for (const crown& c : crowns) {
        double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
        dx -= side * std::round(dx / side), dy -= side * std::round(dy / side);
        const double d = std::sqrt(dx * dx + dy * dy) / crown_radius;
        if (d < best) best = d, bx = dx, by = dy;
      }
      const double f = blend(trees, x, y) + 0.05 * ripple(x, y, 2.1) + 0.3 * (0.8 - std::fmin(best, 0.8));
      if (f < 0.62) continue;
      // Round crowns lit from the top left, their shadow to the bottom right.
      colour c = best > 0.9 ? black : teal;
      if (best < 0.62 && bx + by < -1) c = best < 0.3 ? lightgreen : green;
      if (best > 0.72 && bx + by > 2.5) c = black;
      if (f < 0.68 && c == black) c = teal;  // the wood's rim
      p.set(x, y, c);
    }
  if (trees == all_four && p.n != deep_forest[0]) {  // the other deep pieces: something under the trees
    const colour spot = p.pick(9, 2) == 0 ? red : yellow;
    for (int k = 0; k < 4; ++k) p.set(5 + p.pick(10 + k, 6), 5 + p.pick(20 + k, 6), spot);
  }
}

// Roads: 6 pixels wide, from the tile's middle to each edge a road leaves by.
bool onroad(int roads, int x, int y, double& edge) {
  const double px = x + 0.5 - 8, py = y + 0.5 - 8;
  double d = 9;
  const double ends[4][2] = {{0, -8}, {8, 0}, {0, 8}, {-8, 0}};
  for (int k = 0; k < 4; ++k) {
    if ((roads & (1 << k)) == 0) continue;
    const double ex = ends[k][0], ey = ends[k][1];
    const double t = std::fmax(0, std::fmin(1, (px * ex + py * ey) / 64));
    d = std::fmin(d, std::hypot(px - t * ex, py - t * ey));
  }
  edge = d;
  return d <= 3;
}

void road(painter& p, int roads) {
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      double d;
      if (!onroad(roads, x, y, d)) continue;
      colour c = p.chance(x, y, 30, 12) ? grey : p.chance(x, y, 31, 8) ? yellow : brown;
      if (d > 2.1) c = p.chance(x, y, 32, 60) ? darkgrey : brown;
      p.set(x, y, c);
    }
}

// A building's box, its back 2 pixels from the edge opposite its door.
struct box {
  int x0, y0, x1, y1;
};
box facing(int door, int width, int depth) {
  const int a = (side - width) / 2;
  switch (door) {
    case north:
      return {a, side - 2 - depth, a + width - 1, side - 3};
    case east:
      return {2, a, 1 + depth, a + width - 1};
    case south:
      return {a, 2, a + width - 1, 1 + depth};
    default:
      return {side - 2 - depth, a, side - 3, a + width - 1};
  }
}

// The door's two pixels in the middle of the box's side towards the road.
void door(painter& p, const box& b, int edge, colour c) {
  if (edge == north || edge == south) {
    const int y = edge == north ? b.y0 : b.y1;
    p.rect(7, y, 8, y, c);
  } else {
    const int x = edge == west ? b.x0 : b.x1;
    p.rect(x, 7, x, 8, c);
  }
}

// The strip of a box along its side towards the door, depth pixels deep.
box front(const box& b, int edge, int depth) {
  switch (edge) {
    case north:
      return {b.x0, b.y0, b.x1, b.y0 + depth - 1};
    case east:
      return {b.x1 - depth + 1, b.y0, b.x1, b.y1};
    case south:
      return {b.x0, b.y1 - depth + 1, b.x1, b.y1};
    default:
      return {b.x0, b.y0, b.x0 + depth - 1, b.y1};
  }
}

void house(painter& p, int edge) {
  grass(p);
  road(p, edge);
  const box b = facing(edge, 10, 9);
  p.rect(b.x0, b.y0, b.x1, b.y1, black);  // its outline, then the roof inside it
  p.rect(b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, red);
  if (edge == north || edge == south)  // the ridge runs along the front
    p.rect(b.x0 + 1, (b.y0 + b.y1) / 2, b.x1 - 1, (b.y0 + b.y1) / 2, darkred);
  else
    p.rect((b.x0 + b.x1) / 2, b.y0 + 1, (b.x0 + b.x1) / 2, b.y1 - 1, darkred);
  const box wall = front({b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1}, edge, 3);
  p.rect(wall.x0, wall.y0, wall.x1, wall.y1, white);
  const box sill = front(wall, edge == north ? south : edge == south ? north : edge == east ? west : east, 1);
  p.rect(sill.x0, sill.y0, sill.x1, sill.y1, grey);  // the eaves' shadow on the wall
  door(p, b, edge, brown);
  door(p, wall, edge, brown);
  if (edge == north || edge == south)  // a window either side of the door
    p.set(wall.x0 + 1, (wall.y0 + wall.y1) / 2 + (edge == south ? 1 : 0), cyan),
        p.set(wall.x1 - 1, (wall.y0 + wall.y1) / 2 + (edge == south ? 1 : 0), cyan);
  p.rect(b.x0 + 2, b.y0 + 2, b.x0 + 3, b.y0 + 2, darkgrey);  // a chimney
}

void hall(painter& p, int edge) {  // of stone, with a bell tower
  grass(p);
  road(p, edge);
  const box b = facing(edge, 12, 10);
  p.rect(b.x0, b.y0, b.x1, b.y1, black);
  p.rect(b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, darkgrey);
  p.rect(b.x0 + 1, (b.y0 + b.y1) / 2, b.x1 - 1, (b.y0 + b.y1) / 2, grey);
  const box wall = front({b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1}, edge, 3);
  p.rect(wall.x0, wall.y0, wall.x1, wall.y1, grey);
  door(p, wall, edge, black);
  door(p, b, edge, black);
  const int tx = b.x1 - 3, ty = edge == south ? b.y0 : b.y1 - 3;  // the tower, at the back
  p.rect(tx - 1, ty - 1, tx + 3, ty + 3, black);
  p.rect(tx, ty, tx + 2, ty + 2, white);
  p.set(tx + 1, ty + 1, yellow);
}

void mine(painter& p, int edge) {
  grass(p);
  road(p, edge);
  const box b = facing(edge, 13, 11);
  const bool across = edge == north || edge == south;
  p.blob(b.x0 + b.x1 + 1, b.y0 + b.y1 + 1, across ? 7 : 6, across ? 6 : 7, [&](int x, int y, double d) {
    p.set(x, y, d > 0.8 ? black : d > 0.55 || p.chance(x, y, 40, 25) ? darkgrey : grey);
  });
  const box m = facing(edge, 4, 3);  // the adit, framed in timber
  const box in = edge == south   ? box{m.x0, b.y1 - 2, m.x1, b.y1}
                 : edge == north ? box{m.x0, b.y0, m.x1, b.y0 + 2}
                 : edge == east  ? box{b.x1 - 2, m.y0, b.x1, m.y1}
                                 : box{b.x0, m.y0, b.x0 + 2, m.y1};
  p.rect(in.x0 - 1, in.y0 - 1, in.x1 + 1, in.y1 + 1, brown);
  p.rect(in.x0, in.y0, in.x1, in.y1, black);
  p.set(b.x0 + 2, b.y0 + 3, yellow), p.set(b.x1 - 3, b.y0 + 2, yellow), p.set(b.x0 + 4, b.y0 + 1, yellow);
}

void tree(painter& p, int cx2, int cy2, int r) {
  p.rect(cx2 / 2 - 1, cy2 / 2 + r - 2, cx2 / 2, cy2 / 2 + r, brown);
  p.blob(cx2, cy2, r, r, [&](int x, int y, double d) {
    colour c = d > 0.65 ? teal : lightgreen;
    if (d < 0.3 && 2 * x < cx2 && 2 * y < cy2) c = brightgreen;
    p.set(x, y, c);
  });
}

// A patch on the meadow, a little off centre, kept clear of the edges.
template <class F>
void patch(painter& p, int rx, int ry, F paint) {
  p.blob(16 + p.pick(30, 3) - 1, 16 + p.pick(31, 3) - 1, rx, ry, paint);
}

void meadowlook(painter& p, look kind) {
  grass(p);
  switch (kind) {
    case look::grass:
      break;
    case look::flowers: {
      const colour petals[] = {yellow, white, red};
      const colour c = petals[p.pick(2, 3)];
      patch(p, 5, 4, [&](int x, int y, double) {
        if (p.chance(x, y, 5, 22)) p.set(x, y, c);
      });
      break;
    }
    case look::bush:
      p.blob(10 + 2 * p.pick(3, 7), 10 + 2 * p.pick(4, 7), 3, 3,
             [&](int x, int y, double d) { p.set(x, y, d > 0.6 ? teal : brightgreen); });
      break;
    case look::tree:
      tree(p, 13 + 2 * p.pick(5, 4), 11 + 2 * p.pick(6, 3), 4 + p.pick(7, 2));
      break;
    case look::twotrees:
      tree(p, 10, 10, 4), tree(p, 22, 18, 4);
      break;
    case look::stones:
      for (int k = 0; k < 3; ++k) {
        const int x = 2 + p.pick(8 + k, 11), y = 2 + p.pick(11 + k, 11);
        p.rect(x, y, x + 1, y, grey), p.set(x, y + 1, darkgrey), p.set(x + 1, y + 1, darkgrey);
      }
      break;
    case look::tallgrass:
      for (int k = 0; k < 9; ++k) {
        const int x = 1 + p.pick(14 + k, 14), y = 2 + p.pick(24 + k, 12);
        p.set(x, y, brightgreen), p.set(x, y - 1, brightgreen), p.set(x + 1, y - 2, lightgreen);
      }
      break;
    case look::stump:
      p.blob(16, 16, 2, 2, [&](int x, int y, double d) { p.set(x, y, d > 0.4 ? brown : yellow); });
      p.set(10, 9, brown), p.set(5, 8, brown), p.set(9, 5, brown);  // its roots
      break;
    case look::well:
      p.blob(16, 16, 5, 5, [&](int x, int y, double d) { p.set(x, y, d > 0.45 ? grey : blue); });
      p.rect(4, 3, 11, 3, brown);
      break;
    case look::ruin:
      p.rect(3, 3, 12, 4, darkgrey), p.rect(3, 3, 4, 12, darkgrey), p.rect(9, 10, 12, 11, darkgrey);
      p.rect(3, 3, 12, 3, grey);
      break;
    case look::vent:
      patch(p, 6, 5, [&](int x, int y, double d) {
        colour c = d > 0.8 ? darkgrey : d > 0.5 ? darkred : red;
        if (c == red && p.chance(x, y, 14, 20)) c = yellow;
        if (c == darkgrey && p.chance(x, y, 15, 30)) c = black;
        p.set(x, y, c);
      });
      break;
    case look::ore:
      patch(p, 5, 4, [&](int x, int y, double d) {
        p.set(x, y, d > 0.7 ? darkgrey : p.chance(x, y, 16, 30) ? yellow : grey);
      });
      break;
    case look::wheat: {
      const bool across = p.pick(19, 2) == 0;
      for (int y = 2; y < side - 2; ++y)
        for (int x = 2; x < side - 2; ++x) p.set(x, y, ((across ? y : x) + p.pick(20, 3)) % 3 == 0 ? brown : yellow);
      break;
    }
  }
}

void rock(painter& p) {  // tiles no object type names: bare rock and its veins
  p.fill(darkgrey);
  p.speckle(black, 20, 21);
  p.speckle(grey, 10, 22);
  const colour vein[] = {darkgrey, cyan, red, yellow, white};
  const colour v = vein[p.pick(23, 5)];
  if (v != darkgrey) p.speckle(v, 4, 24);
}

void makers(painter& p, unsigned n) {
  if (n == calm_ground) {  // the makers' background: edge to edge, quiet
    p.fill(white);
    p.speckle(grey, 4, 3);
    return;
  }
  p.fill(darkgrey);  // the makers' ink: heavy brickwork, edge to edge
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int course = y / 4, offset = course % 2 == 0 ? 0 : 4;
      if (y % 4 == 3 || (x + offset) % 8 == 7)
        p.set(x, y, black);
      else if (y % 4 == 0)
        p.set(x, y, grey);
    }
}

template <std::size_t N>
int maskof(const std::array<std::uint8_t, N>& pieces, unsigned n, int from) {
  for (int m = from; m < static_cast<int>(N); ++m)
    if (pieces[static_cast<std::size_t>(m)] == n) return m;
  return -1;
}
template <std::size_t N>
bool among(const std::array<std::uint8_t, N>& tiles, unsigned n) {
  for (auto t : tiles)
    if (t == n) return true;
  return false;
}

}  // namespace

tile drawtile(unsigned n) {
  painter p{{}, n};
  if (n == calm_ground || n == strong_wall) return makers(p, n), p.px;
  if (n == hall_north || n == hall_south) return hall(p, n == hall_north ? north : south), p.px;
  for (int k = 0; k < 4; ++k) {
    const int edge = 1 << k;
    if (house_door[static_cast<std::size_t>(k)] == n) return house(p, edge), p.px;
    if (mine_door[static_cast<std::size_t>(k)] == n) return mine(p, edge), p.px;
  }
  if (among(open_water, n)) return shore(p, all_four), p.px;
  if (among(deep_forest, n)) return forest(p, all_four), p.px;
  if (const int m = maskof(shore_piece, n, 1); m > 0) return shore(p, m), p.px;
  if (const int m = maskof(forest_piece, n, 1); m > 0) return forest(p, m), p.px;
  if (const int m = maskof(road_piece, n, 1); m > 0) return grass(p), road(p, m), p.px;
  for (const auto& pieces : {std::span<const meadowpiece>(meadow), std::span<const meadowpiece>(landmark)})
    for (const meadowpiece& m : pieces)
      if (m.tile == n) return meadowlook(p, m.kind), p.px;
  rock(p);
  return p.px;
}

}  // namespace sample
