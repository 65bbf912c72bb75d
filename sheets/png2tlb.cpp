// SPDX-License-Identifier: MIT
// png2tlb NAME: packs the sheet NAME.png back into the library NAME.tlb,
// as its atlas NAME.json lays it out, or, without an atlas, a grid of
// 16 x 16 tiles, 16 a row (fld2tmx's terrain.png).
#include <sys/stat.h>

#include <algorithm>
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
                         "colour through the atlas's palette, the atlas deciding colours the palette\n"
                         "holds twice. Logs as packlib does, then how many bitmaps changed.\n"};

constexpr std::size_t tile = 16;

pngpicture sheet;
atlas sheetatlas;
bool hasatlas = false;

std::span<const std::uint8_t> asbytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool samecolour(const std::uint8_t* rgba, const rgb& c) {
  return rgba[0] == c.red && rgba[1] == c.green && rgba[2] == c.blue;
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
  hasatlas = true;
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
std::vector<std::uint8_t> taken;  // a pixel of the sheet: 1 where a frame covers it

// The sheet is the atlas's size, and every frame lies inside it, apart
// from every other.
void echeckplaces(const char* png, const char* json) {
  if (sheet.width != sheetatlas.width || sheet.height != sheetatlas.height)
    die("%s is %u x %u; %s says %u x %u\n", png, sheet.width, sheet.height, json, sheetatlas.width, sheetatlas.height);
  taken.assign(std::size_t{sheet.width} * sheet.height, 0);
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
  for (const skippedrecord& s : sheetatlas.skipped)
    for (std::uint32_t i = s.index; i < s.index + s.count; ++i) {
      if (i >= n || skippedbyindex[i] != nullptr)
        die("%s: skipped record %u is not a record of the library's %u, or is there twice\n", json, i, n);
      skippedbyindex[i] = &s;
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
    if (x.index >= n || byindex[x.index] == nullptr || extras[x.index] != nullptr)
      die("%s: the extras of record %u belong to no frame, or are there twice\n", json, x.index);
    extras[x.index] = &x;
  }
}

// Bytes of record i as it will be written.
std::size_t recordlength(std::uint32_t i) {
  if (byindex[i] == nullptr) return skippedbyindex[i]->bytes.size();
  return recordsize(byindex[i]->h) + (extras[i] != nullptr ? extras[i]->tail.size() : 0);
}

// Every frame a bitmap the reader decodes, all the records within what
// the table's end offsets hold (packlib's bound), and the header's length
// the one the records give.
void echeckrecords(const char* png, const char* json) {
  for (const frame& f : sheetatlas.frames) {
    const recordextra* x = extras[f.index];
    if (const char* why = skipreason(recordlength(f.index), f.w, f.h))
      die("%s: bitmap %u, %u x %u, cannot be stored so that a library reader shows it: %s\n", json, f.index, f.w, f.h,
          why);
    if (x != nullptr && !x->beyond.empty() && x->beyond.size() != record_planes * 2u * f.h)
      die("%s: the atlas's bits beyond bitmap %u's width do not fit its %u rows\n", json, f.index, f.h);
  }
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < sheetatlas.count; ++i)
    if (librarytoolarge(total += recordlength(i)))
      die("%s: too many pictures: the records pass %zu bytes at bitmap %u\n", png, library_records_max, i);
  const std::size_t end = tlbr_head_size + tlbr_entry_size * std::size_t{sheetatlas.count} + sheetatlas.gap.size() + total;
  if (sheetatlas.count > 0 && static_cast<long long>(end) != sheetatlas.length)
    die("%s: \"meta.library.length\" is %ld, but the records it lists end at %zu\n", json,
        static_cast<long>(sheetatlas.length), end);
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

// The palette of the kit's whose colours a palette picture's indexes are,
// by the entries its frames use: the atlas's first; nullptr for none.
const palette* ownpalette() {
  if (!sheet.indexed) return nullptr;
  bool seen[256] = {};
  for (const frame& f : sheetatlas.frames)
    for (std::uint32_t y = f.y; y < f.y + f.h; ++y) {
      const std::uint8_t* row = sheet.indexes.data() + std::size_t{sheet.width} * y + f.x;
      for (std::uint32_t x = 0; x < f.w; ++x) seen[row[x]] = true;
    }
  const std::vector<bool> used(seen, seen + sheet.palette.size());
  for (const palette* p : {&coloursof(sheetatlas.colours), &library_palette, &terrain_palette})
    if (paletteis(sheet, *p, used)) return p;
  return nullptr;
}

// The pixels of the frames whose colour p lacks: how many, in how many
// bitmaps, and the first.
struct lacking {
  std::size_t pixels = 0, bitmaps = 0, first = 0;
};
lacking countlacking(const palette& p) {
  lacking l;
  for (const frame& f : sheetatlas.frames) {
    std::size_t before = l.pixels;
    for (std::uint32_t y = 0; y < f.h; ++y)
      for (std::uint32_t x = 0; x < f.w; ++x) {
        const std::size_t at = std::size_t{sheet.width} * (f.y + y) + f.x + x;
        const std::uint8_t* px = sheet.pixel(at);
        if (std::any_of(p.begin(), p.end(), [px](const rgb& c) { return samecolour(px, c); })) continue;
        if (l.pixels++ == 0) l.first = at;
      }
    l.bitmaps += l.pixels > before;
  }
  return l;
}

// The palette the colours go back through: the atlas's; without one, the
// library's or else the terrain's, whichever holds every colour. A colour
// it lacks ends the run, counted.
const palette& epalettefor(const char* png) {
  const sheetpalette first = hasatlas ? sheetatlas.colours : sheetpalette::library;
  lacking l = countlacking(coloursof(first));
  if (l.pixels == 0) return coloursof(first);
  if (!hasatlas && countlacking(terrain_palette).pixels == 0) return terrain_palette;
  const std::uint32_t sx = static_cast<std::uint32_t>(l.first % sheet.width),
                      sy = static_cast<std::uint32_t>(l.first / sheet.width);
  const frame* f = framecovering(sx, sy);
  const std::uint8_t* px = sheet.pixel(l.first);
  die("%s: %zu pixel%s in %zu bitmap%s of colours the %s palette lacks; the first, (%u, %u) on the sheet, is bitmap "
      "%u's pixel (%u, %u), #%02x%02x%02x\n",
      png, l.pixels, l.pixels == 1 ? "" : "s", l.bitmaps, l.bitmaps == 1 ? "" : "s", palette_names[static_cast<int>(first)], sx, sy, f->index, sx - f->x, sy - f->y, px[0],
      px[1], px[2]);
}

// Each frame pixel's index: a palette picture's own where own, else by its
// colour in p. Where p holds the colour at more than one entry, the one the
// atlas gives for the pixel if it has that colour, else (by colour) the
// lowest. Returns how many took the lowest so, where the atlas gave
// another colour's.
std::size_t mapcolours(const palette& p, bool own, std::vector<std::uint8_t>& mapped) {
  mapped.assign(std::size_t{sheet.width} * sheet.height, 0);
  std::size_t bylowest = 0;
  std::vector<std::uint8_t> given;
  // The entry a pixel takes, by the entry the atlas gives and the one its
  // colour has: a table made once rather than a look at p a pixel.
  bool twice[bmp_palette_entries];
  std::uint8_t pick[bmp_palette_entries][bmp_palette_entries];
  for (std::size_t e = 0; e < p.size(); ++e) twice[e] = std::count(p.begin(), p.end(), p[e]) > 1;
  for (std::size_t g = 0; g < p.size(); ++g)
    for (std::size_t e = 0; e < p.size(); ++e)
      pick[g][e] = static_cast<std::uint8_t>(twice[e] && p[g] == p[e] ? g : e);
  const std::uint8_t* lastpx = nullptr;  // the colour looked up last, and its entry
  std::size_t lastfirst = 0;
  for (const frame& f : sheetatlas.frames) {
    const recordextra* x = extras[f.index];
    const bool hasgiven = x != nullptr && !x->entries.empty() && readentryruns(x->entries, std::size_t{f.w} * f.h, given);
    for (std::uint32_t y = 0; y < f.h; ++y) {
      const std::size_t row = std::size_t{sheet.width} * (f.y + y) + f.x;
      std::uint8_t* out = mapped.data() + row;
      if (own) std::memcpy(out, sheet.indexes.data() + row, f.w);
      else
        for (std::uint32_t x0 = 0; x0 < f.w; ++x0) {
          const std::uint8_t* px = sheet.pixel(row + x0);
          if (lastpx == nullptr || std::memcmp(px, lastpx, 3) != 0) {
            lastfirst = static_cast<std::size_t>(
                std::find_if(p.begin(), p.end(), [px](const rgb& c) { return samecolour(px, c); }) - p.begin());
            lastpx = px;
          }
          out[x0] = static_cast<std::uint8_t>(lastfirst);
        }
      if (!hasgiven) continue;
      const std::uint8_t* g = given.data() + std::size_t{f.w} * y;
      for (std::uint32_t x0 = 0; x0 < f.w; ++x0) {
        if (g[x0] == entry_none) continue;
        const std::uint8_t first = out[x0];
        out[x0] = pick[g[x0]][first];
        bylowest += !own && twice[first] && out[x0] != g[x0];
      }
    }
  }
  return bylowest;
}

// The sheet's colour indexes, a byte a pixel: a palette picture's own
// where its palette is one of the kit's, else each pixel mapped by colour;
// the atlas decides between entries of one colour either way.
std::vector<std::uint8_t> mapped;
const std::vector<std::uint8_t>& eindexes(const char* png) {
  if (const palette* own = ownpalette()) return mapcolours(*own, true, mapped), mapped;
  const palette& p = epalettefor(png);
  if (const std::size_t bylowest = mapcolours(p, false, mapped); bylowest > 0)
    say("%s: %zu pixel%s of colours the %s palette holds at more than one entry took the lowest\n", png, bylowest,
        bylowest == 1 ? "" : "s", &p == &terrain_palette ? "terrain" : "library");
  return mapped;
}

// Painting between the frames is lost: said, counted.
void saylostpaint(const char* png) {
  const rgb& gap = coloursof(sheetatlas.colours)[gap_index];
  std::size_t lost = 0;
  for (std::size_t at = 0; at < taken.size(); ++at)
    if (taken[at] == 0 && !samecolour(sheet.pixel(at), gap)) ++lost;
  if (lost > 0)
    say("%s: %zu pixel%s painted outside every frame; a library cannot keep %s\n", png, lost, lost == 1 ? "" : "s",
        lost == 1 ? "it" : "them");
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
  if (x != nullptr) kept = {asbytes(x->head), asbytes(x->beyond)};
  encoderecordinto(rec, f.w, f.h, top, sheet.width, kept);
  if (x != nullptr) std::memcpy(rec + recordsize(f.h), x->tail.data(), x->tail.size());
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

// The records of a library by index, from where they start in it.
void eachrecord(std::span<const std::uint8_t> bytes, auto&& each) {
  const auto length = static_cast<std::int32_t>(get32(bytes.data() + 4));
  const std::uint32_t count = get32(bytes.data() + 8);
  if (count == 0) return;
  const std::uint8_t* entry = bytes.data() + tlbr_head_size;
  const std::uint8_t* r = bytes.data() + length - get16(entry + tlbr_entry_size * (count - 1) + tlbr_entry_end_at);
  std::uint16_t end = 0;
  for (std::uint32_t i = 0; i < count; ++i, entry += tlbr_entry_size) {
    const auto len = static_cast<std::uint16_t>(get16(entry + tlbr_entry_end_at) - end);
    end = get16(entry + tlbr_entry_end_at);
    each(i, r, len);
    r += len;
  }
}

// What the written library holds, logged as the reader logs it.
void logwritten(std::span<const std::uint8_t> bytes) {
  logheader(static_cast<std::int32_t>(get32(bytes.data() + 4)), get32(bytes.data() + 8));
  eachrecord(bytes, [](std::uint32_t i, const std::uint8_t* r, std::uint16_t len) {
    logsizes(i, len, heldfield(r, len, 0), heldfield(r, len, 2));
  });
}

// The older library's records that the reader decodes, by index, to count
// the bitmaps that changed; none when there is no older library to read.
std::map<std::uint32_t, std::string> olderrecords;
bool readolder(const char* path) {
  std::FILE* in = openinput(path);
  if (in == nullptr) return false;
  tlbrlibrary lib;
  lib.logging = false;
  tlbrbitmap bm;
  bool whole = opentlbr(in, lib);
  for (std::uint32_t i = 0; whole && i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    whole = status != bitmapstatus::cutshort;
    if (status == bitmapstatus::passed) olderrecords[i].assign(reinterpret_cast<const char*>(lib.record), lib.held);
  }
  closetlbr(lib);
  std::fclose(in);
  return whole;
}

// How many of the frames' records are not the older library's.
void saychanged(const char* tlb, bool older, std::span<const std::uint8_t> bytes) {
  if (!older) return;
  std::size_t changed = 0;
  eachrecord(bytes, [&](std::uint32_t i, const std::uint8_t* r, std::uint16_t len) {
    if (byindex[i] == nullptr) return;
    const auto it = olderrecords.find(i);
    changed += it == olderrecords.end() || it->second != std::string_view(reinterpret_cast<const char*>(r), len);
  });
  say("%s: %zu of %zu bitmaps changed\n", tlb, changed, sheetatlas.frames.size());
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

  // 3. The sheet, then its atlas, or a grid of 16 x 16 tiles, 16 a row,
  //    where there is none.
  ereadsheet(pngpath);
  struct stat st;
  if (stat(jsonpath, &st) == 0 || errno != ENOENT)
    ereadatlas(jsonpath);
  else
    egridatlas(pngpath, jsonpath);

  // 4. The sheet fits the atlas: its size, every frame inside it and apart,
  //    every index once, every frame a bitmap the reader decodes, the
  //    numbers the library's header gives the ones its records make.
  echeckplaces(pngpath, jsonpath);
  echeckindexes(jsonpath);
  echeckrecords(pngpath, jsonpath);

  // 5. The colours: opaque pixels, each an index of the atlas's palette;
  //    paint outside the frames said.
  echeckopaque(pngpath);
  const std::vector<std::uint8_t>& indexes = eindexes(pngpath);
  saylostpaint(pngpath);

  // 6. The library, whole or not at all, the older one read first to
  //    count what changed.
  librarybuffer lib(sheetatlas.count, asbytes(sheetatlas.gap));
  const std::span<const std::uint8_t> bytes = buildlibrary(lib, indexes, pngpath);
  const bool older = readolder(tlbpath);
  ewritewhole(tlbpath, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, "Failed to create %s: %s\n",
              "Failed to write %s: %s\n");

  // 7. What it holds, logged as the reader logs it, and how many bitmaps
  //    changed.
  logwritten(bytes);
  saychanged(tlbpath, older, bytes);
  return status_ok;
}
