// SPDX-License-Identifier: MIT
// A map read back into a field: the map's shape checked, its one tile
// layer's gids made the first tileset's tiles 0 to 255.
#include <algorithm>

#include "mapread.h"

namespace gridkit {

std::string cellplace(std::size_t at) {
  const std::string r = std::to_string(at / field_side), c = std::to_string(at % field_side);
  return "row " + r + ", column " + c + " (x " + c + ", y " + r + ")";
}

std::string notatile(const std::string& what, std::size_t at) {
  return "layer data has " + what + " where a tile number belongs" + (at < field_cells ? ", at " + cellplace(at) : "");
}

bool refuse(mapfail& fail, const std::string& message) {
  fail = {message, 0, 0};
  return false;
}

namespace {

// Why the map is no field's shape, "" when it is one: 64 x 64, finite, one
// tile layer, not in chunks, and a tileset for its tiles.
std::string shapefault(const mapdoc& doc) {
  if (doc.infinite) return "the map is infinite; in Tiled, untick Infinite in Map > Map Properties, then save it again";
  if (doc.width != static_cast<long long>(field_side) || doc.height != static_cast<long long>(field_side))
    return "the map is " + std::to_string(doc.width) + " x " + std::to_string(doc.height) +
           " cells; a field is 64 x 64";
  if (doc.tilelayers != 1)
    return "the map has " + std::to_string(doc.tilelayers) + " tile layers; a field is one tile layer";
  if (doc.firstgids.empty()) return "the map has no tileset";
  if (doc.layer.chunked) return "the tile layer is in chunks, as an infinite map's";
  return "";
}

// Why a cell's gid is no tile of the first tileset, "" when it is one (and
// then tile holds it). A gid belongs to the tileset with the largest first
// gid not above it; firsts are sorted.
std::string cellfault(std::uint32_t g, std::size_t at, const std::vector<long long>& firsts, std::uint8_t& tile) {
  if (g == 0) return "empty cell at " + cellplace(at);
  if ((g & gid_flag_bits) != 0) return "flipped or rotated tile at " + cellplace(at);
  const long long base = firsts.front();
  const auto owner = std::upper_bound(firsts.begin(), firsts.end(), static_cast<long long>(g));
  const long long t = g - base;
  if (owner == firsts.begin() || *(owner - 1) != base) return "a tile of another tileset at " + cellplace(at);
  if (t > 255) return "tile " + std::to_string(t) + " at " + cellplace(at) + " is past tile 255";
  tile = static_cast<std::uint8_t>(t);
  return "";
}

}  // namespace

bool mapfield(const mapdoc& doc, fieldgrid& field, mapfail& fail) {
  fail = {};
  if (const std::string why = shapefault(doc); !why.empty()) return refuse(fail, why);
  std::vector<std::uint32_t> gids;
  if (!layergids(doc.layer, gids, fail)) return false;

  // The field's tiles are the first tileset's. The first cell no field can
  // hold is named, and the others counted, so that a user mends them all
  // in one go.
  std::vector<long long> firsts = doc.firstgids;
  std::sort(firsts.begin(), firsts.end());
  std::string first;
  std::size_t more = 0;
  for (std::size_t at = 0; at < field_cells; ++at) {
    std::string why = cellfault(gids[at], at, firsts, field[at]);
    if (why.empty()) continue;
    if (first.empty())
      first = std::move(why);
    else
      ++more;
  }
  if (!first.empty()) {
    if (more > 0) first += "; " + std::to_string(more) + " more cell" + (more > 1 ? "s" : "") + " no field can hold";
    return refuse(fail, first);
  }
  return true;
}

}  // namespace gridkit
