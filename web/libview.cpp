// SPDX-License-Identifier: MIT
// libview NAME: writes NAME-tlb.html, a gallery page of every bitmap of the
// library NAME.tlb in the library palette (or the terrain palette), each
// labelled as peeklib names its picture, with the records peeklib skips.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "bmp.h"
#include "csp.h"
#include "le.h"
#include "output.h"
#include "page.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"libview", "NAME",
                         "Writes NAME-tlb.html, one self-contained page showing every bitmap of the\n"
                         "tile library NAME.tlb, zoomed, in the library palette or the terrain palette,\n"
                         "labelled with peeklib's picture names, with the records peeklib skips and\n"
                         "why. Logs as peeklib does.\n"};

// The page's table of the records, in base64 before the packed images: 7
// bytes a record, little-endian, in index order up to where a library cut
// short ends:
//   0  width   u16
//   2  height  u16
//   4  length  u16   the record's length, from the library's table
//   6  shown   u8    0 when the page shows its image, else 1 + its entry of skip_reasons
// The images of the records shown lie back to back in the same order, each
// paddedwidth / 2 bytes a row, bottom row first.
constexpr std::size_t shape_size = 7;
// The reasons are the reader's, then one for a record it skips otherwise.
constexpr const char* not_decodable = "not decodable";
constexpr std::uint8_t not_decodable_code = std::size(skip_reasons) + 1;

// The largest page libview writes: far beyond the largest library's (its
// 65 535 bytes of records can make some 64 MiB of images, 86 MiB in
// base64). A table that promises more is refused before a record is read:
// each record costs the page 9 bytes at the least.
constexpr std::uint64_t page_max = std::uint64_t{256} << 20;
constexpr std::uint64_t record_page_min = 9;
constexpr std::int64_t images_reserve_max = std::int64_t{64} << 20;

tlbrlibrary lib;
tlbrbitmap bm;
const char* libraryname;
std::string images;  // the packed images of the records shown, back to back

std::uint8_t skipcode(std::size_t length, const tlbrbitmap& b) {
  const unsigned cause = skipcause(length, b.width, b.height);
  return cause == 0 ? not_decodable_code : static_cast<std::uint8_t>(cause);
}

