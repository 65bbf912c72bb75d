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
                         "Packs the sheet NAME.png back into the tile library NAME.tlb, as the atlas\n"
                         "NAME.json that tlb2png wrote lays it out, or, without an atlas, a grid of\n"
                         "16 x 16 tiles, 16 a row (such as fld2tmx's terrain.png). A palette picture in\n"
                         "the library or terrain palette keeps its indexes; any other is mapped by\n"
                         "colour. Logs as packlib does.\n"};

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

// A record of a frame: sizes, head, the planes from the pixels with the
// bits beyond the width, and the tail.
void appendrecord(std::string& out, const frame& f, const std::vector<std::uint8_t>& indexes, const recordextra* x,
                  const char* png) {
  const std::size_t at0 = out.size(), planebytes = 2u * f.h;
  out.resize(at0 + recordsize(f.h));
  auto* rec = reinterpret_cast<std::uint8_t*>(out.data() + at0);
  put16(put16(rec, f.w), f.h);
  if (x != nullptr && !x->head.empty()) std::memcpy(rec + 4, x->head.data(), 4);
  if (x != nullptr && !x->beyond.empty() && x->beyond.size() != 4 * planebytes)
    die("%s: the atlas's bits beyond bitmap %u's width do not fit its %u rows\n", png, f.index, f.h);
  const std::uint32_t carried = std::min<std::uint32_t>(f.w, plane_word_bits);  // the last 16 columns at most
  for (std::uint32_t y = 0; y < f.h; ++y) {
    const std::uint8_t* row = indexes.data() + std::size_t{sheet.width} * (f.y + y) + f.x;
    for (std::uint32_t x0 = 0; x0 + carried < f.w; ++x0)
      if (row[x0] != 0)
        die("%s: bitmap %u, pixel (%u, %u) is not colour 0; a library keeps only a bitmap's last 16 columns\n", png,
            f.index, x0, y);
    // The last columns, a bit a plane each, first column highest.
    std::uint32_t words[record_planes] = {};
    gatherplanewords(row + (f.w - carried), carried, words);
    for (std::size_t k = 0; k < record_planes; ++k) {
      std::uint32_t word = words[k];
      if (x != nullptr && !x->beyond.empty())
        word |= std::uint32_t{static_cast<std::uint8_t>(x->beyond[planebytes * k + 2 * y])} << 8 |
                static_cast<std::uint8_t>(x->beyond[planebytes * k + 2 * y + 1]);
      std::uint8_t* w = rec + record_head_size + planebytes * k + 2 * y;
      w[0] = static_cast<std::uint8_t>(word >> 8);  // plane words are big-endian
      w[1] = static_cast<std::uint8_t>(word);
    }
  }
  if (x != nullptr) out += x->tail;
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
  eformname(pngpath, name, ".png");
  eformname(jsonpath, name, ".json");
  eformname(tlbpath, name, ".tlb");

  // 3. The sheet, its size bounded before a pixel is decoded.
  {
    std::FILE* in = openinput(pngpath);
    if (in == nullptr) die("Failed to open %s: %s\n", pngpath, inputreason(errno));
    std::string why;
    if (!readpng(in, sheet_pixels_max, sheet, why)) die("%s: %s\n", pngpath, why.c_str());
    std::fclose(in);
  }

  // 4. The atlas, or a grid of 16 x 16 tiles, 16 a row, where there is none.
  struct stat st;
  if (stat(jsonpath, &st) == 0 || errno != ENOENT) {
    const std::string text = ereadinput(
        jsonpath, atlas_file_max,
        {"Failed to open %s: %s\n", "Failed to read %s: %s\n", "%s: larger than 16 MiB, no atlas of tlb2png's\n"});
    std::string why;
    if (!readatlas(text, sheetatlas, why)) die("%s: not an atlas of tlb2png's: %s\n", jsonpath, why.c_str());
  } else {
    if (sheet.width != tile * grid_columns || sheet.height == 0 || sheet.height % tile != 0)
      die("%s: no atlas %s beside it, and it is %u x %u, no grid of 16 x 16 tiles 16 a row\n", pngpath, jsonpath,
          sheet.width, sheet.height);
    const std::uint32_t n = static_cast<std::uint32_t>(grid_columns * (sheet.height / tile));
    sheetatlas.width = sheet.width, sheetatlas.height = sheet.height;
    sheetatlas.count = n;
    sheetatlas.length = static_cast<std::int32_t>(tlbr_head_size + (tlbr_entry_size + recordsize(tile)) * n);
    for (std::uint32_t k = 0; k < n; ++k)
      sheetatlas.frames.push_back({k, static_cast<std::uint32_t>(tile * (k % grid_columns)),
                                   static_cast<std::uint32_t>(tile * (k / grid_columns)), tile, tile});
  }

  // 5. The sheet fits the atlas: its size, every frame inside it and apart,
  //    every index once, every frame a bitmap the reader decodes.
  if (sheet.width != sheetatlas.width || sheet.height != sheetatlas.height)
    die("%s is %u x %u; %s says %u x %u\n", pngpath, sheet.width, sheet.height, jsonpath, sheetatlas.width,
        sheetatlas.height);
  std::vector<std::uint8_t> taken(std::size_t{sheet.width} * sheet.height, 0);
  std::vector<const frame*> byindex(sheetatlas.count, nullptr);
  std::vector<bool> skipped(sheetatlas.count, false);
  for (const skippedrecord& s : sheetatlas.skipped) {
    if (s.index >= sheetatlas.count || skipped[s.index])
      die("%s: skipped record %u is not a record of the library's %u, or is there twice\n", jsonpath, s.index,
          sheetatlas.count);
    skipped[s.index] = true;
  }
  for (const frame& f : sheetatlas.frames) {
    if (f.index >= sheetatlas.count || byindex[f.index] != nullptr || skipped[f.index])
      die("%s: bitmap %u is not a record of the library's %u, or is there twice\n", jsonpath, f.index,
          sheetatlas.count);
    byindex[f.index] = &f;
    if (std::uint64_t{f.x} + f.w > sheet.width || std::uint64_t{f.y} + f.h > sheet.height)
      die("%s: bitmap %u's frame (%u, %u, %u x %u) lies outside the %u x %u sheet\n", jsonpath, f.index, f.x, f.y, f.w,
          f.h, sheet.width, sheet.height);
    for (std::uint32_t y = f.y; y < f.y + f.h; ++y) {
      std::uint8_t* row = taken.data() + std::size_t{sheet.width} * y + f.x;
      if (const void* x = std::memchr(row, 1, f.w))
        die("%s: the frames of bitmaps %u and %u overlap\n", jsonpath,
            framecovering(f.x + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(x) - row), y)->index,
            f.index);
      std::memset(row, 1, f.w);
    }
  }
  for (std::uint32_t i = 0; i < sheetatlas.count; ++i)
    if (byindex[i] == nullptr && !skipped[i])
      die("%s: record %u is neither a frame nor a skipped record\n", jsonpath, i);
  std::vector<const recordextra*> extras(sheetatlas.count, nullptr);
  for (const recordextra& x : sheetatlas.records) {
    if (x.index >= sheetatlas.count || byindex[x.index] == nullptr)
      die("%s: the extras of record %u belong to no frame\n", jsonpath, x.index);
    extras[x.index] = &x;
  }
  for (const frame& f : sheetatlas.frames) {
    const std::size_t length = recordsize(f.h) + (extras[f.index] != nullptr ? extras[f.index]->tail.size() : 0);
    if (const char* why = skipreason(length, f.w, f.h))
      die("%s: bitmap %u, %u x %u, cannot be stored so that a library reader shows it: %s\n", jsonpath, f.index, f.w,
          f.h, why);
  }

  // 6. The colours: opaque pixels; a palette picture's own indexes where its
  //    palette is the library's or the terrain's; else each pixel mapped by
  //    colour into the first of the two that holds every colour used.
  if (!sheet.opaque)
    for (const frame& f : sheetatlas.frames)
      for (std::uint32_t y = f.y; y < f.y + f.h; ++y)
        for (std::uint32_t x = f.x; x < f.x + f.w; ++x) {
          const std::size_t at = std::size_t{sheet.width} * y + x;
          if (const std::uint8_t alpha = sheet.pixel(at)[3]; alpha != 255) {
            char what[64];
            std::snprintf(what, sizeof what, " with alpha %u; a library has no transparency", alpha);
            erefusepixel(pngpath, at, what);
          }
        }
  std::vector<std::uint8_t> mapped;
  const std::vector<std::uint8_t>* indexes = &sheet.indexes;
  colours how = colours::librarycolours;
  if (sheet.indexed) {
    bool seen[256] = {};
    for (const frame& f : sheetatlas.frames)
      for (std::uint32_t y = f.y; y < f.y + f.h; ++y) {
        const std::uint8_t* row = sheet.indexes.data() + std::size_t{sheet.width} * y + f.x;
        for (std::uint32_t x = 0; x < f.w; ++x) seen[row[x]] = true;
      }
    const std::vector<bool> used(seen, seen + sheet.palette.size());
    if (paletteis(sheet, library_palette, used))
      how = colours::libraryindexes;
    else if (paletteis(sheet, terrain_palette, used))
      how = colours::terrainindexes;
  }
  if (how != colours::libraryindexes && how != colours::terrainindexes) {
    mapped.assign(std::size_t{sheet.width} * sheet.height, 0);
    indexes = &mapped;
    const long lacking = firstlacking(library_palette);
    if (lacking >= 0 && firstlacking(terrain_palette) >= 0)
      erefusepixel(pngpath, static_cast<std::size_t>(lacking), ", which the library palette lacks");
    how = lacking < 0 ? colours::librarycolours : colours::terraincolours;
    const palette& p = how == colours::librarycolours ? library_palette : terrain_palette;
    readolder(tlbpath);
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
    if (bylowest > 0)
      say("%s: %zu pixels of colours the %s palette holds at more than one entry took the lowest\n", pngpath, bylowest,
          how == colours::librarycolours ? "library" : "terrain");
  }

  // 7. The library: header, table, gap, records, and what came after them.
  std::vector<const skippedrecord*> skippedbyindex(sheetatlas.count, nullptr);
  for (const skippedrecord& s : sheetatlas.skipped) skippedbyindex[s.index] = &s;
  std::string records;
  std::vector<std::uint16_t> lengths(sheetatlas.count);
  for (std::uint32_t i = 0; i < sheetatlas.count; ++i) {
    const std::size_t before = records.size();
    if (byindex[i] != nullptr)
      appendrecord(records, *byindex[i], *indexes, extras[i], pngpath);
    else
      records += skippedbyindex[i]->bytes;
    if (records.size() - before > 0xFFFF) die("%s: record %u would pass 65535 bytes\n", jsonpath, i);
    lengths[i] = static_cast<std::uint16_t>(records.size() - before);
  }
  std::string lib = "TLBR";
  lib.resize(tlbr_head_size + tlbr_entry_size * std::size_t{sheetatlas.count});
  auto* head = reinterpret_cast<std::uint8_t*>(lib.data());
  put32(head + 4, static_cast<std::uint32_t>(sheetatlas.length));
  put32(head + 8, sheetatlas.count);
  std::uint16_t end = 0;
  for (std::uint32_t i = 0; i < sheetatlas.count; ++i) {
    std::uint8_t* entry = head + tlbr_head_size + tlbr_entry_size * i;
    if (!sheetatlas.table.empty()) std::memcpy(entry, sheetatlas.table.data() + 2 * i, 2);
    end = static_cast<std::uint16_t>(end + lengths[i]);
    put16(entry + tlbr_entry_end_at, end);
  }
  lib += sheetatlas.gap;
  lib += records;
  lib += sheetatlas.after;
  ewritewhole(tlbpath, lib, "Failed to create %s: %s\n", "Failed to write %s: %s\n");

  // 8. What the library holds, logged as the reader logs it.
  logheader(sheetatlas.length, sheetatlas.count);
  const auto* r = reinterpret_cast<const std::uint8_t*>(records.data());
  for (std::uint32_t i = 0; i < sheetatlas.count; r += lengths[i], ++i) {
    // A size the record does not hold whole is its one byte, or 0.
    const auto field = [&](std::size_t at) -> std::uint16_t {
      return at + 2 <= lengths[i] ? get16(r + at) : at < lengths[i] ? r[at] : 0;
    };
    logsizes(i, lengths[i], field(0), field(2));
  }
  return status_ok;
}
