// SPDX-License-Identifier: MIT
// The sample terrain's plan: which tile number draws which piece. The art,
// the world and the tileset's terrain sets all read these tables, so a piece
// is numbered in one place only. Every tile keeps the object type of the
// overview table; the pieces of a family are chosen among the tiles of its
// type, and where the table has too few, among tiles 96 to 255.
//
// Three families join on a shared meadow:
//   shore   corners: meadow or water   (sand and foam between them)
//   forest  corners: meadow or forest
//   path    edges:   meadow or road    (corners always meadow)
// A corner mask has TL 1, TR 2, BR 4, BL 8 set where the corner is water
// (or forest); an edge mask N 1, E 2, S 4, W 8 where a road leaves the tile.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "field.h"
#include "objecttypes.h"

namespace sample {

inline constexpr int tl = 1, tr = 2, br = 4, bl = 8;
inline constexpr int north = 1, east = 2, south = 4, west = 8;
inline constexpr int all_four = 15;

// By corner mask; [0] stands for the meadow pieces below, [15] for the
// first of the open ones.
inline constexpr std::array<std::uint8_t, 16> shore_piece{0,  11, 12, 47, 13, 96, 48, 71,
                                                          15, 50, 97, 70, 49, 52, 51, 44};
inline constexpr std::array<std::uint8_t, 3> open_water{44, 45, 46};
inline constexpr std::array<std::uint8_t, 16> forest_piece{0,  21, 22, 25, 23, 29, 26, 34,
                                                           24, 28, 30, 33, 27, 32, 31, 54};
inline constexpr std::array<std::uint8_t, 4> deep_forest{54, 76, 88, 93};

// By edge mask; [0] stands for the meadow pieces (tile 0 is the road N-S).
inline constexpr std::array<std::uint8_t, 16> road_piece{0,   98, 99, 14, 100, 0,  20, 79,
                                                         101, 17, 10, 78, 55,  69, 56, 95};

// Buildings with one door on a road, by the door's edge (N, E, S, W).
inline constexpr std::array<std::uint8_t, 4> house_door{66, 67, 65, 68};
inline constexpr std::uint8_t hall_north = 73, hall_south = 72;  // a hall opens north or south
inline constexpr std::array<std::uint8_t, 4> mine_door{62, 63, 61, 64};
constexpr int doorindex(int edge) { return edge == north ? 0 : edge == east ? 1 : edge == south ? 2 : 3; }

// Pieces that stand on meadow all round.
enum class look : std::uint8_t {
  grass,
  flowers,
  bush,
  tree,
  twotrees,
  stones,
  tallgrass,
  stump,
  well,
  ruin,
  vent,
  ore,
  wheat,
};
struct meadowpiece {
  std::uint8_t tile;
  look kind;
  std::uint8_t weight;  // how often, in hundredths, the world and the brush choose it
};
// The meadow itself: what the world scatters and the terrain brush paints.
inline constexpr meadowpiece meadow[] = {
    {1, look::grass, 100},     {2, look::grass, 100},     {3, look::grass, 100},  {16, look::grass, 100},
    {18, look::grass, 100},    {4, look::flowers, 25},    {5, look::flowers, 25}, {19, look::flowers, 25},
    {35, look::flowers, 25},   {89, look::flowers, 25},   {6, look::bush, 15},    {36, look::bush, 15},
    {37, look::bush, 15},      {90, look::bush, 15},      {7, look::tree, 15},    {8, look::tree, 15},
    {38, look::tree, 15},      {39, look::tree, 15},      {91, look::tree, 15},   {9, look::twotrees, 10},
    {40, look::twotrees, 10},  {41, look::stones, 8},     {42, look::stones, 8},  {43, look::tallgrass, 20},
    {57, look::tallgrass, 20}, {60, look::tallgrass, 20}, {58, look::stump, 6},   {59, look::stump, 6},
    {77, look::stones, 8},
};
// Landmarks the world places by hand; the brush paints them rarely.
inline constexpr meadowpiece landmark[] = {
    {74, look::well, 2},  {75, look::ruin, 2},  {80, look::vent, 2},  {81, look::vent, 2},
    {84, look::vent, 2},  {82, look::ore, 2},   {85, look::wheat, 2}, {86, look::wheat, 2},
    {87, look::wheat, 2}, {92, look::wheat, 2}, {94, look::wheat, 2},
};

// The makers' two tiles, edge to edge and in no terrain set.
inline constexpr unsigned calm_ground = 53, strong_wall = 83;

// The hash that seeds every choice of the art and the world.
constexpr std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
  return h;
}