// The page goes out in pieces through one buffer, counted; bytes for a
// base64 string wait in whole 3-byte groups, so that the table of a million
// records is never held.
struct pagesink {
  outfile out;
  std::uint64_t written = 0;
  char buf[1 << 16];
  std::size_t used = 0;
  static constexpr std::size_t piece = 3 * 4096;
  std::uint8_t pending[piece];
  std::size_t waiting = 0;
  void flush() {
    writeoutput(out, buf, used);
    used = 0;
  }
  void put(std::string_view s) {
    written += s.size();
    if (used + s.size() > sizeof buf) flush();
    if (s.size() > sizeof buf) {
      writeoutput(out, s.data(), s.size());
      return;
    }
    std::memcpy(buf + used, s.data(), s.size());
    used += s.size();
  }
  // Bytes in base64 straight into the buffer, a piece at most.
  void put64piece(const std::uint8_t* bytes, std::size_t n) {
    const std::size_t chars = (n + 2) / 3 * 4;
    if (used + chars + 1 > sizeof buf) flush();
    base64into(buf + used, {reinterpret_cast<const char*>(bytes), n});
    used += chars;
    written += chars;
  }
  void encode() {
    put64piece(pending, waiting);
    waiting = 0;
  }
  void put64(const std::uint8_t* bytes, std::size_t n) {
    if (waiting + n > piece) return put64across(bytes, n);
    std::memcpy(pending + waiting, bytes, n);
    waiting += n;
  }
  // Bytes that fill the waiting piece: it is encoded, and the rest waits.
  void put64across(const std::uint8_t* bytes, std::size_t n) {
    while (waiting + n > piece) {
      const std::size_t k = piece - waiting;
      std::memcpy(pending + waiting, bytes, k);
      waiting = piece;
      encode();
      bytes += k, n -= k;
    }
    std::memcpy(pending + waiting, bytes, n);
    waiting += n;
  }
  // Whole bytes after encode(), with nothing waiting.
  void put64(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      put64piece(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
  }
  // What the page comes to once the bytes waiting are in base64.
  std::uint64_t pagesize() const { return written + (waiting + 2) / 3 * 4; }
};
pagesink sink;

[[noreturn]] void dietoolarge(const char* name) {
  die("%s.tlb: its page would pass %lu MiB; libview shows libraries of up to 65535 bitmaps\n", name,
      static_cast<unsigned long>(page_max >> 20));
}

std::string pagebody(const char* name) {
  const std::string shown = htmltext(name);
  return "<header><h1>" + shown +
         ".tlb</h1>\n<div role=\"toolbar\" aria-label=\"View\" data-script hidden>"
         "<button id=\"zoomout\" aria-label=\"Zoom out\">\u2212</button>"
         "<span id=\"zoom\" class=\"zoom\">4\u00d7</span>"
         "<button id=\"zoomin\" aria-label=\"Zoom in\">+</button> "
         "<button id=\"palbtn\" aria-pressed=\"false\">Terrain palette</button> "
         "<label>Bitmap <input id=\"goto\" type=\"number\" min=\"0\" max=\"65534\" "
         "inputmode=\"numeric\"></label> <output id=\"gotonote\" for=\"goto\" aria-live=\"polite\"></output></div>\n"
         "<span class=\"keys\" data-script hidden>Keys: + and \u2212 zoom, t terrain palette, arrows move the "
         "cursor in the focused bitmap</span></header>\n"
         "<noscript><p class=\"notice\">This page draws the library with JavaScript, which is turned off: turn it on "
         "to see the bitmaps, or use peeklib for pictures.</p></noscript>\n"
         "<p id=\"summary\"></p><p id=\"cut\" class=\"notice\" hidden></p>\n"
         "<main data-script hidden><div id=\"gallery\" role=\"region\" aria-label=\"The bitmaps of " +
         shown +
         ".tlb\" tabindex=\"0\"><div id=\"sizer\"></div></div>\n"
         "<aside><div id=\"readout\"><p id=\"where\">Point at a pixel, or tap it.</p>"
         "<p id=\"which\"></p><p id=\"colours\"></p></div>\n"
         "<p id=\"announce\" class=\"spoken\" aria-live=\"polite\"></p>\n"
         "<section id=\"skipbox\"><h2>Skipped records</h2><ul id=\"skipped\" tabindex=\"0\" aria-label=\"Skipped "
         "records\"></ul></section></aside></main>";
}

// A count that promises a page too large for any library ends the run
// before the table is read.
void refusecount(std::uint32_t count) {
  if (std::uint64_t{count} * record_page_min > page_max)
    die("%s.tlb: %lu bitmaps make a page over %lu MiB; libview shows libraries of up to 65535\n", libraryname,
        static_cast<unsigned long>(count), static_cast<unsigned long>(page_max >> 20));
}

// The page's data up to the records' table: the library's name, header and
// palettes, and the reasons a record is skipped.
std::string datahead(const char* name) {
  pictureprefix prefix;
  makepictureprefix(prefix, name);
  std::string head = "{\"name\":" + jsonstring(name) + ",\"prefix\":" + jsonstring(prefix) +
                     ",\"length\":" + std::to_string(lib.length) +
                     ",\"count\":" + std::to_string(static_cast<std::int32_t>(lib.count)) +
                     ",\"library\":" + jsoncolours(library_palette) + ",\"terrain\":" + jsoncolours(terrain_palette) +
                     ",\"reasons\":[";
  for (const char* why : skip_reasons) head += jsonstring(why) + ',';
  head += jsonstring(not_decodable);
  head += "],\"shapes\":\"";
  return head;
}

// Every bitmap in order, up to where a cut-short library ends: its shape
// into the page, its image decoded onto the others. The page that would
// pass its largest size ends here. True when the library was cut short.
bool putrecords(const char* name) {
  // A tile's image is no larger than its record: room for the file's bytes
  // is mostly room enough (reserved, not yet used; wide bitmaps grow it).
  images.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(lib.length, 0, images_reserve_max)));
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) return true;
    const bool passed = status == bitmapstatus::passed;
    std::uint8_t shape[shape_size];
    put16(put16(put16(shape, bm.width), bm.height), lib.lengths[i]);
    shape[6] = passed ? 0 : skipcode(lib.lengths[i], bm);
    sink.put64(shape, shape_size);
    if (passed) {
      const std::size_t at = images.size();
      if (sink.pagesize() + (at + imagesize(bm) + 2) / 3 * 4 > page_max) dietoolarge(name);
      images.resize(at + imagesize(bm));
      decodebitmap(lib, bm, reinterpret_cast<std::uint8_t*>(images.data() + at));
    }
    logbitmap(lib, i, bm);
  }
  return false;
}

// The images after the table, and the page's end, tail.
void putimages(const char* name, bool cut, std::string_view tail) {
  constexpr std::string_view between = "\",\"images\":\"", after = "\",\"cut\":";
  if (sink.pagesize() + between.size() + (images.size() + 2) / 3 * 4 + after.size() + 6 + tail.size() > page_max)
    dietoolarge(name);
  sink.encode();
  sink.put(between);
  sink.put64(images);
  sink.put(after);
  sink.put(cut ? "true}" : "false}");
  sink.put(tail);
  sink.flush();
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the library name.
  if (argc != 2) die("Usage: libview <file name>\n");
  const char* name = argv[1];
  echeckname(name);

  // 3. The library's header and table, read and logged as peeklib does; a
  //    count that promises a page too large ends the run before the table.
  libraryname = name;
  lib.counted = refusecount;
  std::FILE* in = eopenlibrary(name, lib, wording::named);

  // 4. The page, whole or not at all, also for a library cut short: its
  //    head, then the records' table while they are read.
  char page_path[namebuf_size + 16];
  std::snprintf(page_path, sizeof page_path, "%s-tlb.html", name);
  if (!openrawoutput(sink.out, page_path)) die(msg_page_create, page_path, outputreason(sink.out));
  const pageparts parts{std::string(name) + ".tlb \u2014 libview",
                        assets::view_css,
                        pagebody(name),
                        "",
                        assets::libview_js,
                        assets::view_css_csp,
                        assets::libview_js_csp};
  const std::string tail = pagetail(parts);
  sink.put(pagehead(parts));
  sink.put(datahead(name));

  // 5. Every bitmap in order, up to where a cut-short library ends.
  const bool cut = putrecords(name);
  std::fclose(in);

  // 6. The images after the table, and the page's end.
  putimages(name, cut, tail);
  closetlbr(lib);
  if (!commitoutput(sink.out)) diewith(status_write_failed, msg_page_write, page_path, outputreason(sink.out));

  // 7. A library cut short ends as peeklib's does.
  if (cut) die("%s", msg_short);
  return status_ok;
}
