// SPDX-License-Identifier: MIT
// tlbmerge BASE OURS THEIRS [NAME]: git's merge driver for tile libraries,
// a three-way merge bitmap by bitmap, written over OURS. Bitmaps changed on
// both sides differently keep ours and are listed; the status then says
// that the library is conflicted.
#include <string>

#include "merge3.h"
#include "parts.h"
#include "tool.h"
#include "writeover.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"tlbmerge", "BASE OURS THEIRS [NAME]",
                         "Merges the tile libraries OURS and THEIRS, both changed from BASE, bitmap by\n"
                         "bitmap, and writes the merged library over OURS, as git's merge driver (%O %A %B\n"
                         "%P): a bitmap changed on one side takes that side, and bitmaps one side added at\n"
                         "the end are kept. Bitmaps changed on both sides differently keep ours and are\n"
                         "listed on standard error; libraries whose number of bitmaps both sides changed\n"
                         "are refused. Exits 0 when merged cleanly, 1 with conflicts, 2 when not merged.\n"};

libraryparts parts[3];
librarymerge merged;
std::string labels[3];

// What one side holds in a bitmap in conflict.
std::string sizes(const std::string* part) {
  if (part == nullptr) return "none";
  const bitmapsize size = partsize(*part);
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

void listconflicts(const char* name) {
  for (const bitmapconflict& c : merged.bitmaps)
    listline("%s: conflict in bitmap %u: base %s, ours %s, theirs %s\n", name, c.index, sizes(c.base).c_str(),
             sizes(c.ours).c_str(), sizes(c.theirs).c_str());
  if (merged.gap) listline("%s: conflict in the bytes between the table and the records\n", name);
  if (merged.after) listline("%s: conflict in the bytes after the records\n", name);
  if (merged.emptylength) listline("%s: conflict in the header's length\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Three files and the name the messages give them, git's %P; without
  //    it, the files' own names.
  if (argc != 4 && argc != 5) diewith(status_trouble, "Usage: tlbmerge <base> <ours> <theirs> [<name>]\n");
  const char* const sides[3] = {"base", "ours", "theirs"};
  for (int k = 0; k < 3; ++k) labels[k] = argc == 5 ? std::string(argv[4]) + " (" + sides[k] + ")" : argv[1 + k];
  const char* const name = argc == 5 ? argv[4] : argv[2];
  const char* const ourspath = argv[2];

  // 3. The three files whole. Where a side did not change, or both sides
  //    did the same, the merge is that side, whatever the files hold.
  const std::string bytes[3] = {ereadgitfile(argv[1], status_trouble), ereadgitfile(ourspath, status_trouble),
                                ereadgitfile(argv[3], status_trouble)};
  if (bytes[1] == bytes[2] || bytes[2] == bytes[0]) return status_same;
  if (bytes[1] == bytes[0]) {
    ewriteover(ourspath, bytes[2]);
    return status_same;
  }

  // 4. Libraries, cut into bitmaps and the bytes around them, and merged
  //    bitmap by bitmap; or refused, with OURS left as it was.
  if (bytes[0].empty())
    diewith(status_trouble, "%s: not merged: no base to merge from (both sides added the library)\n", name);
  for (int k = 0; k < 3; ++k)
    if (const char* why = splitlibrary(bytes[k], parts[k]))
      diewith(status_trouble, "%s: not merged: %s", labels[k].c_str(), why);
  if (!mergelibraries(parts[0], parts[1], parts[2], merged))
    diewith(status_trouble, "%s: not merged: %s\n", name, merged.refused.c_str());

  // 5. The merged library over OURS, whole or not at all.
  ewriteover(ourspath, joinlibrary(merged.parts));

  // 6. Every conflict, and what stands in its place.
  listconflicts(name);
  const std::size_t conflicts = merged.bitmaps.size() + merged.gap + merged.after + merged.emptylength;
  if (conflicts == 0) return status_same;
  listline("%s: %zu %s, ours kept in %s\n", name, conflicts, conflicts == 1 ? "conflict" : "conflicts",
           conflicts == 1 ? "it" : "them");
  return status_differ;
}
