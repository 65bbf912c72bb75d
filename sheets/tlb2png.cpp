// SPDX-License-Identifier: MIT
// tlb2png NAME: writes every bitmap of the library NAME.tlb that peeklib
// extracts onto one sheet, NAME.png, and the atlas NAME.json that says where
// each lies and keeps what the sheet cannot show, for png2tlb.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "atlas.h"
#include "bmp.h"
#include "output.h"
#include "pngread.h"
#include "pngwrite.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"tlb2png", "[--palette terrain|library] NAME",
                         "Writes every bitmap of the tile library NAME.tlb that peeklib extracts onto\n"
                         "one sheet, NAME.png (indexed; the terrain library in the terrain palette, as\n"
                         "fld2tmx's terrain.png, any other in the library palette, or as --palette\n"
                         "says), and the atlas NAME.json: where each bitmap lies, and what else the\n"
                         "library holds, so that png2tlb packs it back byte for byte. A NAME.png\n"
                         "repainted since is kept. Logs as peeklib does.\n"};

constexpr char usage[] = "Usage: tlb2png [--palette terrain|library] <library name>\n";

tlbrlibrary lib;
tlbrbitmap bm;
atlas sheetatlas;
std::string file;                  // the library's bytes, read once
std::vector<std::uint8_t> images;  // the packed image of each frame, bottom row first, back to back
std::vector<std::uint8_t> sheet;   // the sheet, 4-bit, top row first

std::string_view viewat(std::size_t at, std::size_t size) {
  if (at >= file.size()) return {};
  return std::string_view(file).substr(at, std::min(size, file.size() - at));
}
std::string bytesat(std::size_t at, std::size_t size) { return std::string(viewat(at, size)); }

bool allzero(std::string_view s) { return s.find_first_not_of('\0') == std::string_view::npos; }

// The arguments: the palette, if one is asked for, and the name; without
// --palette, the terrain library (the one tilebake bakes) is in the
// terrain palette.
const char* eoptions(int argc, char** argv, sheetpalette& colours) {
  if (argc != 2 && argc != 4) die(usage);
  const char* name = argv[argc - 1];
  echeckname(name);
  colours = std::strcmp(name + folderlength(name), "terrain") == 0 ? sheetpalette::terrain : sheetpalette::library;
  if (argc == 4) {
    if (std::strcmp(argv[1], "--palette") != 0) die(usage);
    if (std::strcmp(argv[2], palette_names[0]) == 0)
      colours = sheetpalette::library;
    else if (std::strcmp(argv[2], palette_names[1]) == 0)
      colours = sheetpalette::terrain;
    else
      die("tlb2png: --palette %s: no palette of the kit's; terrain or library\n", argv[2]);
  }
  return name;
}

const char* librarypath = "";
void toomany(std::uint32_t count) {
  if (count > library_count_max)
    die("%s: %u records, more than the %u a sheet's atlas holds\n", librarypath, count, library_count_max);
}

// The library, opened once: read whole, for what lies between and around
// its records, then from its start through the reader. A library replaced
// meanwhile is not this open file; one written over in place shows as a
// record that differs from the bytes read whole (readbitmaps).
std::FILE* eopenonce(const char* path) {
  struct stat st;
  const int fd = openinputfd(path, &st);
  if (fd < 0) die("Failed to open %s: %s\n", path, inputreason(errno));
  constexpr char toolarge[] = "%s: larger than 64 MiB, no library a sheet can hold\n";
  if (overlimit(st, library_file_max)) die(toolarge, path);
  if (!readwhole(fd, st, library_file_max, file)) die("Failed to read %s: %s\n", path, std::strerror(errno));
  if (file.size() > library_file_max) die(toolarge, path);
  std::FILE* in = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
  if (in == nullptr) die("Failed to read %s: %s\n", path, std::strerror(errno));
  librarypath = path;
  lib.counted = toomany;
  if (!opentlbr(in, lib)) std::exit(status_error);
  return in;
}

// The entry of each pixel of the bitmap decoded, where the sheet's palette
// holds its colour more than once.
std::string entriesof(const std::uint8_t* image, std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h);
  const std::size_t rowbytes = paddedwidth(w) / 2u;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t b = image[rowbytes * (h - 1 - y) + x / 2];  // bottom row first
      pixels[w * y + x] = x % 2 == 0 ? b >> 4 : b & 0x0F;
    }
  return entryruns(pixels.data(), pixels.size(), coloursof(sheetatlas.colours));
}

