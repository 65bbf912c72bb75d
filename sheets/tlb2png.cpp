// SPDX-License-Identifier: MIT
// tlb2png NAME: writes every bitmap of the library NAME.tlb that peeklib
// extracts onto one sheet, NAME.png, and the atlas NAME.json that says where
// each lies and keeps what the sheet cannot show, for png2tlb.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atlas.h"
#include "bmp.h"
#include "output.h"
#include "pngwrite.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"tlb2png", "NAME",
                         "Writes every bitmap of the tile library NAME.tlb that peeklib extracts onto\n"
                         "one sheet, NAME.png (indexed, in the library palette), and the atlas\n"
                         "NAME.json: where each bitmap lies, and what else the library holds, so that\n"
                         "png2tlb packs it back byte for byte. Logs as peeklib does.\n"};

// A library file held whole: records are at most 65535 bytes in all, so a
// larger file is nearly all gap.
constexpr std::size_t library_file_max = std::size_t{64} << 20;

tlbrlibrary lib;
tlbrbitmap bm;
atlas sheetatlas;
std::string file;                  // the library's bytes
std::vector<std::uint8_t> images;  // the packed image of each frame, bottom row first, back to back
std::vector<std::uint8_t> sheet;   // the sheet, 4-bit, top row first

std::string_view viewat(std::size_t at, std::size_t size) {
  if (at >= file.size()) return {};
  return std::string_view(file).substr(at, std::min(size, file.size() - at));
}
std::string bytesat(std::size_t at, std::size_t size) { return std::string(viewat(at, size)); }

bool allzero(std::string_view s) { return s.find_first_not_of('\0') == std::string_view::npos; }

// What a decoded record holds beyond its pixels.
void keepextras(std::uint32_t index, std::size_t at, std::size_t length) {
  recordextra x{index, "", "", ""};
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
  if (!x.head.empty() || !x.beyond.empty() || !x.tail.empty()) sheetatlas.records.push_back(std::move(x));
}

void putpixel(std::size_t rowbytes, std::uint32_t x, std::uint32_t y, std::uint8_t v) {
  std::uint8_t& b = sheet[rowbytes * y + x / 2];
  b = x % 2 == 0 ? static_cast<std::uint8_t>((b & 0x0F) | v << 4) : static_cast<std::uint8_t>((b & 0xF0) | v);
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the library name.
  if (argc != 2) die("Usage: tlb2png <library name>\n");
  const char* name = argv[1];
  echeckname(name);
  namebuf path;
  eformname(path, name, ".tlb");

  // 3. The library whole, for what lies between and around its records;
  //    then read again as peeklib reads it, through the reader's window.
  file = ereadinput(
      path, library_file_max,
      {"Failed to open %s: %s\n", "Failed to read %s: %s\n", "%s: larger than 64 MiB, no library a sheet can hold\n"});
  std::FILE* in = openinput(path);
  if (in == nullptr) die("Failed to open %s: %s\n", path, inputreason(errno));
  if (!opentlbr(in, lib)) return status_error;

  // 4. Every bitmap in order: a frame for each peeklib extracts, the bytes
  //    of each it skips, and what each record holds beyond its pixels.
  images.reserve(file.size());  // a decoded image is mostly no larger than its record
  sheetatlas.length = lib.length;
  sheetatlas.count = lib.count;
  std::size_t at = lib.count > 0 ? static_cast<std::size_t>(lib.datastart) : tlbr_head_size;
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) die("%s", msg_short);
    const std::size_t length = lib.lengths[i];
    if (status == bitmapstatus::passed) {
      sheetatlas.frames.push_back({i, 0, 0, bm.width, bm.height});
      const std::size_t imageat = images.size();
      images.resize(imageat + imagesize(bm));
      decodebitmap(lib, bm, images.data() + imageat);
      keepextras(i, at, length);
    } else {
      sheetatlas.skipped.push_back({i, bytesat(at, length)});
    }
    logbitmap(lib, i, bm);
    at += length;
  }
  std::fclose(in);
  // The header's and the table's uninterpreted bytes, the gap, and what
  // lies after the records.
  const std::size_t tableend = tlbr_head_size + tlbr_entry_size * std::size_t{lib.count};
  std::string table(2 * std::size_t{lib.count}, '\0');
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const std::string_view entry = viewat(tlbr_head_size + tlbr_entry_size * i, 2);  // short if the file changed
    std::memcpy(table.data() + 2 * i, entry.data(), entry.size());
  }
  if (!allzero(table)) sheetatlas.table = std::move(table);
  if (lib.count > 0) sheetatlas.gap = bytesat(tableend, static_cast<std::size_t>(lib.datastart) - tableend);
  sheetatlas.after = bytesat(at, file.size());
  closetlbr(lib);

  // 5. The sheet: every frame placed, its rows top first.
  layoutsheet(sheetatlas.frames, sheetatlas.width, sheetatlas.height);
  if (std::size_t{sheetatlas.width} * sheetatlas.height > sheet_pixels_max)
    die("%s: its bitmaps make a sheet of %u x %u pixels, more than %zu\n", path, sheetatlas.width, sheetatlas.height,
        sheet_pixels_max);
  const std::size_t rowbytes = (sheetatlas.width + 1) / 2;
  sheet.assign(rowbytes * sheetatlas.height, gap_index << 4 | gap_index);
  const std::uint8_t* image = images.data();
  for (std::size_t k = 0; k < sheetatlas.frames.size(); ++k) {
    const frame& f = sheetatlas.frames[k];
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

  // 6. The sheet, then its atlas, each whole or not at all.
  char pngpath[namebuf_size], jsonpath[namebuf_size];
  eformname(pngpath, name, ".png");
  eformname(jsonpath, name, ".json");
  sheetatlas.image = pngpath + folderlength(pngpath);
  outfile out;
  if (!openoutput(out, pngpath)) die("Failed to create %s: %s\n", pngpath, outputreason(out));
  if (!writepng(out.stream, {sheetatlas.width, sheetatlas.height, sheet}, library_palette)) {
    const int werr = errno;
    dropoutput(out);
    diewith(status_write_failed, "Failed to write %s: %s\n", pngpath, std::strerror(werr != 0 ? werr : EIO));
  }
  if (!commitoutput(out)) diewith(status_write_failed, "Failed to write %s: %s\n", pngpath, outputreason(out));
  pictureprefix prefix;
  makepictureprefix(prefix, name);
  ewritewhole(jsonpath, atlastext(sheetatlas, prefix), "Failed to create %s: %s\n", "Failed to write %s: %s\n");
  return status_ok;
}
