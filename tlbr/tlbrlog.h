// SPDX-License-Identifier: MIT
// What the library tools print and how peeklib names its pictures: the
// reader's log lines, counted up in place where a library's bitmaps share
// their sizes, and the picture names.
//
//   Length of file: %ld              the header's length, signed
//   Number of bitmaps in file: %ld   the header's count, signed
//   BM %d: len %d, size: %d/%dX%d     a bitmap: index, record length, width,
//                                    padded width, height
//   PREFNN.bmp                       a picture: the name's first four
//                                    characters, the index in upper-case hex
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tlbr.h"
#include "tool.h"

namespace gridkit {

// The first four characters of NAME's last part (the part after its last
// '/'), or all of it when shorter: the prefix of its pictures' names.
inline constexpr std::size_t picture_prefix_max = 4;
using pictureprefix = char[picture_prefix_max + 1];
void makepictureprefix(pictureprefix& prefix, const char* name);

// The end of peeklib's picture name for bitmap index, written at at after
// the prefix: the index in upper-case hex, two digits at least, and ".bmp",
// NUL-terminated. Returns the place of the NUL.
char* picturename(char* at, std::uint32_t index);

// The log lines themselves, also for a library known by other means
// (packlib's): the header's two, and "BM %d: len %d, size: %d/%dX%d" for a
// bitmap.
void logheader(std::int32_t length, std::uint32_t count);
// The header's two lines one at a time, as the reader meets the fields.
void loglength(std::int32_t length);
void logcount(std::uint32_t count);

// The bitmap line logged last. The tools log their bitmaps in order and a
// library's bitmaps mostly share their sizes: then the next line is the last
// one with its index counted up in place, a few steps inline; the others
// are made by logsizesslowly.
struct loggedline {
  static constexpr std::size_t digits_max = 11;  // any 32-bit number with its sign
  static constexpr std::uint64_t none = ~std::uint64_t{0};
  // Counted up to the signed maximum at most: past it the index prints
  // negative.
  static constexpr auto countable_max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  std::uint32_t nextindex = 0;  // the index a line must have to be counted up
  std::uint64_t sizes = none;   // and its sizes, from loggedsizes
  char* lastdigit = nullptr;    // the index's last digit in text
  std::size_t size = 0;         // the line's bytes
  alignas(16) char text[3 + digits_max + 6 + 8 + 1 + 1 + 1 + 4 * digits_max + 11];  // room to copy in 32s
};
inline loggedline logged_line;
constexpr std::uint64_t loggedsizes(std::uint16_t length, std::uint16_t width, std::uint16_t height) {
  return length | std::uint64_t{width} << 16 | std::uint64_t{height} << 32;
}
inline void putlogged(const loggedline& line) {
  static_assert(sizeof line.text <= log_room_max && sizeof line.text > 32);
  char* const at = logroom(sizeof line.text);
  std::memcpy(at, line.text, 32);  // fixed sizes: a few moves
  if (line.size > 32) std::memcpy(at + 32, line.text + 32, sizeof line.text - 32);
  logdone(at + line.size);
}
void logsizesslowly(std::uint32_t index, std::uint16_t length, std::uint16_t width, std::uint16_t height);
inline void logsizes(std::uint32_t index, std::uint16_t length, std::uint16_t width, std::uint16_t height) {
  loggedline& line = logged_line;
  // Sizes of none match no line, so the last digit is looked at only once a
  // line was made; the last countable index and its carries are left to the
  // slow path.
  if (index != line.nextindex || loggedsizes(length, width, height) != line.sizes || *line.lastdigit == '9' ||
      index >= loggedline::countable_max)
    return logsizesslowly(index, length, width, height);
  ++*line.lastdigit;
  ++line.nextindex;
  putlogged(line);
}

inline void logbitmap(const tlbrlibrary& lib, std::uint32_t index, const tlbrbitmap& bm) {
  logsizes(index, lib.lengths[index], bm.width, bm.height);
}

}  // namespace gridkit
