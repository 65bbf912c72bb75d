// SPDX-License-Identifier: MIT
// packlib NAME FILE...: packs pictures into the library NAME.tlb, bitmap i
// from FILE i, in the library palette. The library appears whole or not at
// all.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "bmpread.h"
#include "le.h"
#include "output.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tlbrwrite.h"
#include "tool.h"

using namespace gridkit;

namespace {

// Larger files are no bitmap of at most 16 x 4095 pixels.
constexpr std::size_t picture_file_max = 1 << 22;

// Reads a picture whole into bytes, a buffer sized from the file (its size
// and one more byte, to see the end) and kept from picture to picture.
void ereadpicture(const char* path, std::vector<std::uint8_t>& bytes) {
  struct stat st;
  const int fd = openinputfd(path, &st);
  if (fd < 0) die("Failed to open picture %s: %s\n", path, inputreason(errno));
  const bool read = readwhole(fd, st, picture_file_max - 1, bytes);
  const int err = errno;
  close(fd);
  if (!read) die("Failed to read picture %s: %s\n", path, std::strerror(err));
}

void erefuse(bmpverdict v, const bmpinfo& info, const char* path) {
  switch (v) {
    case bmpverdict::ok:
      return;
    case bmpverdict::notbmp:
      die("Not a BMP picture: %s\n", path);
    case bmpverdict::header:
      die("Unsupported BMP header in %s\n", path);
    case bmpverdict::compressed:
      die("Compressed BMP not supported: %s\n", path);
    case bmpverdict::depth:
      die("Picture %s has %u bits per pixel; 4, 8, 24 or 32 are supported\n", path, info.bits);
    case bmpverdict::width:
      die("Picture %s is %d pixels wide; 1 to 16 are supported\n", path, static_cast<int>(info.width));
    case bmpverdict::height:
      die("Picture %s has %lu rows; too many for a library bitmap\n", path, static_cast<unsigned long>(info.rows));
    case bmpverdict::cutshort:
      die("Picture %s is cut short\n", path);
    case bmpverdict::colour:
      die("Picture %s has pixel value %u, beyond its palette\n", path, info.badpixel);
  }
}

// The bitmaps of the library being replaced, read on first need: for a
// colour the library palette holds twice or more, a picture's pixel takes
// the index that the same pixel of the same-numbered bitmap has.
struct olderlibrary {
  bool read = false;
  std::vector<indexedpicture> bitmaps;  // one a bitmap; width 0 where it could not be decoded
};

void readolder(const char* path, olderlibrary& older) {
  older.read = true;
  std::FILE* in = openinput(path);
  if (in == nullptr) return;
  static tlbrlibrary lib;
  static tlbrbitmap bm;
  lib.logging = false;
  if (opentlbr(in, lib)) {
    for (std::uint32_t i = 0; i < lib.count; ++i) {
      const bitmapstatus status = readbitmap(lib, i, bm);
      if (status == bitmapstatus::cutshort) break;
      indexedpicture& p = older.bitmaps.emplace_back();
      if (status != bitmapstatus::passed || bm.width > plane_columns) continue;
      decodebitmap(lib, bm);
      p.width = bm.width, p.height = bm.height;
      p.pixels.resize(std::size_t{p.width} * p.height);
      for (std::size_t y = 0; y < p.height; ++y)
        for (std::size_t x = 0; x < p.width; ++x) p.pixels[y * p.width + x] = pixelat(bm, x, y);
    }
  }
  closetlbr(lib);
  std::fclose(in);
}

// Whether every palette entry the picture uses is the library palette's
// entry of that index: then its indexes are the library's as they are.
bool libraryindexes(const bmpimage& image) {
  if (!image.indexed) return false;
  for (unsigned v = 0; v < image.indexes_max; ++v)
    if (image.used[v] != 0 && (v >= library_palette.size() || image.palette[v] != library_palette[v])) return false;
  return true;
}

// Whether the picture's rows are the library's indexes as they stand, two
// a byte: its 16 palette entries are the library's, byte for byte (a
// palette that differs only where nothing is read takes the longer way).
bool fourbitlibrarypalette(const bmpimage& image) {
  return image.bits == 4 && image.paletteinfile.size() == library_palette_infile.size() &&
         std::memcmp(image.paletteinfile.data(), library_palette_infile.data(), library_palette_infile.size()) == 0;
}

// Refuses a pixel whose colour no library entry has, or several have and
// the bitmap it replaces does not decide.
[[noreturn]] void erefusecolour(const char* path, std::size_t x, std::size_t y, rgb c) {
  char entries[64] = "no library colour";
  int used = 0;
  for (std::size_t e = 0; e < library_palette.size(); ++e)
    if (library_palette[e] == c)
      used += std::snprintf(entries + used, sizeof entries - static_cast<std::size_t>(used), "%s%zu",
                            used == 0 ? "shared by library entries " : ", ", e);
  die("Picture %s: pixel (%zu, %zu) is #%02x%02x%02x, %s\n", path, x, y, c.red, c.green, c.blue, entries);
}

// The library indexes of a picture's pixels: kept where its palette is the
// library's, otherwise mapped colour by colour.
void emapcolours(const bmpimage& image, std::uint32_t index, const char* path, const char* library, olderlibrary& older,
                 indexedpicture& p) {
  p.width = image.width, p.height = image.height;
  if (libraryindexes(image)) {
    p.pixels = image.indexes;
    return;
  }
  p.pixels.resize(std::size_t{p.width} * p.height);
  for (std::size_t y = 0; y < p.height; ++y)
    for (std::size_t x = 0; x < p.width; ++x) {
      const std::size_t at = y * p.width + x;
      const rgb c = image.colour(at);
      int found = -1, count = 0;
      for (std::size_t e = 0; e < library_palette.size(); ++e)
        if (library_palette[e] == c) found = static_cast<int>(e), ++count;
      if (count > 1) {
        if (!older.read) readolder(library, older);
        const indexedpicture* before = index < older.bitmaps.size() ? &older.bitmaps[index] : nullptr;
        const bool same = before != nullptr && before->width == p.width && before->height == p.height &&
                          library_palette[before->pixels[at]] == c;
        found = same ? before->pixels[at] : -1;
      }
      if (found < 0) erefusecolour(path, x, y, c);
      p.pixels[at] = static_cast<std::uint8_t>(found);
    }
}

constexpr toolinfo about{"packlib", "NAME PICTURE...",
                         "Packs BMP pictures of 1 to 16 columns into the tile library NAME.tlb, bitmap i\n"
                         "from the i-th picture, in the library palette; an older NAME.tlb is replaced\n"
                         "only once the new one is complete. Logs what the library holds.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. A library name and at least one picture.
  if (argc < 3) die("Usage: PACKLIB <file name> <picture>...\n");
  echeckname(argv[1]);
  namebuf path;
  eformname(path, argv[1], ".tlb");

  // 3. Every picture becomes a record; one that cannot be taken ends the run
  //    before anything is written.
  librarybuffer library(static_cast<std::size_t>(argc - 2));
  std::vector<std::uint8_t> file;
  bmpimage image;
  indexedpicture picture;
  olderlibrary older;
  for (int i = 2; i < argc; ++i) {
    ereadpicture(argv[i], file);
    bmpinfo info;
    erefuse(parsebmphead(file, library_picture_sizes, image, info), info, argv[i]);
    if (fourbitlibrarypalette(image)) {
      encodefourbitrecord(library.addrecord(recordsize(image.height)), image.width, image.height, image.toprow,
                          image.rowstep);
    } else {
      erefuse(parsebmppixels(image, info), info, argv[i]);
      emapcolours(image, static_cast<std::uint32_t>(i - 2), argv[i], path, older, picture);
      encoderecordinto(library.addrecord(recordsize(picture.height)), picture);
    }
    if (library.recordbytes() > library_records_max)
      die("Too many pictures: the records pass %zu bytes at %s\n", library_records_max, argv[i]);
  }

  // 4. The library in one piece, replacing NAME.tlb only once complete.
  const std::span<const std::uint8_t> bytes = library.finish();
  ewritewhole(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
              "Failed to create library file %s: %s\n", "Failed to write library file %s: %s\n", finalname::replaced);

  // 5. What the library holds, logged as the reader logs it.
  const auto count = static_cast<std::uint32_t>(argc - 2);
  logheader(static_cast<std::int32_t>(bytes.size()), count);
  const std::uint8_t* record = bytes.data() + tlbr_head_size + tlbr_entry_size * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t height = get16(record + 2);
    logsizes(i, static_cast<std::uint16_t>(recordsize(height)), get16(record), height);
    record += recordsize(height);
  }

  return status_ok;
}
