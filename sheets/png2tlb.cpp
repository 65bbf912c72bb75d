// SPDX-License-Identifier: MIT
// png2tlb NAME: packs the sheet NAME.png back into the library NAME.tlb,
// as its atlas NAME.json lays it out, or, without an atlas, a grid of
// 16 x 16 tiles, 16 a row (fld2tmx's terrain.png).
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "atlas.h"
#include "bmp.h"
#include "le.h"
#include "output.h"
#include "pngread.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tlbrwrite.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"png2tlb", "NAME",
                         "Packs the sheet NAME.png back into the tile library NAME.tlb, as the atlas NAME.json that\n"
                         "tlb2png wrote lays it out, or, without an atlas, a grid of 16 x 16 tiles, 16 a row (such\n"
                         "as fld2tmx's terrain.png). A palette picture in the library or terrain palette keeps its\n"
                         "indexes; any other is mapped by colour. Logs as packlib does.\n"};

constexpr std::size_t tile = 16;

pngpicture sheet;
atlas sheetatlas;

// The older library's decoded bitmaps by index: they decide colours the
// palette holds twice.
struct olderbitmap {
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> image;  // packed, bottom row first
};
std::map<std::uint32_t, olderbitmap> older;

void readolder(const char* path) {
  std::FILE* in = openinput(path);
  if (in == nullptr) return;
  tlbrlibrary lib;
  lib.logging = false;
  tlbrbitmap bm;
  if (opentlbr(in, lib))
    for (std::uint32_t i = 0; i < lib.count; ++i) {
      const bitmapstatus status = readbitmap(lib, i, bm);
      if (status == bitmapstatus::cutshort) break;
      if (status != bitmapstatus::passed) continue;
      olderbitmap& o = older[i];
      o.width = bm.width, o.height = bm.height;
      o.image.resize(imagesize(bm));
      decodebitmap(lib, bm, o.image.data());
    }
  closetlbr(lib);
  std::fclose(in);
}

