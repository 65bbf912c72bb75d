// SPDX-License-Identifier: MIT
// tlb2txt FILE: a tile library as text on standard output, for git's
// textconv: one block a bitmap, its pixels as rows of hex colour indexes,
// so that a changed pixel is one changed digit in its bitmap's row.
#include <cstring>
#include <string>

#include "parts.h"
#include "textout.h"
#include "tlbr.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"tlb2txt", "FILE",
                         "Writes the tile library FILE (any name) as text on standard output, for git's\n"
                         "textconv: each bitmap a line \"bitmap N: W x H\", then its rows of hex colour\n"
                         "indexes, top row first; a bitmap the reader skips with its reason and its bytes\n"
                         "in hex; and every other byte of the library. A file the reader refuses is shown\n"
                         "in hex after the reader's reason.\n"};

tlbrlibrary lib;
tlbrbitmap bm;
libraryparts parts;

bool allzero(std::string_view s) { return s.find_first_not_of('\0') == std::string_view::npos; }

// A few bytes on the line of their label, where they are not all 0.
void fewbytes(const char* label, std::string_view bytes) {
  if (allzero(bytes)) return;
  text("  %s:", label);
  for (const char b : bytes) text(" %02x", static_cast<unsigned char>(b));
  text("\n");
}

// What a decoded record holds beyond its pixels, shown where it is not 0.
void extras(std::string_view part) {
  const std::string_view record = part.substr(entry_kept);
  fewbytes("record bytes 4..7", record.substr(4, 4));
  if (bm.width < plane_word_bits) {
    // Plane bits left of column 0: the reader never shows them.
    const unsigned mask = ~((1u << bm.width) - 1u) & 0xFFFFu;
    std::string beyond(record.substr(record_head_size, recordsize(bm.height) - record_head_size));
    for (std::size_t k = 0; k + 1 < beyond.size(); k += 2) {
      const unsigned word =
          (static_cast<std::uint8_t>(beyond[k]) << 8 | static_cast<std::uint8_t>(beyond[k + 1])) & mask;
      beyond[k] = static_cast<char>(word >> 8);
      beyond[k + 1] = static_cast<char>(word);
    }
    if (!allzero(beyond)) {
      text("  plane bits left of column 0:\n");
      hexlines(beyond, "    ");
    }
  }
  if (record.size() > recordsize(bm.height)) {
    text("  after the planes: %zu bytes\n", record.size() - recordsize(bm.height));
    hexlines(record.substr(recordsize(bm.height)), "    ");
  }
}

void showpixels(std::string_view part) {
  decodebitmap(lib, bm);
  static char row[max_pixels + 1];
  for (std::size_t y = 0; y < bm.height; ++y) {
    for (std::size_t x = 0; x < bm.width; ++x) row[x] = "0123456789abcdef"[pixelat(bm, x, y)];
    row[bm.width] = '\0';
    text("  %3zu: %s\n", y, row);
  }
  extras(part);
}

void showbitmap(std::uint32_t index, std::string_view part) {
  if (holdpart(part, lib, bm) != bitmapstatus::passed) {
    text("bitmap %u: %u x %u, skipped: %s\n", index, bm.width, bm.height, partskipreason(part));
    hexlines(part.substr(entry_kept), "  ");
  } else {
    text("bitmap %u: %u x %u\n", index, bm.width, bm.height);
    showpixels(part);
  }
  // The table entry's other two bytes.
  fewbytes("entry bytes 0..1", part.substr(0, entry_kept));
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the file as git names it.
  if (argc != 2) die("Usage: tlb2txt <library file>\n");
  const std::string file = ereadgitfile(argv[1], status_error);
  starttext();

  // 3. A file the reader refuses: its reason and its bytes.
  if (const char* why = splitlibrary(file, parts)) {
    text("not a tile library: %s", why);
    hexlines(file, "");
    eendtext();
    return status_ok;
  }

  // 4. The bitmaps, then the bytes around them.
  if (parts.bitmaps.empty())
    text("library: no bitmaps, header length %u\n", parts.emptylength);
  else
    text("library: %zu bitmaps\n", parts.bitmaps.size());
  for (std::size_t i = 0; i < parts.bitmaps.size(); ++i) showbitmap(static_cast<std::uint32_t>(i), parts.bitmaps[i]);
  if (!parts.gap.empty()) {
    text("between the table and the records: %zu bytes\n", parts.gap.size());
    hexlines(parts.gap, "  ");
  }
  if (!parts.after.empty()) {
    text("after the records: %zu bytes\n", parts.after.size());
    hexlines(parts.after, "  ");
  }
  eendtext();
  return status_ok;
}
