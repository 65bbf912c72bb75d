// SPDX-License-Identifier: MIT
// fldiff OLD NEW: lists the cells in which two fields differ, one a line
// with both tiles and their object types, and how many; the status says
// whether they differ, as diff's and cmp's do.
#include <string>

#include "field.h"
#include "objecttypes.h"
#include "parts.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"fldiff", "OLD NEW",
                         "Compares the fields OLD and NEW (any names): lists on standard error each cell\n"
                         "that differs, \"row R, column C (x C, y R): OLD -> NEW (types)\", row 0 first,\n"
                         "then the bytes after the cells if they differ, and the number of cells. Exits 0\n"
                         "when the fields are equal, 1 when they differ, 2 when one cannot be read.\n"};

std::string efield(const char* path) {
  std::string bytes = ereadgitfile(path, status_trouble);
  if (bytes.size() < field_cells)
    diewith(status_trouble, "%s: %zu bytes, too short for a field of %zu\n", path, bytes.size(), field_cells);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly two arguments, the fields before and after.
  if (argc != 3) diewith(status_trouble, "Usage: fldiff <old field> <new field>\n");
  const std::string old = efield(argv[1]), now = efield(argv[2]);

  // 3. Each changed cell, row by row.
  std::size_t changed = 0;
  for (std::size_t r = 0; r < field_side; ++r)
    for (std::size_t c = 0; c < field_side; ++c) {
      const auto a = static_cast<std::uint8_t>(old[cellindex(r, c)]),
                 b = static_cast<std::uint8_t>(now[cellindex(r, c)]);
      if (a == b) continue;
      ++changed;
      listline("row %zu, column %zu (x %zu, y %zu): %u -> %u (%s -> %s)\n", r, c, c, r, a, b,
               objecttype_names[objecttype(a)], objecttype_names[objecttype(b)]);
    }

  // 4. The tails, as a whole; then the count.
  const std::string_view oldtail = std::string_view(old).substr(field_cells);
  const std::string_view newtail = std::string_view(now).substr(field_cells);
  if (oldtail != newtail)
    listline("bytes after the cells: %zu -> %zu bytes, changed\n", oldtail.size(), newtail.size());
  listline("%zu %s\n", changed, changed == 1 ? "cell differs" : "cells differ");
  return changed > 0 || oldtail != newtail ? status_differ : status_same;
}