int olderpixel(std::uint32_t index, std::uint32_t x, std::uint32_t y, std::uint16_t w, std::uint16_t h) {
  const auto it = older.find(index);
  if (it == older.end() || it->second.width != w || it->second.height != h) return -1;
  const std::uint8_t b = it->second.image[(paddedwidth(w) / 2u) * (h - 1 - y) + x / 2];
  return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

bool samecolour(const std::uint8_t* rgba, const rgb& c) {
  return rgba[0] == c.red && rgba[1] == c.green && rgba[2] == c.blue;
}

// How the sheet's pixels become colour indexes.
enum class colours { libraryindexes, terrainindexes, librarycolours, terraincolours };

// The first pixel of the frames whose colour p lacks, or -1.
long firstlacking(const palette& p) {
  for (const frame& f : sheetatlas.frames)
    for (std::uint32_t y = 0; y < f.h; ++y)
      for (std::uint32_t x = 0; x < f.w; ++x) {
        const std::size_t at = std::size_t{sheet.width} * (f.y + y) + f.x + x;
        const std::uint8_t* px = sheet.pixel(at);
        if (std::none_of(p.begin(), p.end(), [px](const rgb& c) { return samecolour(px, c); }))
          return static_cast<long>(at);
      }
  return -1;
}

// The frame that covers a pixel of the sheet, or none.
const frame* framecovering(std::uint32_t sx, std::uint32_t sy) {
  for (const frame& f : sheetatlas.frames)
    if (sx >= f.x && sx < f.x + f.w && sy >= f.y && sy < f.y + f.h) return &f;
  return nullptr;
}

[[noreturn]] void erefusepixel(const char* png, std::size_t at, const char* what) {
  const std::uint32_t sx = static_cast<std::uint32_t>(at % sheet.width),
                      sy = static_cast<std::uint32_t>(at / sheet.width);
  if (const frame* f = framecovering(sx, sy)) {
    const std::uint8_t* px = sheet.pixel(at);
    die("%s: bitmap %u, pixel (%u, %u) is #%02x%02x%02x%s\n", png, f->index, sx - f->x, sy - f->y, px[0], px[1], px[2],
        what);
  }
  die("%s: pixel (%u, %u)%s\n", png, sx, sy, what);
}

// The sheet, its size bounded before a pixel is decoded.
void ereadsheet(const char* png) {
  std::FILE* in = openinput(png);
  if (in == nullptr) die("Failed to open %s: %s\n", png, inputreason(errno));
  std::string why;
  if (!readpng(in, sheet_pixels_max, sheet, why)) die("%s: %s\n", png, why.c_str());
  std::fclose(in);
}

// The atlas NAME.json.
void ereadatlas(const char* json) {
  const std::string text = ereadinput(
      json, atlas_file_max,
      {"Failed to open %s: %s\n", "Failed to read %s: %s\n", "%s: larger than 16 MiB, no atlas of tlb2png's\n"});
  std::string why;
  if (!readatlas(text, sheetatlas, why)) die("%s: not an atlas of tlb2png's: %s\n", json, why.c_str());
}

// Without an atlas, the sheet is a grid of 16 x 16 tiles, 16 a row, each
// a plain record.
void egridatlas(const char* png, const char* json) {
  if (sheet.width != tile * grid_columns || sheet.height == 0 || sheet.height % tile != 0)
    die("%s: no atlas %s beside it, and it is %u x %u, no grid of 16 x 16 tiles 16 a row\n", png, json, sheet.width,
        sheet.height);
  const std::uint32_t n = static_cast<std::uint32_t>(grid_columns * (sheet.height / tile));
  sheetatlas.width = sheet.width, sheetatlas.height = sheet.height;
  sheetatlas.count = n;
  sheetatlas.length = static_cast<std::int32_t>(tlbr_head_size + (tlbr_entry_size + recordsize(tile)) * n);
  for (std::uint32_t k = 0; k < n; ++k)
    sheetatlas.frames.push_back({k, static_cast<std::uint32_t>(tile * (k % grid_columns)),
                                 static_cast<std::uint32_t>(tile * (k / grid_columns)), tile, tile});
}

// Each record of the library as the atlas gives it: a frame (with what
// it keeps beyond its pixels) or a skipped record's bytes.
std::vector<const frame*> byindex;
std::vector<const skippedrecord*> skippedbyindex;
std::vector<const recordextra*> extras;

// The sheet is the atlas's size, and every frame lies inside it, apart
// from every other.
void echeckplaces(const char* png, const char* json) {
  if (sheet.width != sheetatlas.width || sheet.height != sheetatlas.height)
    die("%s is %u x %u; %s says %u x %u\n", png, sheet.width, sheet.height, json, sheetatlas.width, sheetatlas.height);
  std::vector<std::uint8_t> taken(std::size_t{sheet.width} * sheet.height, 0);
  for (const frame& f : sheetatlas.frames) {
    if (std::uint64_t{f.x} + f.w > sheet.width || std::uint64_t{f.y} + f.h > sheet.height)
      die("%s: bitmap %u's frame (%u, %u, %u x %u) lies outside the %u x %u sheet\n", json, f.index, f.x, f.y, f.w,
          f.h, sheet.width, sheet.height);
    for (std::uint32_t y = f.y; y < f.y + f.h; ++y) {
      std::uint8_t* row = taken.data() + std::size_t{sheet.width} * y + f.x;
      if (const void* x = std::memchr(row, 1, f.w))
        die("%s: the frames of bitmaps %u and %u overlap\n", json,
            framecovering(f.x + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(x) - row), y)->index,
            f.index);
      std::memset(row, 1, f.w);
    }
  }
}

// Every record of the library is a frame or a skipped record, once; the
// extras belong to frames.
void echeckindexes(const char* json) {
  const std::uint32_t n = sheetatlas.count;
  byindex.assign(n, nullptr);
  skippedbyindex.assign(n, nullptr);
  extras.assign(n, nullptr);
  for (const skippedrecord& s : sheetatlas.skipped) {
    if (s.index >= n || skippedbyindex[s.index] != nullptr)
      die("%s: skipped record %u is not a record of the library's %u, or is there twice\n", json, s.index, n);
    skippedbyindex[s.index] = &s;
  }
  for (const frame& f : sheetatlas.frames) {
    if (f.index >= n || byindex[f.index] != nullptr || skippedbyindex[f.index] != nullptr)
      die("%s: bitmap %u is not a record of the library's %u, or is there twice\n", json, f.index, n);
    byindex[f.index] = &f;
  }
  for (std::uint32_t i = 0; i < n; ++i)
    if (byindex[i] == nullptr && skippedbyindex[i] == nullptr)
      die("%s: record %u is neither a frame nor a skipped record\n", json, i);
  for (const recordextra& x : sheetatlas.records) {
    if (x.index >= n || byindex[x.index] == nullptr)
      die("%s: the extras of record %u belong to no frame\n", json, x.index);
    extras[x.index] = &x;
  }
}

// Bytes of record i as it will be written.
std::size_t recordlength(std::uint32_t i) {
  if (byindex[i] == nullptr) return skippedbyindex[i]->bytes.size();
  return recordsize(byindex[i]->h) + (extras[i] != nullptr ? extras[i]->tail.size() : 0);
}

