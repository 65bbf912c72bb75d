// SPDX-License-Identifier: MIT
// Fields and libraries as the parts that a diff shows and a merge takes
// from one side or the other, and the inputs of the git tools.
//
// A field file (field.h):
//
//   offset   size     part
//   0        4096     cell 64 * r + c, one part each
//   4096     the rest the tail, one part
//
// A tile library (tlbr.h), with n bitmaps:
//
//   offset                size     part
//   0                     12       "TLBR", length, count: made anew from the parts
//   12 + 4 * i            2        entry i's bytes 0..1: with bitmap i
//   12 + 4 * i + 2        2        entry i's end offset: made anew
//   12 + 4 * n            gap      the gap, one part
//   data start + ...      record   bitmap i's record, with its entry bytes
//   after the records     the rest the after part
//
// A library of no bitmaps has no table and no data start: its header's
// length is a part of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tlbr.h"

namespace gridkit {

// As diff and cmp: the inputs are equal, differ, or could not be compared.
// The merge drivers: merged cleanly, merged with conflicts, not merged.
inline constexpr int status_same = 0;
inline constexpr int status_differ = 1;
inline constexpr int status_trouble = 2;

// The most a git tool reads of one file.
inline constexpr std::size_t gitfile_max = std::size_t{64} << 20;

// Reads a file whole; the run ends with status and a line naming the file
// and the reason when it cannot be read or is larger than gitfile_max.
std::string ereadgitfile(const char* path, int status);

// One line of a list on standard error (under log_room_max bytes), written
// with the progress lines in large pieces: a list may run to 4096 lines.
void listline(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A bitmap's part starts with its entry's two uninterpreted bytes.
inline constexpr std::size_t entry_kept = 2;

struct libraryparts {
  std::vector<std::string> bitmaps;  // entry bytes 0..1, then the record
  std::string gap;                   // between the table and the first record
  std::string after;                 // after the last record
  std::uint32_t emptylength = 0;     // the header's length, when there are no bitmaps
};

// Cuts a library's bytes into parts. Returns nullptr, or the reader's line
// saying why it is no library (it ends in a newline). A library of more
// than library_bitmaps_max bitmaps is refused before its table is read:
// each bitmap costs a part of its own, and a table of empty records can
// hold millions in a few MiB.
inline constexpr std::uint32_t library_bitmaps_max = std::uint32_t{1} << 20;
inline constexpr char msg_too_many[] = "More than 1048576 bitmaps\n";
const char* splitlibrary(std::string_view bytes, libraryparts& parts);

// The library of the parts: split again, it gives the same parts.
std::string joinlibrary(const libraryparts& parts);

// A bitmap part's width and height as its record's first four bytes give
// them; a missing byte counts as 0, as the reader counts it.
struct bitmapsize {
  std::uint16_t width, height;
};
bitmapsize partsize(std::string_view part);

// Holds a bitmap part's record in lib as the reader holds a record it read,
// for the reader's status and decoder; lib's record points into part.
bitmapstatus holdpart(std::string_view part, tlbrlibrary& lib, tlbrbitmap& bm);

// The reason the reader gives for skipping a bitmap part, or nullptr.
const char* partskipreason(std::string_view part);

}  // namespace gridkit
