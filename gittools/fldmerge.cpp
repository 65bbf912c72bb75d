// SPDX-License-Identifier: MIT
// fldmerge BASE OURS THEIRS [NAME]: git's merge driver for fields, a
// three-way merge cell by cell, written over OURS. Cells changed on both
// sides to different tiles keep ours and are listed; the status then says
// that the field is conflicted.
#include <algorithm>
#include <cstdio>
#include <string>

#include "field.h"
#include "merge3.h"
#include "output.h"
#include "parts.h"
#include "tool.h"
#include "writeover.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"fldmerge", "BASE OURS THEIRS [NAME]",
                         "Merges the fields OURS and THEIRS, both changed from BASE, cell by cell, and\n"
                         "writes the merged field over OURS, as git's merge driver (%O %A %B %P): a cell\n"
                         "changed on one side takes that side, on both sides alike that change. Cells\n"
                         "changed on both sides differently keep ours and are listed on standard error\n"
                         "with NAME, row, column, base, ours and theirs; the bytes after the cells merge\n"
                         "as a whole. Exits 0 when merged cleanly, 1 with conflicts, 2 when not merged.\n"};

fieldmerge merged;
std::string labels[3];  // the three inputs as the messages name them

void echeckfield(int which, const std::string& bytes) {
  if (bytes.size() < field_cells)
    diewith(status_trouble, "%s: %zu bytes, too short for a field of %zu; not merged\n", labels[which].c_str(),
            bytes.size(), field_cells);
}

// A base that differs from both sides in every cell and in the tail.
std::string unlike(const std::string& ours, const std::string& theirs) {
  std::string base(field_cells, '\0');
  for (std::size_t i = 0; i < field_cells; ++i) {
    char v = static_cast<char>(ours[i] + 1);
    if (v == theirs[i]) ++v;
    base[i] = v;
  }
  return base + std::string(std::max(ours.size(), theirs.size()) - field_cells + 1, '\0');
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Three files and the name the messages give them, git's %P; without
  //    it, the files' own names.
  if (argc != 4 && argc != 5) diewith(status_trouble, "Usage: fldmerge <base> <ours> <theirs> [<name>]\n");
  const char* const sides[3] = {"base", "ours", "theirs"};
  for (int k = 0; k < 3; ++k) labels[k] = argc == 5 ? std::string(argv[4]) + " (" + sides[k] + ")" : argv[1 + k];
  const char* const name = argc == 5 ? argv[4] : argv[2];
  const char* const ourspath = argv[2];

  // 3. The three files whole. Where a side did not change, or both sides
  //    did the same, the merge is that side, whatever the files hold.
  const std::string base = ereadgitfile(argv[1], status_trouble), ours = ereadgitfile(ourspath, status_trouble),
                    theirs = ereadgitfile(argv[3], status_trouble);
  if (ours == theirs || theirs == base) return status_same;
  if (ours == base) {
    ewriteover(ourspath, theirs);
    return status_same;
  }

  // 4. Fields, each cell merged on its own, the tails as a whole. Where
  //    both sides added the field, git gives an empty base: every cell in
  //    which the two differ is then a conflict.
  const bool nobase = base.empty();
  if (!nobase) echeckfield(0, base);
  echeckfield(1, ours);
  echeckfield(2, theirs);
  mergefields(nobase ? unlike(ours, theirs) : base, ours, theirs, merged);

  // 5. The merged field over OURS, whole or not at all.
  ewriteover(ourspath, merged.bytes);

  // 6. Every conflict, and what stands in its place.
  for (const cellconflict& c : merged.cells) {
    const std::size_t r = c.cell / field_side, col = c.cell % field_side;
    char was[8] = "none";
    if (!nobase) std::snprintf(was, sizeof was, "%u", c.base);
    listline("%s: conflict in row %zu, column %zu (x %zu, y %zu): base %s, ours %u, theirs %u\n", name, r, col, col, r,
             was, c.ours, c.theirs);
  }
  if (merged.tail) listline("%s: conflict in the bytes after the cells: both sides changed them\n", name);
  const std::size_t conflicts = merged.cells.size() + (merged.tail ? 1 : 0);
  if (conflicts == 0) return status_same;
  listline("%s: %zu %s, ours kept in %s\n", name, conflicts, conflicts == 1 ? "conflict" : "conflicts",
           conflicts == 1 ? "it" : "them");
  return status_differ;
}