// Every frame a bitmap the reader decodes, and every record within what
// the table's end offsets hold.
void echeckrecords(const char* json) {
  for (const frame& f : sheetatlas.frames) {
    const recordextra* x = extras[f.index];
    if (const char* why = skipreason(recordlength(f.index), f.w, f.h))
      die("%s: bitmap %u, %u x %u, cannot be stored so that a library reader shows it: %s\n", json, f.index, f.w, f.h,
          why);
    if (x != nullptr && !x->beyond.empty() && x->beyond.size() != record_planes * 2u * f.h)
      die("%s: the atlas's bits beyond bitmap %u's width do not fit its %u rows\n", json, f.index, f.h);
  }
  for (std::uint32_t i = 0; i < sheetatlas.count; ++i)
    if (recordlength(i) > 0xFFFF) die("%s: record %u would pass 65535 bytes\n", json, i);
}

// No pixel of a frame may be transparent.
void echeckopaque(const char* png) {
  if (sheet.opaque) return;
  for (const frame& f : sheetatlas.frames)
    for (std::uint32_t y = f.y; y < f.y + f.h; ++y)
      for (std::uint32_t x = f.x; x < f.x + f.w; ++x) {
        const std::size_t at = std::size_t{sheet.width} * y + x;
        if (const std::uint8_t alpha = sheet.pixel(at)[3]; alpha != 255) {
          char what[64];
          std::snprintf(what, sizeof what, " with alpha %u; a library has no transparency", alpha);
          erefusepixel(png, at, what);
        }
      }
}

// Which palette a palette picture's indexes are in, by the entries its
// frames use; librarycolours where neither.
colours indexedpalette() {
  bool seen[256] = {};
  for (const frame& f : sheetatlas.frames)
    for (std::uint32_t y = f.y; y < f.y + f.h; ++y) {
      const std::uint8_t* row = sheet.indexes.data() + std::size_t{sheet.width} * y + f.x;
      for (std::uint32_t x = 0; x < f.w; ++x) seen[row[x]] = true;
    }
  const std::vector<bool> used(seen, seen + sheet.palette.size());
  if (paletteis(sheet, library_palette, used)) return colours::libraryindexes;
  if (paletteis(sheet, terrain_palette, used)) return colours::terrainindexes;
  return colours::librarycolours;
}

// Each frame pixel's index by its colour in p; where p holds the colour at
// more than one entry, the older library's index if it has that colour,
// else the lowest. Returns how many took the lowest.
std::size_t mapbycolour(const palette& p, std::vector<std::uint8_t>& mapped) {
  mapped.assign(std::size_t{sheet.width} * sheet.height, 0);
  std::size_t bylowest = 0;
  for (const frame& f : sheetatlas.frames)
    for (std::uint32_t y = 0; y < f.h; ++y)
      for (std::uint32_t x = 0; x < f.w; ++x) {
        const std::size_t at = std::size_t{sheet.width} * (f.y + y) + f.x + x;
        const std::uint8_t* px = sheet.pixel(at);
        int first = -1, entries = 0;
        for (std::size_t e = 0; e < p.size(); ++e)
          if (samecolour(px, p[e])) first = first < 0 ? static_cast<int>(e) : first, ++entries;
        int chosen = first;
        if (entries > 1) {
          const int was = olderpixel(f.index, x, y, f.w, f.h);
          if (was >= 0 && samecolour(px, p[static_cast<std::size_t>(was)]))
            chosen = was;
          else
            ++bylowest;
        }
        mapped[at] = static_cast<std::uint8_t>(chosen);
      }
  return bylowest;
}

// The sheet's colour indexes, a byte a pixel: a palette picture's own
// where its palette is the library's or the terrain's, else each pixel
// mapped by colour into the first of the two that holds every colour used.
std::vector<std::uint8_t> mapped;
const std::vector<std::uint8_t>& eindexes(const char* png, const char* tlb) {
  if (sheet.indexed && indexedpalette() != colours::librarycolours) return sheet.indexes;
  const long lacking = firstlacking(library_palette);
  if (lacking >= 0 && firstlacking(terrain_palette) >= 0)
    erefusepixel(png, static_cast<std::size_t>(lacking), ", which the library palette lacks");
  const bool library = lacking < 0;
  readolder(tlb);
  if (const std::size_t bylowest = mapbycolour(library ? library_palette : terrain_palette, mapped); bylowest > 0)
    say("%s: %zu pixels of colours the %s palette holds at more than one entry took the lowest\n", png, bylowest,
        library ? "library" : "terrain");
  return mapped;
}

