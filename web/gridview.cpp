// SPDX-License-Identifier: MIT
// gridview NAME: writes NAME.html, a page that draws NAME.fld with the tiles
// of "terrain.dat" exactly as gridpic does, with its object-type overview, a
// grid, zoom, and the tile and type of each cell under the pointer.
// gridview --diff OLD NEW PAGE: the same page of the field file NEW, with the
// cells that differ from the field file OLD outlined and listed, and OLD a
// toggle away; the files as named, as git difftool hands them.
#include <cerrno>
#include <cstring>
#include <string>

#include "assets.h"
#include "bmp.h"
#include "csp.h"
#include "field.h"
#include "objecttypes.h"
#include "output.h"
#include "page.h"
#include "tile.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"gridview", "NAME\n       gridview --diff OLD NEW PAGE",
                         "Writes NAME.html, one self-contained page that draws the field NAME.fld with\n"
                         "the tiles of terrain.dat as gridpic does: zoom, a grid, the object-type\n"
                         "overview, and the row, column, tile and type of the cell under the pointer.\n"
                         "Any browser opens it from disk. With --diff, writes PAGE: the field file NEW\n"
                         "so drawn, each cell that differs from the field file OLD outlined and listed,\n"
                         "and a switch to OLD; usable as a git difftool.\n"};
constexpr char msg_usage[] = "Usage: gridview <field name>\n       gridview --diff <old field> <new field> <page>\n";

tileset tiles;
fieldgrid field;
fieldgrid oldfield;  // with --diff

// Reads a field file by its path as given, whatever its name: git hands
// temporary files.
void ereadfieldpath(const char* path, fieldgrid& grid) {
  std::FILE* in = openinput(path);
  if (in == nullptr) die("Failed to open %s: %s\n", path, inputreason(errno));
  const std::size_t got = std::fread(grid.data(), 1, grid.size(), in);
  if (std::ferror(in)) die("Failed to read %s: %s\n", path, std::strerror(errno));
  if (got != grid.size()) die("Failed to read %s: a field is 4096 bytes, it holds %zu\n", path, got);
  std::fclose(in);
}

std::string fieldbase64(const fieldgrid& f) { return base64({reinterpret_cast<const char*>(f.data()), f.size()}); }

std::string pagedata(const char* name, const char* oldname) {
  std::string d = "{\"name\":" + jsonstring(name);
  if (oldname != nullptr) d += ",\"oldname\":" + jsonstring(oldname) + ",\"old\":\"" + fieldbase64(oldfield) + "\"";
  d += ",\"tiles\":\"" + base64({reinterpret_cast<const char*>(tiles.bytes.data()), tiles.size}) + "\"";
  d += ",\"field\":\"" + fieldbase64(field) + "\"";
  d += ",\"types\":[";
  for (unsigned t = 0; t < tiles_addressable; ++t) {
    if (t > 0) d += ',';
    d += std::to_string(objecttype(static_cast<std::uint8_t>(t)));
  }
  d += "],\"names\":[";
  for (std::size_t k = 0; k < std::size(objecttype_names); ++k) {
    if (k > 0) d += ',';
    d += jsonstring(objecttype_names[k]);
  }
  d += "],\"terrain\":" + jsoncolours(terrain_palette) + ",\"overview\":" + jsoncolours(overview_palette) + "}";
  return d;
}

