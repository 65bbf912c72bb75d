// SPDX-License-Identifier: MIT
// libview NAME: writes NAME-tlb.html, a gallery page of every bitmap of the
// library NAME.tlb in the library palette (or the terrain palette), each
// labelled as peeklib names its picture, with the records peeklib skips.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "bmp.h"
#include "output.h"
#include "page.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"libview", "NAME",
                         "Writes NAME-tlb.html, one self-contained page showing every bitmap of the tile library\n"
                         "NAME.tlb, zoomed, in the library palette or the terrain palette, labelled with peeklib's\n"
                         "picture names, with the records peeklib skips and why. Logs as peeklib does.\n"};

tlbrlibrary lib;
tlbrbitmap bm;

// The largest page libview writes. A library holds at most 65 535 records
// of 65 535 bytes in all, and each bitmap's image at most 16 384 bytes:
// such a page stays below 1.5 GiB, a library whose table says more is
// refused before anything is written.
constexpr std::uint64_t page_max = std::uint64_t{1536} << 20;
// Fewer bytes than any bitmap's entry, {"index":0,"file":"00.bmp",...} (78 at the least).
constexpr std::uint64_t entry_min = 64;

// What the page says of a bitmap beyond the reader's lengths: its sizes and
// whether it has an image. A few bytes a record, so that a library of many
// records costs little more than its page.
struct shape {
  std::uint16_t width, height;
  bool passed;
};
std::vector<shape> shapes;
std::string images;  // all the packed images back to back

// One bitmap's entry, formatted at at (room for entry_room bytes): its
// sizes and picture name, and where its packed image starts in images, or
// why it has none. Returns the end.
constexpr std::size_t entry_room = 256;
char* formatentry(char* at, std::uint32_t i, std::string_view quotedprefix, const shape& sh, std::size_t imageat) {
  const auto number = [&at](std::string_view key, unsigned long v) {
    at = std::copy(key.begin(), key.end(), at);
    at = std::to_chars(at, at + 24, v).ptr;
  };
  number("{\"index\":", i);
  at = std::copy(std::begin(",\"file\":"), std::end(",\"file\":") - 1, at);
  at = std::copy(quotedprefix.begin(), quotedprefix.end(), at);
  at = picturename(at, i);
  *at++ = '"';
  number(",\"width\":", sh.width);
  number(",\"height\":", sh.height);
  number(",\"padded\":", paddedwidth(sh.width));
  number(",\"length\":", lib.lengths[i]);
  if (sh.passed) {
    number(",\"at\":", imageat);
  } else {
    const char* why = skipreason(lib.lengths[i], sh.width, sh.height);
    const std::string reason = ",\"skipped\":" + jsonstring(why != nullptr ? why : "not decodable");
    at = std::copy(reason.begin(), reason.end(), at);
  }
  *at++ = '}';
  return at;
}

// The page goes out in pieces through one buffer.
struct pagesink {
  outfile out;
  char buf[1 << 16];
  std::size_t used = 0;
  void flush() {
    writeoutput(out, buf, used);
    used = 0;
  }
  char* room(std::size_t n) {
    if (used + n > sizeof buf) flush();
    return buf + used;
  }
  void put(std::string_view s) {
    if (s.size() > sizeof buf) {
      flush();
      writeoutput(out, s.data(), s.size());
      return;
    }
    char* at = room(s.size());
    std::memcpy(at, s.data(), s.size());
    used += s.size();
  }
};
pagesink sink;

