// libview NAME: writes NAME-tlb.html, a gallery page of every bitmap of the
// library NAME.tlb in the library palette (or the terrain palette), each
// labelled as peeklib names its picture, with the records peeklib skips.
#include <algorithm>
#include <charconv>
#include <string>

#include "assets.h"
#include "bmp.h"
#include "output.h"
#include "page.h"
#include "tlbr.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"libview", "NAME",
                         "Writes NAME-tlb.html, one self-contained page showing every bitmap of the tile library\n"
                         "NAME.tlb, zoomed, in the library palette or the terrain palette, labelled with peeklib's\n"
                         "picture names, with the records peeklib skips and why. Logs as peeklib does.\n"};

tlbrlibrary lib;
tlbrbitmap bm;

// All the packed images back to back, encoded at once.
std::string images;

// One bitmap's entry, appended to entries: its sizes and picture name, and
// where its packed image starts in images, or why it has none.
void addentry(std::string& entries, std::uint32_t i, const std::string& quotedprefix, bitmapstatus status) {
  char rest[16];  // the picture name after its prefix
  picturename(rest, i);
  const auto number = [&entries](const char* key, unsigned long v) {
    char digits[24];
    entries += key;
    entries.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  };
  number("{\"index\":", i);
  entries += ",\"file\":";
  entries += quotedprefix;
  entries += rest;
  entries += '"';
  number(",\"width\":", bm.width);
  number(",\"height\":", bm.height);
  number(",\"padded\":", bm.paddedwidth);
  number(",\"length\":", lib.lengths[i]);
  if (status == bitmapstatus::passed) {
    decodebitmap(lib, bm);
    number(",\"at\":", images.size());
    images.append(reinterpret_cast<const char*>(bm.image.data()), imagesize(bm));
  } else {
    const char* why = skipreason(lib.lengths[i], bm.width, bm.height);
    entries += ",\"skipped\":";
    entries += jsonstring(why != nullptr ? why : "not decodable");
  }
  entries += '}';
}

std::string pagebody(const char* name) {
  return "<header><h1>" + htmltext(name) +
         ".tlb</h1>\n<div role=\"toolbar\" aria-label=\"View\">"
         "<button id=\"zoomout\" aria-label=\"Zoom out\">\u2212</button>"
         "<span id=\"zoom\" class=\"zoom\" aria-live=\"polite\">4\u00d7</span>"
         "<button id=\"zoomin\" aria-label=\"Zoom in\">+</button> "
         "<button id=\"palbtn\" aria-pressed=\"false\">Terrain palette</button></div>\n"
         "<span class=\"keys\">Keys: + and \u2212 zoom, t terrain palette</span></header>\n"
         "<p id=\"summary\"></p><p id=\"cut\" class=\"notice\" hidden></p>\n"
         "<main><div id=\"gallery\"></div>\n"
         "<aside><div id=\"readout\" aria-live=\"polite\"><p id=\"where\">Point at a pixel, or tap it.</p>"
         "<p id=\"which\"></p></div>\n"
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
  std::FILE* in = eopenlibrary(name, lib);

  // 4. Every bitmap in order, up to where a cut-short library ends.
  char prefix[5];
  std::snprintf(prefix, sizeof prefix, "%s", name + folderlength(name));
  std::string quotedprefix = jsonstring(prefix);
  quotedprefix.pop_back();  // the closing quote comes after the number
  std::string entries;
  entries.reserve(std::size_t{256} * std::min<std::uint32_t>(lib.count, 4096));  // grows past it if need be
  bool cut = false;
  for (std::uint32_t i = 0; i < lib.count && !cut; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    cut = status == bitmapstatus::cutshort;
    if (cut) break;
    if (i > 0) entries += ',';
    addentry(entries, i, quotedprefix, status);
    logbitmap(lib, i, bm);
  }
  closetlbr(lib);
  std::fclose(in);

  // 5. The page, whole or not at all, also for a library cut short.
  const std::string data = "{\"name\":" + jsonstring(name) + ",\"length\":" + std::to_string(lib.length) +
                           ",\"count\":" + std::to_string(static_cast<std::int32_t>(lib.count)) +
                           ",\"cut\":" + (cut ? "true" : "false") + ",\"library\":" + jsoncolours(library_palette) +
                           ",\"terrain\":" + jsoncolours(terrain_palette) + ",\"images\":\"" + base64(images) +
                           "\",\"bitmaps\":[" + entries + "]}";
  const std::string html =
      page({std::string(name) + ".tlb \u2014 libview", assets::view_css, pagebody(name), data, assets::libview_js});
  char page_path[namebuf_size + 16];
  std::snprintf(page_path, sizeof page_path, "%s-tlb.html", name);
  ewritepage(page_path, html);

  // 6. A library cut short ends as peeklib's does.
  if (cut) die("Short file\n");
  return status_ok;
}
