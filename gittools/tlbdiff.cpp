// SPDX-License-Identifier: MIT
// tlbdiff OLD NEW: lists the bitmaps in which two tile libraries differ,
// with the number of changed pixels in each, and how many; the status says
// whether they differ, as diff's and cmp's do.
#include <string>

#include "parts.h"
#include "tlbr.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"tlbdiff", "OLD NEW",
                         "Compares the tile libraries OLD and NEW (any names): lists on standard error\n"
                         "each bitmap that differs (the pixels changed, a new size, added, removed, or\n"
                         "other bytes of its record), then the other bytes of the library if they differ,\n"
                         "and the number of bitmaps. Exits 0 when the libraries are equal, 1 when they\n"
                         "differ, 2 when one cannot be read or is no library.\n"};

tlbrlibrary oldlib, newlib;
tlbrbitmap oldbm, newbm;
libraryparts oldparts, newparts;

void elibrary(const char* path, libraryparts& parts) {
  const std::string bytes = ereadgitfile(path, status_trouble);
  if (const char* why = splitlibrary(bytes, parts)) diewith(status_trouble, "%s: %s", path, why);
}

// A bitmap's sizes, and why the reader skips it if it does.
void describe(char (&out)[96], std::string_view part) {
  const bitmapsize size = partsize(part);
  const char* why = partskipreason(part);
  std::snprintf(out, sizeof out, "%u x %u%s%s", size.width, size.height, why ? ", skipped: " : "", why ? why : "");
}

// One bitmap both libraries have and that differs.
void comparebitmap(std::uint32_t i, std::string_view a, std::string_view b) {
  const bool decoded = holdpart(a, oldlib, oldbm) == bitmapstatus::passed;
  const bool newdecoded = holdpart(b, newlib, newbm) == bitmapstatus::passed;
  char was[96], now[96];
  describe(was, a);
  describe(now, b);
  if (!decoded || !newdecoded || oldbm.width != newbm.width || oldbm.height != newbm.height) {
    listline("bitmap %u: %s -> %s\n", i, was, now);
    return;
  }
  decodebitmap(oldlib, oldbm);
  decodebitmap(newlib, newbm);
  std::size_t pixels = 0;
  for (std::size_t y = 0; y < oldbm.height; ++y)
    for (std::size_t x = 0; x < oldbm.width; ++x) pixels += pixelat(oldbm, x, y) != pixelat(newbm, x, y);
  if (pixels == 0)
    listline("bitmap %u: %s, the same pixels, other bytes of its record or entry changed\n", i, now);
  else
    listline("bitmap %u: %s, %zu of %zu %s changed\n", i, now, pixels, std::size_t{oldbm.width} * oldbm.height,
             pixels == 1 ? "pixel" : "pixels");
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly two arguments, the libraries before and after, cut into
  //    their bitmaps and the bytes around them.
  if (argc != 3) diewith(status_trouble, "Usage: tlbdiff <old library> <new library>\n");
  elibrary(argv[1], oldparts);
  elibrary(argv[2], newparts);

  // 3. Each bitmap that differs, was added or was removed.
  const std::size_t na = oldparts.bitmaps.size(), nb = newparts.bitmaps.size();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < std::max(na, nb); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    char sizes[96];
    if (i >= na || i >= nb) {
      describe(sizes, i >= na ? newparts.bitmaps[i] : oldparts.bitmaps[i]);
      listline("bitmap %u: %s (%s)\n", index, i >= na ? "added" : "removed", sizes);
    } else if (oldparts.bitmaps[i] != newparts.bitmaps[i]) {
      comparebitmap(index, oldparts.bitmaps[i], newparts.bitmaps[i]);
    } else {
      continue;
    }
    ++changed;
  }

  // 4. The bytes around the bitmaps; then the count.
  bool other = false;
  const auto bytes = [&other](const char* what, const std::string& a, const std::string& b) {
    if (a == b) return;
    listline("%s: %zu -> %zu bytes, changed\n", what, a.size(), b.size());
    other = true;
  };
  bytes("between the table and the records", oldparts.gap, newparts.gap);
  bytes("after the records", oldparts.after, newparts.after);
  if (na == 0 && nb == 0 && oldparts.emptylength != newparts.emptylength) {
    listline("header length: %u -> %u\n", oldparts.emptylength, newparts.emptylength);
    other = true;
  }
  listline("%zu %s\n", changed, changed == 1 ? "bitmap differs" : "bitmaps differ");
  return changed > 0 || other ? status_differ : status_same;
}