std::string pagebody(const char* name) {
  return "<header><h1>" + htmltext(name) +
         ".tlb</h1>\n<div role=\"toolbar\" aria-label=\"View\">"
         "<button id=\"zoomout\" aria-label=\"Zoom out\">\u2212</button>"
         "<span id=\"zoom\" class=\"zoom\">4\u00d7</span>"
         "<button id=\"zoomin\" aria-label=\"Zoom in\">+</button> "
         "<button id=\"palbtn\" aria-pressed=\"false\">Terrain palette</button></div>\n"
         "<span class=\"keys\">Keys: + and \u2212 zoom, t terrain palette</span></header>\n"
         "<p id=\"summary\"></p><p id=\"cut\" class=\"notice\" hidden></p>\n"
         "<noscript><p class=\"notice\">This page draws the library with JavaScript, which is turned off: turn it on "
         "to see the bitmaps, or use peeklib for pictures.</p></noscript>\n"
         "<main><div id=\"gallery\" role=\"region\" aria-label=\"The bitmaps of " +
         htmltext(name) +
         ".tlb\"></div>\n"
         "<aside><div id=\"readout\"><p id=\"where\">Point at a pixel, or tap it.</p>"
         "<p id=\"which\"></p></div>\n<p id=\"announce\" class=\"spoken\" aria-live=\"polite\"></p>\n"
         "<section><h2>Skipped records</h2><ul id=\"skipped\"></ul></section></aside></main>";
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the library name.
  if (argc != 2) die("Usage: libview <file name>\n");
  const char* name = argv[1];
  echeckname(name);

  // 3. The library's header and table, read and logged as peeklib does.
  std::FILE* in = eopenlibrary(name, lib, wording::named);

  // 4. A table that promises a page too large for any library ends here.
  if (std::uint64_t{lib.count} * entry_min > page_max)
    die("%s.tlb: %lu bitmaps make a page over %lu MiB; libview shows libraries of up to 65535\n", name,
        static_cast<unsigned long>(lib.count), static_cast<unsigned long>(page_max >> 20));

  // 5. Every bitmap in order, up to where a cut-short library ends: its
  //    sizes kept, its image decoded onto the others.
  pictureprefix prefix;
  makepictureprefix(prefix, name);
  std::string quotedprefix = jsonstring(prefix);
  quotedprefix.pop_back();                                    // the closing quote comes after the number
  shapes.reserve(std::min<std::uint32_t>(lib.count, 65536));  // grows past it if need be
  bool cut = false;
  for (std::uint32_t i = 0; i < lib.count && !cut; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    cut = status == bitmapstatus::cutshort;
    if (cut) break;
    const bool passed = status == bitmapstatus::passed;
    shapes.push_back({bm.width, bm.height, passed});
    if (passed) {
      const std::size_t at = images.size();
      images.resize(at + imagesize(bm));
      decodebitmap(lib, bm, reinterpret_cast<std::uint8_t*>(images.data() + at));
    }
    logbitmap(lib, i, bm);
  }
  std::fclose(in);

  // 6. The page's size, known before anything is written.
  const pageparts parts{std::string(name) + ".tlb \u2014 libview", assets::view_css, pagebody(name), "",
                        assets::libview_js};
  const std::string head = pagehead(parts), tail = pagetail(parts);
  const std::string before = "{\"name\":" + jsonstring(name) + ",\"length\":" + std::to_string(lib.length) +
                             ",\"count\":" + std::to_string(static_cast<std::int32_t>(lib.count)) +
                             ",\"cut\":" + (cut ? "true" : "false") + ",\"library\":" + jsoncolours(library_palette) +
                             ",\"terrain\":" + jsoncolours(terrain_palette) + ",\"images\":\"";
  constexpr std::string_view between = "\",\"bitmaps\":[", after = "]}";
  std::uint64_t size = head.size() + before.size() + (images.size() + 2) / 3 * 4 + between.size() + after.size() +
                       tail.size() + (shapes.empty() ? 0 : shapes.size() - 1);
  char entry[entry_room];
  std::size_t imageat = 0;
  for (std::uint32_t i = 0; i < shapes.size() && size <= page_max; ++i) {
    size += static_cast<std::size_t>(formatentry(entry, i, quotedprefix, shapes[i], imageat) - entry);
    if (shapes[i].passed) imageat += std::size_t{paddedwidth(shapes[i].width)} * shapes[i].height / 2;
  }
  if (size > page_max)
    die("%s.tlb: its page would pass %lu MiB; libview shows libraries of up to 65535 bitmaps\n", name,
        static_cast<unsigned long>(page_max >> 20));

  // 7. The page, whole or not at all, also for a library cut short: the
  //    images in base64 pieces of whole 3-byte groups, then the entries.
  char page_path[namebuf_size + 16];
  std::snprintf(page_path, sizeof page_path, "%s-tlb.html", name);
  if (!openrawoutput(sink.out, page_path)) die(msg_page_create, page_path, outputreason(sink.out));
  sink.put(head);
  sink.put(before);
  constexpr std::size_t piece = 3 * 4096;
  for (std::size_t at = 0; at < images.size(); at += piece) {
    const std::size_t n = std::min(piece, images.size() - at);
    sink.put(base64({images.data() + at, n}));
  }
  sink.put(between);
  imageat = 0;
  for (std::uint32_t i = 0; i < shapes.size(); ++i) {
    char* at = sink.room(entry_room + 1);
    if (i > 0) *at++ = ',';
    sink.used = static_cast<std::size_t>(formatentry(at, i, quotedprefix, shapes[i], imageat) - sink.buf);
    if (shapes[i].passed) imageat += std::size_t{paddedwidth(shapes[i].width)} * shapes[i].height / 2;
  }
  sink.put(after);
  sink.put(tail);
  sink.flush();
  closetlbr(lib);
  if (!commitoutput(sink.out)) diewith(status_write_failed, msg_page_write, page_path, outputreason(sink.out));

  // 8. A library cut short ends as peeklib's does.
  if (cut) die("%s", msg_short);
  return status_ok;
}