inline constexpr int side = 16;
using tile = std::array<std::uint8_t, side * side>;  // terrain palette indexes, row 0 at the top

// Tile n of the sample terrain library.
tile drawtile(unsigned n);

// terrain.tsx: fld2tmx's tileset with the three families as terrain sets.
std::string terraintileset();

// The designed world, the same for the same seed.
gridkit::fieldgrid makeworld(std::uint32_t seed);

// The plan keeps every tile's object type: pieces mostly of water are
// water, a wood's edge and a corner of water stand on vegetation, the deep
// wood is forest, roads are open ground, and pieces the table has too few
// tiles of a type for lie past it.
consteval bool keepstypes() {
  using gridkit::objecttype;
  auto is = [](unsigned t, std::uint8_t type) { return objecttype(static_cast<std::uint8_t>(t)) == type; };
  constexpr std::uint8_t open = 0, vegetation = 1, water = 2, hazard = 3, forest = 4, structure = 5, gold = 6;
  const std::uint8_t none = gridkit::unknown_type;
  for (int m = 1; m < all_four; ++m) {
    const int n = (m & 1) + (m >> 1 & 1) + (m >> 2 & 1) + (m >> 3 & 1);
    const bool diagonal = m == (tl | br) || m == (tr | bl);
    const unsigned s = shore_piece[static_cast<std::size_t>(m)], f = forest_piece[static_cast<std::size_t>(m)];
    if (!is(s, n == 1 ? vegetation : diagonal ? none : water) || !is(f, vegetation)) return false;
    const unsigned r = road_piece[static_cast<std::size_t>(m)];
    if (!is(r, n == 1 ? none : open)) return false;
  }
  if (!is(road_piece[all_four], open)) return false;
  for (auto t : open_water)
    if (!is(t, water)) return false;
  for (auto t : deep_forest)
    if (!is(t, forest)) return false;
  for (int k = 0; k < 4; ++k)
    if (!is(house_door[static_cast<std::size_t>(k)], structure) || !is(mine_door[static_cast<std::size_t>(k)], gold))
      return false;
  if (!is(hall_north, structure) || !is(hall_south, structure)) return false;
  for (const meadowpiece& m : meadow)
    if (!is(m.tile, vegetation)) return false;
  for (const meadowpiece& m : landmark) {
    const std::uint8_t want = m.kind == look::vent                           ? hazard
                              : m.kind == look::well || m.kind == look::ruin ? structure
                                                                             : gold;
    if (!is(m.tile, want)) return false;
  }
  return true;
}
static_assert(keepstypes(), "a piece of the sample terrain is drawn on a tile of another object type");

// No tile number is given to two pieces.
consteval bool eachtileonce() {
  std::array<bool, 256> used{};
  auto take = [&used](unsigned t) { return !std::exchange(used[t], true); };
  for (int m = 1; m < all_four; ++m)
    if (!take(shore_piece[static_cast<std::size_t>(m)]) || !take(forest_piece[static_cast<std::size_t>(m)]))
      return false;
  for (int m = 1; m <= all_four; ++m)
    if (!take(road_piece[static_cast<std::size_t>(m)])) return false;
  for (auto t : open_water)
    if (!take(t)) return false;
  for (auto t : deep_forest)
    if (!take(t)) return false;
  for (int k = 0; k < 4; ++k)
    if (!take(house_door[static_cast<std::size_t>(k)]) || !take(mine_door[static_cast<std::size_t>(k)])) return false;
  for (const meadowpiece& m : meadow)
    if (!take(m.tile)) return false;
  for (const meadowpiece& m : landmark)
    if (!take(m.tile)) return false;
  return take(hall_north) && take(hall_south) && take(calm_ground) && take(strong_wall);
}
static_assert(eachtileonce(), "two pieces of the sample terrain share a tile number");

}  // namespace sample
