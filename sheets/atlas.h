// SPDX-License-Identifier: MIT
// A whole tile library as one sheet: NAME.png holds every bitmap peeklib
// extracts, NAME.json (the atlas) says where each lies and keeps what a
// picture cannot show, so that the library comes back byte for byte.
//
// NAME.png: indexed, 4 bits, the library palette, no gamma or colour-profile
// chunks. Bitmaps of one size lie in a grid of 16 a row with nothing
// between them (the terrain's 16 x 16 tiles as fld2tmx's terrain.png); of
// mixed sizes, in rows a sheet wide (at least 256 pixels), 1 pixel apart.
// What no bitmap covers is the gap colour.
//
// NAME.json, one line, the frames as sprite-sheet tools write them:
//   {"frames":[{"filename":"terr00.bmp","index":0,"frame":{"x":0,"y":0,"w":16,"h":16}},...],
//    "meta":{"app":"gridkit tlb2png","version":1,"image":"terr.png","size":{"w":256,"h":256},
//            "gap":{"index":0,"color":"#rrggbb"},   the gap's entry of the library palette
//            "library":{"length":L,"count":C,                 the header's numbers
//                       "table":B64,                          entry bytes 0..1, when any is not 0
//                       "gap":B64,                            bytes between the table and the records
//                       "after":B64,                          bytes after the header's length
//                       "skipped":[{"index":I,"bytes":B64}],  records peeklib skips, whole
//                       "records":[{"index":I,"head":B64,     record bytes 4..7, when not 0
//                                   "beyond":B64,             plane bits beyond the width: the
//                                                             four planes' words, masked
//                                   "tail":B64}]}}}           bytes after the planes
// Keys with nothing to keep are left out. B64 is standard base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridkit {

inline constexpr char atlas_app[] = "gridkit tlb2png";
inline constexpr int atlas_version = 1;
inline constexpr std::size_t grid_columns = 16;
inline constexpr std::uint32_t shelf_width_min = 256;
inline constexpr std::uint32_t shelf_spacing = 1;
inline constexpr std::uint8_t gap_index = 0;
// The largest sheet either tool makes or reads: far beyond any library's
// 65535 bytes of records, and bounded before a pixel is decoded.
inline constexpr std::size_t sheet_pixels_max = std::size_t{1} << 26;
// The largest atlas png2tlb reads: a frame is some 80 bytes.
inline constexpr std::size_t atlas_file_max = std::size_t{16} << 20;

struct frame {
  std::uint32_t index;  // the bitmap's index in the library
  std::uint32_t x, y;
  std::uint16_t w, h;
};

// What a record holds beyond its pixels.
struct recordextra {
  std::uint32_t index;
  std::string head, beyond, tail;  // raw bytes, empty for none
};
struct skippedrecord {
  std::uint32_t index;
  std::string bytes;
};

struct atlas {
  std::uint32_t width = 0, height = 0;
  std::vector<frame> frames;
  std::string image;  // the sheet's file name, as written
  std::int32_t length = 0;
  std::uint32_t count = 0;
  std::string table, gap, after;  // raw bytes, empty for none
  std::vector<skippedrecord> skipped;
  std::vector<recordextra> records;
};

// Places frames of these sizes (x and y filled in) and gives the sheet's size.
void layoutsheet(std::vector<frame>& frames, std::uint32_t& width, std::uint32_t& height);

// The atlas as one line of JSON; prefix is the pictures' name prefix (at
// most picture_prefix_max bytes, as makepictureprefix makes it).
std::string atlastext(const atlas& a, std::string_view prefix);

// Reads an atlas; false with why when it is no atlas of tlb2png's (naming
// the first key that is wrong) or not JSON.
bool readatlas(std::string_view text, atlas& a, std::string& why);

}  // namespace gridkit
