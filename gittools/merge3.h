// SPDX-License-Identifier: MIT
// Three-way merges of fields and libraries, part by part (parts.h): a part
// changed on one side takes that side; changed on both sides alike, that
// change; changed on both sides differently, it is a conflict and keeps
// "ours".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parts.h"

namespace gridkit {

// One part: false on a conflict, with out set to ours.
template <class T>
bool mergepart(const T& base, const T& ours, const T& theirs, T& out) {
  if (ours == theirs || theirs == base) {
    out = ours;
    return true;
  }
  out = ours == base ? theirs : ours;
  return ours == base;
}

struct cellconflict {
  std::size_t cell;
  std::uint8_t base, ours, theirs;
};
struct fieldmerge {
  std::string bytes;  // the merged field, its tail included
  std::vector<cellconflict> cells;
  bool tail = false;  // the tails conflict
};

// Merges three fields of at least field_cells bytes each.
void mergefields(std::string_view base, std::string_view ours, std::string_view theirs, fieldmerge& m);

// A bitmap in conflict, and what each side holds there (nullptr where the
// side has no such bitmap).
struct bitmapconflict {
  std::uint32_t index;
  const std::string *base, *ours, *theirs;
};
struct librarymerge {
  libraryparts parts;  // the merged library
  std::vector<bitmapconflict> bitmaps;
  bool gap = false, after = false, emptylength = false;
  std::string refused;  // why the libraries were not merged, when they were not
};

// Merges three libraries bitmap by bitmap. A side may add bitmaps at the end
// or take bitmaps off it, as long as the other keeps their number: taking
// off bitmaps the other side changed is a conflict in each of them, where
// the whole run taken off follows ours. False, with m.refused, when both
// sides changed the number of bitmaps. The conflicts point into the inputs.
bool mergelibraries(const libraryparts& base, const libraryparts& ours, const libraryparts& theirs, librarymerge& m);

}  // namespace gridkit
