// SPDX-License-Identifier: MIT
// A field as a Tiled map, and Tiled maps read back into fields.
//
// fld2tmx writes three files beside each other:
//
//   NAME.tmx     <map orientation="orthogonal" renderorder="right-down"
//                     width="64" height="64" tilewidth="16" tileheight="16" infinite="0" ...>
//                 <tileset firstgid="1" source="terrain.tsx"/>
//                 <layer id="1" name="field" width="64" height="64">
//                  <data encoding="csv">
//                gid,gid,...,gid,        one line a field row, row 0 first: gid = tile + 1
//                </data></layer></map>
//   terrain.tsx  <tileset tilewidth="16" tileheight="16" tilecount="256" columns="16">
//                 <image source="terrain.png" width="256" height="256"/>
//                 <tile id="t" type="NAME"> and the object type number, for each tile
//   terrain.png  256 x 256, 4-bit indexed in the terrain palette: tile t at
//                column t mod 16, row t div 16, its rows top first
//
// tmx2fld reads any map Tiled writes, in XML (.tmx) or JSON (.tmj, .json):
// layer data as <tile> elements, CSV, or base64 raw, zlib, gzip or zstd;
// tilesets embedded or in files of their own (only their first gids matter).
// A gid is 32 bits, little-endian in binary layer data; its top four bits
// flip or rotate the tile, and 0 is an empty cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "field.h"

namespace gridkit {

inline constexpr char tileset_file[] = "terrain.tsx";
inline constexpr char tilesheet_file[] = "terrain.png";
inline constexpr std::size_t tilesheet_columns = 16;
inline constexpr std::size_t tilesheet_side = tilesheet_columns * 16;  // 256
inline constexpr std::uint32_t first_gid = 1;
inline constexpr std::uint32_t gid_flag_bits = 0xF0000000;  // flips, and the hexagonal rotation
inline constexpr std::size_t gid_bytes = 4;
inline constexpr std::size_t layer_bytes = gid_bytes * field_cells;  // 16384
// No map of a field comes near this: the largest, in <tile> elements with
// an embedded tileset, is some 300 KiB.
inline constexpr std::size_t map_file_max = 8u << 20;

// What a map file holds, as far as a field needs it.
struct maplayer {
  std::string encoding;             // "" (<tile> elements, or a JSON array), "csv", "base64"
  std::string compression;          // "", "zlib", "gzip", "zstd"
  std::string text;                 // the data as written, for csv and base64
  std::vector<std::uint32_t> gids;  // <tile> elements or a JSON array, up to field_cells + 1
  std::size_t cells = 0;            // how many there were
  bool chunked = false;             // chunks: a layer of an infinite map
};

// Only what a field needs is kept: the first tile layer whole (its cells up
// to one more than a field has), the others counted, so that a map costs
// what its size says whatever its shape.
struct mapdoc {
  bool ismap = false;
  bool infinite = false;
  long long width = 0, height = 0;
  std::vector<long long> firstgids;  // one a tileset
  std::size_t tilelayers = 0;
  maplayer layer;  // the first tile layer
  int objectlayers = 0, imagelayers = 0;
};

// Containers nested deeper than this are no map: a map nests a few levels,
// groups of layers a few more.
inline constexpr std::size_t map_depth_max = 64;

// A refusal: what is wrong, and where in the file when that is known.
struct mapfail {
  std::string message;
  unsigned long line = 0, column = 0;  // 0: no place in the file
};

// Parse a whole map file held in memory; false with fail filled when it is
// no well-formed map file.
bool readtmx(std::string_view text, mapdoc& doc, mapfail& fail);
bool readtmj(std::string_view text, mapdoc& doc, mapfail& fail);

// The field the map holds: exactly one tile layer of 64 x 64 cells of the
// first tileset's tiles 0 to 255, none empty, flipped or rotated.
bool mapfield(const mapdoc& doc, fieldgrid& field, mapfail& fail);

// Whether a tileset file (terrain.tsx, perhaps edited in Tiled) still
// describes the tiles fld2tmx made: 256 tiles of 16 x 16 in 16 columns, no
// margin or spacing, from a 256 x 256 terrain.png. False with what differs.
bool checktileset(std::string_view text, std::string& differs);

// The files fld2tmx writes, as text (the map's name goes in nowhere).
std::string maptext(const fieldgrid& field);
std::string tilesettext();

}  // namespace gridkit