// The page; with --diff its title is "OLD \u2192 NEW", and it has the switch
// to the old field and the list of changes.
std::string pagebody(const std::string& shown, bool diff) {
  return "<header><h1>" + shown +
         "</h1>\n<div role=\"toolbar\" aria-label=\"View\" data-script hidden>"
         "<button id=\"zoomout\" aria-label=\"Zoom out\">\u2212</button>"
         "<span id=\"zoom\" class=\"zoom\">1\u00d7</span>"
         "<button id=\"zoomin\" aria-label=\"Zoom in\">+</button> "
         "<button id=\"fitbtn\">Fit</button> "
         "<button id=\"gridbtn\" aria-pressed=\"false\">Grid</button> "
         "<button id=\"overbtn\" aria-pressed=\"false\">Overview</button> "
         "<button id=\"minibtn\" aria-pressed=\"false\">Mini-map</button> " +
         std::string(diff ? "<button id=\"oldbtn\" aria-pressed=\"false\">Old</button> " : "") +
         "<button id=\"helpbtn\" aria-expanded=\"false\" aria-controls=\"help\" aria-label=\"Keys and "
         "gestures\">?</button>"
         "</div></header>\n"
         "<noscript><p class=\"notice\">This page draws the field with JavaScript, which is turned off: turn it on to "
         "see the map, or use gridpic for a picture.</p></noscript>\n"
         "<main data-script hidden><div id=\"stage\" tabindex=\"0\" aria-label=\"Map of " +
         shown +
         ": arrow keys pan, or move the pinned cell\"><div id=\"plane\">"
         "<canvas id=\"tiles\" role=\"img\" aria-label=\"The field " +
         shown +
         ", 64 by 64 cells of terrain tiles\"></canvas>"
         "<canvas id=\"overview\" hidden role=\"img\" aria-label=\"The object types of " +
         shown +
         ", a colour a cell\"></canvas></div>"
         "<canvas id=\"grid\" hidden aria-hidden=\"true\"></canvas>" +
         std::string(diff ? "<canvas id=\"changes\" aria-hidden=\"true\"></canvas>" : "") +
         "<canvas id=\"marks\" aria-hidden=\"true\"></canvas>"
         "<canvas id=\"minimap\" role=\"img\" aria-label=\"Where the view is on the whole field; a click moves it "
         "there\"></canvas></div>\n"
         "<aside><div id=\"readout\"><p id=\"where\">Point at a cell, or tap it.</p>"
         "<p id=\"which\"></p><p id=\"what\"></p><p id=\"change\"></p><p id=\"pin\"></p>"
         "<canvas id=\"tile\" width=\"16\" height=\"16\" aria-hidden=\"true\"></canvas>"
         "<button id=\"unpin\" hidden aria-label=\"Let the pinned cell go\">\u00d7</button></div>\n"
         "<p id=\"announce\" class=\"spoken\" aria-live=\"polite\"></p>\n"
         "<section id=\"help\" hidden><h2>Keys and gestures</h2><dl>"
         "<dt>+ and \u2212, the wheel, a pinch</dt><dd>zoom, about the pinned cell, else the pointer or the "
         "fingers</dd>"
         "<dt>double-click, double-tap</dt><dd>zoom in about the point; with Shift, out</dd>"
         "<dt>f, 0 or Home, Fit</dt><dd>the whole map in the window</dd>"
         "<dt>drag, one finger, two fingers</dt><dd>pan</dd>"
         "<dt>arrow keys</dt><dd>pan, with Shift a screen; with a pinned cell, move it</dd>"
         "<dt>PageUp, PageDown</dt><dd>pan a screen up or down</dd>"
         "<dt>click, tap</dt><dd>pin a cell: the readout stays on it, and the address names it; again, or "
         "\u00d7, lets it go</dd>"
         "<dt>Esc</dt><dd>let the pinned cell go, or close this list</dd>"
         "<dt>g, o, m</dt><dd>the grid, the object-type overview, the mini-map</dd>" +
         std::string(diff ? "<dt>b, Old</dt><dd>the old field in place of the new one, and back</dd>" : "") +
         "<dt>?</dt><dd>this list</dd></dl><p>Letters work with Shift and Caps Lock alike. The address keeps the "
         "view: zoom, and the pinned cell or the middle one.</p></section>\n" +
         std::string(diff ? "<section id=\"changed\"><h2>Changes</h2><p id=\"changecount\"></p>"
                            "<ol id=\"changelist\"></ol></section>\n"
                          : "") +
         "<section id=\"legend\"><h2>Object types</h2><ul id=\"legend-list\"></ul></section></aside></main>";
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. One field name; or --diff, the old and new field files and the page.
  const bool diff = argc == 5 && std::strcmp(argv[1], "--diff") == 0;
  if (argc != 2 && !diff) die("%s", msg_usage);
  const char* name = diff ? argv[3] : argv[1];
  if (!diff) echeckname(name);

  // 3. The tiles, then the whole field (or both), as gridpic reads them.
  eloadtiles(tiles, wording::named);
  if (diff) {
    ereadfieldpath(argv[2], oldfield);
    ereadfieldpath(argv[3], field);
  } else {
    ereadfieldnamed(name, field);
  }

  // 4. The page, whole or not at all.
  const std::string shown = diff ? std::string(argv[2]) + " \u2192 " + argv[3] : std::string(name);
  const std::string html = page({shown + " \u2014 gridview", assets::view_css, pagebody(htmltext(shown), diff),
                                 pagedata(name, diff ? argv[2] : nullptr), assets::gridview_js, assets::view_css_csp,
                                 assets::gridview_js_csp});
  char path[namebuf_size + 8];
  if (!diff) std::snprintf(path, sizeof path, "%s.html", name);
  ewritepage(diff ? argv[4] : path, html);
  return status_ok;
}