// Frame f's record into rec: only a bitmap's last 16 columns are kept, so
// the others must be colour 0.
void putframe(std::uint8_t* rec, const frame& f, const std::vector<std::uint8_t>& indexes, const char* png) {
  const std::uint8_t* top = indexes.data() + std::size_t{sheet.width} * f.y + f.x;
  const std::uint32_t lost = f.w > plane_columns ? f.w - static_cast<std::uint32_t>(plane_columns) : 0;
  for (std::uint32_t y = 0; y < f.h; ++y)
    for (std::uint32_t x = 0; x < lost; ++x)
      if (top[std::size_t{sheet.width} * y + x] != 0)
        die("%s: bitmap %u, pixel (%u, %u) is not colour 0; a library keeps only a bitmap's last 16 columns\n", png,
            f.index, x, y);
  recordkept kept;
  const recordextra* x = extras[f.index];
  const auto bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  if (x != nullptr) kept = {bytes(x->head), bytes(x->beyond)};
  encoderecordinto(rec, f.w, f.h, top, sheet.width, kept);
  if (x != nullptr) std::memcpy(rec + recordsize(f.h), x->tail.data(), x->tail.size());
}

std::span<const std::uint8_t> asbytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The library: header, table, gap, records, and what came after them.
std::span<const std::uint8_t> buildlibrary(librarybuffer& lib, const std::vector<std::uint8_t>& indexes,
                                           const char* png) {
  for (std::uint32_t i = 0; i < sheetatlas.count; ++i) {
    std::uint8_t* rec = lib.addrecord(recordlength(i));
    if (byindex[i] != nullptr)
      putframe(rec, *byindex[i], indexes, png);
    else
      std::memcpy(rec, skippedbyindex[i]->bytes.data(), skippedbyindex[i]->bytes.size());
  }
  lib.keepentrybytes(asbytes(sheetatlas.table));
  return lib.finish(asbytes(sheetatlas.after), sheetatlas.length);
}

// What the written library holds, logged as the reader logs it.
void logwritten(std::span<const std::uint8_t> bytes) {
  const auto length = static_cast<std::int32_t>(get32(bytes.data() + 4));
  const std::uint32_t count = get32(bytes.data() + 8);
  logheader(length, count);
  if (count == 0) return;
  const std::uint8_t* entry = bytes.data() + tlbr_head_size;
  const std::uint8_t* r = bytes.data() + length - get16(entry + tlbr_entry_size * (count - 1) + tlbr_entry_end_at);
  std::uint16_t end = 0;
  for (std::uint32_t i = 0; i < count; ++i, entry += tlbr_entry_size) {
    const auto len = static_cast<std::uint16_t>(get16(entry + tlbr_entry_end_at) - end);
    end = get16(entry + tlbr_entry_end_at);
    logsizes(i, len, heldfield(r, len, 0), heldfield(r, len, 2));
    r += len;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the library name.
  if (argc != 2) die("Usage: png2tlb <library name>\n");
  const char* name = argv[1];
  echeckname(name);
  namebuf pngpath, jsonpath, tlbpath;
  formcheckedname(pngpath, name, ".png");
  formcheckedname(jsonpath, name, ".json");
  formcheckedname(tlbpath, name, ".tlb");

  // 3. The sheet, then its atlas, or a grid of 16 x 16 tiles, 16 a row,
  //    where there is none.
  ereadsheet(pngpath);
  struct stat st;
  if (stat(jsonpath, &st) == 0 || errno != ENOENT)
    ereadatlas(jsonpath);
  else
    egridatlas(pngpath, jsonpath);

  // 4. The sheet fits the atlas: its size, every frame inside it and apart,
  //    every index once, every frame a bitmap the reader decodes.
  echeckplaces(pngpath, jsonpath);
  echeckindexes(jsonpath);
  echeckrecords(jsonpath);

  // 5. The colours: opaque pixels, each an index of the library palette.
  echeckopaque(pngpath);
  const std::vector<std::uint8_t>& indexes = eindexes(pngpath, tlbpath);

  // 6. The library, whole or not at all.
  librarybuffer lib(sheetatlas.count, asbytes(sheetatlas.gap));
  const std::span<const std::uint8_t> bytes = buildlibrary(lib, indexes, pngpath);
  ewritewhole(tlbpath, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, "Failed to create %s: %s\n",
              "Failed to write %s: %s\n");

  // 7. What it holds, logged as the reader logs it.
  logwritten(bytes);
  return status_ok;
}