// What a decoded record holds beyond its pixels.
void keepextras(std::uint32_t index, std::size_t at, std::size_t length, const std::uint8_t* image) {
  recordextra x{index, "", "", "", entriesof(image, bm.width, bm.height)};
  if (!allzero(viewat(at + 4, 4))) x.head = bytesat(at + 4, 4);
  const std::size_t planes = recordsize(bm.height);
  if (length > planes) x.tail = bytesat(at + planes, length - planes);
  if (bm.width < plane_word_bits) {
    // Bits of the plane words left of column 0: the reader never shows them.
    const auto mask = static_cast<std::uint16_t>(~((1u << bm.width) - 1u));
    std::string beyond = bytesat(at + record_head_size, planes - record_head_size);
    for (std::size_t k = 0; k + 1 < beyond.size(); k += 2) {
      const auto word = static_cast<std::uint16_t>(
          (static_cast<std::uint8_t>(beyond[k]) << 8 | static_cast<std::uint8_t>(beyond[k + 1])) & mask);
      beyond[k] = static_cast<char>(word >> 8);
      beyond[k + 1] = static_cast<char>(word);
    }
    if (!allzero(beyond)) x.beyond = std::move(beyond);
  }
  if (!x.head.empty() || !x.beyond.empty() || !x.tail.empty() || !x.entries.empty())
    sheetatlas.records.push_back(std::move(x));
}

// A skipped record's bytes: alike ones in a row are one entry.
void keepskipped(std::uint32_t index, std::string bytes) {
  if (!sheetatlas.skipped.empty()) {
    skippedrecord& last = sheetatlas.skipped.back();
    if (last.index + last.count == index && last.bytes == bytes) return ++last.count, void();
  }
  sheetatlas.skipped.push_back({index, 1, std::move(bytes)});
}

// Every bitmap in order: a frame for each peeklib extracts, the bytes of
// each it skips, and what each record holds beyond its pixels. Returns
// where the records end.
std::size_t readbitmaps() {
  images.reserve(file.size());  // a decoded image is mostly no larger than its record
  std::size_t at = lib.count > 0 ? static_cast<std::size_t>(lib.datastart) : tlbr_head_size;
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) die("%s", msg_short);
    const std::size_t length = lib.lengths[i];
    if (lib.held > 0 && viewat(at, lib.held) != std::string_view(reinterpret_cast<const char*>(lib.record), lib.held))
      die("%s: changed while it was read\n", librarypath);
    if (status == bitmapstatus::passed) {
      sheetatlas.frames.push_back({i, 0, 0, bm.width, bm.height});
      const std::size_t imageat = images.size();
      images.resize(imageat + imagesize(bm));
      decodebitmap(lib, bm, images.data() + imageat);
      keepextras(i, at, length, images.data() + imageat);
    } else {
      keepskipped(i, bytesat(at, length));
    }
    logbitmap(lib, i, bm);
    at += length;
  }
  return at;
}

// The header's and the table's uninterpreted bytes, the gap, and what lies
// after the records.
void keepbetween(std::size_t recordsend) {
  const std::size_t tableend = tlbr_head_size + tlbr_entry_size * std::size_t{lib.count};
  std::string table(2 * std::size_t{lib.count}, '\0');
  for (std::uint32_t i = 0; i < lib.count; ++i)
    std::memcpy(table.data() + 2 * i, file.data() + tlbr_head_size + tlbr_entry_size * i, 2);
  if (!allzero(table)) sheetatlas.table = std::move(table);
  if (lib.count > 0) sheetatlas.gap = bytesat(tableend, static_cast<std::size_t>(lib.datastart) - tableend);
  sheetatlas.after = bytesat(recordsend, file.size());
}

void putpixel(std::size_t rowbytes, std::uint32_t x, std::uint32_t y, std::uint8_t v) {
  std::uint8_t& b = sheet[rowbytes * y + x / 2];
  b = x % 2 == 0 ? static_cast<std::uint8_t>((b & 0x0F) | v << 4) : static_cast<std::uint8_t>((b & 0xF0) | v);
}

