// SPDX-License-Identifier: MIT
// Builds TLBR libraries from a compact description, and the images a correct
// decoder makes of them, so that reader cases read as a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace gktest {

// A bitmap as pixel art: one hex digit (the colour) a pixel, top row first.
// Only the rightmost 16 columns can be stored; wider art's other columns
// must be '0'.
struct picture {
  std::uint16_t width;
  std::uint16_t height;
  std::vector<std::string> rows;
};

// An asymmetric shape in four colours: a flipped row order, mirrored columns
// or swapped nibbles all show.
picture letterF();
// A w x h picture whose colours run through all 16 values.
picture ramp(std::uint16_t w, std::uint16_t h);

// The record of a picture: width, height, 4 bytes, four planes, then tail.
std::string planerecord(const picture& p, const std::string& tail = "");
// A record that declares sizes but holds only the given bytes after them.
std::string rawrecord(std::uint16_t w, std::uint16_t h, const std::string& rest);

// The packed image: rows bottom-up, padded width / 2 bytes a row, padding 0.
std::string packed(const picture& p);
std::uint16_t paddedwidth(std::uint16_t w);

struct library {
  std::vector<std::string> records;
  std::optional<std::int32_t> length;              // header value; default: the true length
  std::optional<std::uint32_t> count;              // default: the number of table entries
  std::optional<std::vector<std::uint16_t>> ends;  // table end offsets; default: running totals
  std::string gap;                                 // bytes between table and records
  std::optional<std::size_t> cut;                  // keep only this many bytes of the file
  std::string magic = "TLBR";

  std::string bytes() const;
};

// A BMP as a paint program may save it: 4 or 8 bits with a palette, or 24
// or 32 bits of colour; either row order, any of the usual header sizes; the
// pixels from picture art, each digit an entry of colours ("rrggbb ...",
// default the library palette, as peeklib writes it). An 8-bit palette
// holds 256 entries, black past the given ones. 32-bit pictures with
// compression 3 carry the usual masks.
struct bmpspec {
  picture art;
  unsigned bits = 4;
  bool topdown = false;
  std::uint32_t infosize = 40;
  std::uint32_t compression = 0;
  std::string colours = library_colours;
};
std::string indexedbmp(const bmpspec& s);

// n identical 16 x 16 records of distinct content: tile i is ramp shifted by i.
library tiles(std::size_t n);
picture tilepicture(std::size_t i);

}  // namespace gktest
