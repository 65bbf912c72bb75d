// SPDX-License-Identifier: MIT
// The XML map reader: expat's events, of which only what a field needs is
// kept (see mapdoc).
#include <expat.h>

#include <array>
#include <cstring>

#include "mapread.h"
#include "tool.h"

namespace gridkit {

namespace {

struct xmlreader {
  // The elements that matter, as the stack of open ones holds them.
  enum element : std::uint8_t { other, map, group, layer, data, passedover };
  XML_Parser parser;
  mapdoc& doc;
  mapfail& fail;
  std::array<element, map_depth_max> open{};  // the elements around the current one
  std::size_t depth = 0;
  bool failed = false;

  void stop(const std::string& message) {
    if (failed) return;
    failed = true;
    fail = {message, XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1};
    XML_StopParser(parser, XML_FALSE);
  }
  const char* attribute(const XML_Char** atts, const char* name) const {
    for (; *atts != nullptr; atts += 2)
      if (std::strcmp(atts[0], name) == 0) return atts[1];
    return nullptr;
  }
  // A number attribute; absent ones are 0.
  template <class T>
  T numeric(const XML_Char** atts, const char* name) {
    const char* v = attribute(atts, name);
    T n = 0;
    if (v != nullptr && !wholenumber(v, n)) stop(std::string("attribute ") + name + " is not a whole number");
    return n;
  }
  element parent(std::size_t up = 1) const { return depth < up ? other : open[depth - up]; }
  // Inside the data of the first tile layer, where the gids a field needs are.
  bool infirstlayer() const { return parent() == data && parent(2) == layer && doc.tilelayers == 1; }

  void start(const char* name, const XML_Char** atts) {
    if (depth >= map_depth_max) return stop("XML nested deeper than a map is");
    const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    // Layers and groups count only where a map has them; elsewhere they and
    // what they hold are passed over.
    const bool maplevel = parent() == map || parent() == group;
    element el = other;
    if (depth == 0) {
      if (!is("map")) return stop(std::string("not a Tiled map: the document is a <") + name + ">, not a <map>");
      el = map;
      doc.ismap = true;
      doc.width = numeric<long long>(atts, "width");
      doc.height = numeric<long long>(atts, "height");
      doc.infinite = numeric<int>(atts, "infinite") != 0;
    } else if (is("layer") || is("group")) {
      el = !maplevel ? passedover : is("layer") ? layer : group;
      if (el == layer) ++doc.tilelayers;
    } else if (is("tileset") && parent() == map) {
      if (attribute(atts, "firstgid") == nullptr) return stop("a tileset without firstgid");
      doc.firstgids.push_back(numeric<long long>(atts, "firstgid"));
    } else if (is("objectgroup") && maplevel) {
      ++doc.objectlayers;
    } else if (is("imagelayer") && maplevel) {
      ++doc.imagelayers;
    } else if (is("data") && parent() == layer) {
      el = data;
      if (doc.tilelayers == 1) {
        const char* enc = attribute(atts, "encoding");
        const char* comp = attribute(atts, "compression");
        doc.layer.encoding = enc == nullptr ? "" : enc;
        doc.layer.compression = comp == nullptr ? "" : comp;
      }
    } else if (is("tile") && infirstlayer()) {
      const auto gid = numeric<std::uint32_t>(atts, "gid");
      if (doc.layer.cells++ <= field_cells) doc.layer.gids.push_back(gid);
    } else if (is("chunk") && infirstlayer()) {
      doc.layer.chunked = true;
    }
    open[depth++] = el;
  }
  void end() {
    if (depth > 0) --depth;
  }
  void text(const char* s, int len) {
    if (infirstlayer()) doc.layer.text.append(s, static_cast<std::size_t>(len));
  }
};

extern "C" {
void onstart(void* r, const XML_Char* name, const XML_Char** atts) { static_cast<xmlreader*>(r)->start(name, atts); }
void onend(void* r, const XML_Char*) { static_cast<xmlreader*>(r)->end(); }
void ontext(void* r, const XML_Char* s, int len) { static_cast<xmlreader*>(r)->text(s, len); }
// Maps declare no entities; refusing every declaration leaves nothing to
// expand, inside the file or out of it.
void ondoctype(void* r, const XML_Char*, const XML_Char*, const XML_Char*, int internal) {
  if (internal) static_cast<xmlreader*>(r)->stop("entity declarations are not accepted");
}
void onentity(void* r, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*,
              const XML_Char*) {
  static_cast<xmlreader*>(r)->stop("entity declarations are not accepted");
}
// A reference to an entity nobody declared (a map with an external DTD, which
// is never read): dropping it would join the numbers around it.
void onskipped(void* r, const XML_Char* name, int) {
  static_cast<xmlreader*>(r)->stop(std::string("undeclared entity &") + name + "; where a map has none");
}
}

}  // namespace

bool readtmx(std::string_view text, mapdoc& doc, mapfail& fail) {
  doc = {};
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (p == nullptr) dieoutofmemory();
  xmlreader r{p, doc, fail};
  XML_SetUserData(p, &r);
  XML_SetElementHandler(p, onstart, onend);
  XML_SetCharacterDataHandler(p, ontext);
  XML_SetStartDoctypeDeclHandler(p, ondoctype);
  XML_SetEntityDeclHandler(p, onentity);
  XML_SetSkippedEntityHandler(p, onskipped);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  const bool parsed = XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!parsed && XML_GetErrorCode(p) == XML_ERROR_NO_MEMORY) dieoutofmemory();  // one line, whoever ran out
  if (!parsed && !r.failed)
    fail = {std::string("XML error: ") + XML_ErrorString(XML_GetErrorCode(p)), XML_GetCurrentLineNumber(p),
            XML_GetCurrentColumnNumber(p) + 1};
  XML_ParserFree(p);
  if (parsed && !r.failed && !doc.ismap) return refuse(fail, "not a Tiled map");
  return parsed && !r.failed;
}

}  // namespace gridkit