// The sheet: every frame placed, its rows top first.
void drawsheet(const char* path) {
  layoutsheet(sheetatlas.frames, sheetatlas.width, sheetatlas.height);
  if (std::size_t{sheetatlas.width} * sheetatlas.height > sheet_pixels_max)
    die("%s: its bitmaps make a sheet of %u x %u pixels, more than %zu\n", path, sheetatlas.width, sheetatlas.height,
        sheet_pixels_max);
  const std::size_t rowbytes = (sheetatlas.width + 1) / 2;
  sheet.assign(rowbytes * sheetatlas.height, gap_index << 4 | gap_index);
  const std::uint8_t* image = images.data();
  for (const frame& f : sheetatlas.frames) {
    const std::size_t imagerow = paddedwidth(f.w) / 2u;
    for (std::uint32_t y = 0; y < f.h; ++y) {
      const std::uint8_t* row = image + imagerow * (f.h - 1 - y);  // bottom row first
      std::uint32_t x = 0;
      if (f.x % 2 == 0) {  // whole bytes of two pixels each, as the sheet packs them (a grid's frames)
        std::memcpy(sheet.data() + rowbytes * (f.y + y) + f.x / 2, row, f.w / 2);
        x = f.w & ~1u;
      }
      for (; x < f.w; ++x) putpixel(rowbytes, f.x + x, f.y + y, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    }
    image += imagerow * f.h;
  }
}

// A sheet already at png is replaced only where its pixels are the ones
// the library gives: a repaint not yet packed back is kept.
void echeckrepaint(const char* png, const char* name, const packedimage& image) {
  std::FILE* in = openinput(png);
  if (in == nullptr) return;  // none, or none that can be read: made anew
  pngpicture older;
  std::string why;
  const bool read = readpng(in, sheet_pixels_max, older, why);
  std::fclose(in);
  const bool grid = sheetatlas.frames.empty() || (sheetatlas.frames.front().w == sheetatlas.frames.back().w &&
                                                  sheetatlas.frames.front().h == sheetatlas.frames.back().h);
  const std::uint32_t cell = grid && !sheetatlas.frames.empty() ? sheetatlas.frames.front().w : 1;
  const std::size_t at = read ? firstdifferent(older, image, coloursof(sheetatlas.colours), cell) : npos_pixel;
  if (read && at == npos_pixel) return;
  const auto x = static_cast<std::uint32_t>(read ? at % image.width : 0),
             y = static_cast<std::uint32_t>(read ? at / image.width : 0);
  for (const frame& f : sheetatlas.frames)
    if (read)
    if (x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h)
      die("%s differs from %s.tlb from bitmap %u on; it is kept (png2tlb %s packs it back, or remove it to have it "
          "made anew)\n",
          png, name, f.index, name);
  die("%s differs from %s.tlb%s; it is kept (png2tlb %s packs it back, or remove it to have it made anew)\n", png,
      name, read ? " between its bitmaps" : ", or is no sheet", name);
}

// The sheet and its atlas, each complete before either replaces its older
// file.
void ewriteboth(const char* name) {
  namebuf pngpath, jsonpath;
  eformname(pngpath, name, ".png");
  eformname(jsonpath, name, ".json");
  const packedimage image{sheetatlas.width, sheetatlas.height, sheet};
  echeckrepaint(pngpath, name, image);
  sheetatlas.image = pngpath + folderlength(pngpath);
  pictureprefix prefix;
  makepictureprefix(prefix, name);
  const std::string text = atlastext(sheetatlas, prefix);
  if (text.size() > atlas_file_max)
    die("%s.tlb: its atlas would pass 16 MiB, more than png2tlb reads\n", name);
  outfile out;
  ewritepng(out, pngpath, image, coloursof(sheetatlas.colours));
  if (!holdoutput(out)) diewith(status_write_failed, "Failed to write %s: %s\n", pngpath, outputreason(out));
  ewritewhole(jsonpath, text, "Failed to create %s: %s\n", "Failed to write %s: %s\n");
  if (!commitheld(out)) diewith(status_write_failed, "Failed to write %s: %s\n", pngpath, outputreason(out));
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. The library name, and the palette if one is asked for.
  const char* name = eoptions(argc, argv, sheetatlas.colours);
  namebuf path;
  eformname(path, name, ".tlb");

  // 3. The library, read once, its header logged as peeklib logs it.
  std::FILE* in = eopenonce(path);
  sheetatlas.length = lib.length;
  sheetatlas.count = lib.count;

  // 4. Every bitmap, then what lies between and around the records.
  const std::size_t recordsend = readbitmaps();
  std::fclose(in);
  keepbetween(recordsend);
  closetlbr(lib);

  // 5. The sheet, then both files, each whole, neither replaced before
  //    both are complete.
  drawsheet(path);
  ewriteboth(name);
  return status_ok;
}
