// SPDX-License-Identifier: MIT
// A whole tile library as one sheet: NAME.png holds every bitmap peeklib
// extracts, NAME.json (the atlas) says where each lies and keeps what a
// picture cannot show, so that the library comes back byte for byte.
//
// NAME.png: indexed, 4 bits, in the terrain palette (the terrain library:
// fld2tmx's terrain.png, pixel for pixel) or the library palette, no gamma
// or colour-profile chunks. Bitmaps of one size lie in a grid of 16 a row
// with nothing between them; of mixed sizes, in rows a sheet wide (at least
// 256 pixels), 1 pixel apart. What no bitmap covers is the gap colour.
//
// NAME.json, one line, the frames as sprite-sheet tools write them:
//   {"frames":[{"filename":"terr00.bmp","index":0,"frame":{"x":0,"y":0,"w":16,"h":16},
//               "rotated":false,"trimmed":false,"spriteSourceSize":{"x":0,"y":0,"w":16,"h":16},
//               "sourceSize":{"w":16,"h":16}},...],
//    "meta":{"app":"gridkit tlb2png","version":2,"image":"terr.png","format":"I4",
//            "size":{"w":256,"h":256},"scale":1,
//            "palette":"terrain",                   or "library": the sheet's colours
//            "gap":{"index":0,"color":"#rrggbb"},   the gap's entry of that palette
//            "library":{"length":L,"count":C,       the header's numbers
//                       "table":B64,                entry bytes 0..1, when any is not 0
//                       "gap":B64,                  bytes between the table and the records
//                       "after":B64,                bytes after the header's length
//                       "skipped":[{"index":I,"count":N,"bytes":B64}],
//                                                   records peeklib skips, whole: N alike
//                                                   from I on (count left out for 1)
//                       "records":[{"index":I,"head":B64,    record bytes 4..7, when not 0
//                                   "beyond":B64,   plane bits beyond the width: the four
//                                                   planes' words, masked
//                                   "tail":B64,     bytes after the planes
//                                   "entries":RUNS  which entry pixels of a colour the
//                                                   palette holds twice had
//                                  }]}}}
// Keys with nothing to keep are left out. B64 is standard base64. RUNS are
// "ExN" separated by spaces: the next N pixels of the bitmap (rows top
// first) whose colour entry E has take E; "E" alone is every pixel. A pixel
// no run gives its colour takes the lowest entry of that colour. A frames
// object keyed by file name is read as the list; any other key is passed
// over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bmp.h"

namespace gridkit {

inline constexpr char atlas_app[] = "gridkit tlb2png";
inline constexpr int atlas_version = 2;  // 1: no palette (library), no counts, no entries
inline constexpr char atlas_format[] = "I4";
inline constexpr std::size_t grid_columns = 16;
inline constexpr std::uint32_t shelf_width_min = 256;
inline constexpr std::uint32_t shelf_spacing = 1;
inline constexpr std::uint8_t gap_index = 0;

// The bounds of both tools, so that png2tlb reads every atlas tlb2png
// writes. The largest sheet either makes or reads: far beyond any
// library's 65535 bytes of records, and bounded before a pixel is decoded.
inline constexpr std::size_t sheet_pixels_max = std::size_t{1} << 26;
// The largest atlas: tlb2png refuses a library whose atlas would pass it.
inline constexpr std::size_t atlas_file_max = std::size_t{16} << 20;
// The largest library tlb2png reads whole, and the most records it or an
// atlas holds: as many as the 16-bit end offsets count.
inline constexpr std::size_t library_file_max = std::size_t{64} << 20;
inline constexpr std::uint32_t library_count_max = 65535;
inline constexpr std::uint32_t sheet_side_max = 1u << 24;

enum class sheetpalette : std::uint8_t { library, terrain };
inline constexpr const char* palette_names[] = {"library", "terrain"};
constexpr const palette& coloursof(sheetpalette p) {
  return p == sheetpalette::terrain ? terrain_palette : library_palette;
}

struct frame {
  std::uint32_t index;  // the bitmap's index in the library
  std::uint32_t x, y;
  std::uint16_t w, h;
};

// What a record holds beyond its pixels.
struct recordextra {
  std::uint32_t index;
  std::string head, beyond, tail;  // raw bytes, empty for none
  std::string entries;             // RUNS, checked; empty for none
};
// Records peeklib skips: count alike ones from index on.
struct skippedrecord {
  std::uint32_t index;
  std::uint32_t count;
  std::string bytes;
};

struct atlas {
  std::uint32_t width = 0, height = 0;
  std::vector<frame> frames;
  std::string image;  // the sheet's file name, as written
  sheetpalette colours = sheetpalette::library;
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
// the first key that is wrong) or not JSON. Its memory is a small multiple
// of the text's size: the lists are read as flat records, and what no key
// names is passed over.
bool readatlas(std::string_view text, atlas& a, std::string& why);

// The pixels' entries (rows top first) as RUNS, for the pixels whose colour
// p holds at more than one entry; empty when each has the lowest of its
// colour's entries.
std::string entryruns(const std::uint8_t* entries, std::size_t pixels, const palette& p);
// RUNS back, an entry a pixel or entry_none; false when it is not RUNS of
// at most pixels pixels.
inline constexpr std::uint8_t entry_none = 0xFF;
bool readentryruns(std::string_view runs, std::size_t pixels, std::vector<std::uint8_t>& entries);
// Whether it is RUNS at all, of any number of pixels.
bool entryrunsgood(std::string_view runs);

}  // namespace gridkit
