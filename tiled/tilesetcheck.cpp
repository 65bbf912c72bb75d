// SPDX-License-Identifier: MIT
// The check of a tileset file against the tiles fld2tmx made.
#include <expat.h>

#include <cstring>

#include "tmx.h"
#include "tool.h"

namespace gridkit {

namespace {

// Compares a tileset's XML, as expat streams it, with fixed expected attributes of the root
// element and of its first picture. checktileset passes one tsxcheck to the parser as user data;
// the start and end handlers keep depth in step, and the first difference noted is the answer, an
// empty one meaning a match.
struct tsxcheck {
  std::string differs;
  int depth = 0;
  bool sawimage = false;
  // Later differences are dropped, so the order of the checks decides which one is reported.
  void note(std::string what) {
    if (differs.empty()) differs = std::move(what);
  }
  static std::string value(const XML_Char** atts, const char* name) {
    for (; *atts != nullptr; atts += 2)
      if (std::strcmp(atts[0], name) == 0) return atts[1];
    return "";
  }
  void want(const XML_Char** atts, const char* name, const char* expected, const char* says) {
    const std::string v = value(atts, name);
    // An absent attribute and an empty one both read as missing; a tilewidth of 32 gives "its tile
    // width is 32, not 16".
    if (v != expected) note(std::string(says) + " " + (v.empty() ? "missing" : v) + ", not " + expected);
  }
  void start(const char* name, const XML_Char** atts) {
    ++depth;
    if (depth == 1) {
      if (std::strcmp(name, "tileset") != 0) return note(std::string("it is a <") + name + ">, not a <tileset>");
      want(atts, "tilewidth", "16", "its tile width is");
      want(atts, "tileheight", "16", "its tile height is");
      want(atts, "tilecount", "256", "its tile count is");
      want(atts, "columns", "16", "its columns are");
      for (const char* gap : {"margin", "spacing"}) {
        // Unlike the attributes above, these may be absent, which counts as 0.
        const std::string v = value(atts, gap);
        if (!v.empty() && v != "0") note(std::string("its ") + gap + " is " + v + ", not 0");
      }
    } else if (depth == 2 && std::strcmp(name, "image") == 0 && !sawimage) {
      // An image inside a tile is at depth 3 and never gets here, so a tileset of single images
      // leaves this false.
      sawimage = true;
      want(atts, "source", tilesheet_file, "its picture is");
      want(atts, "width", "256", "its picture's width is");
      want(atts, "height", "256", "its picture's height is");
    }
  }
};

extern "C" {
void ontsxstart(void* c, const XML_Char* name, const XML_Char** atts) { static_cast<tsxcheck*>(c)->start(name, atts); }
void ontsxend(void* c, const XML_Char*) { --static_cast<tsxcheck*>(c)->depth; }
}

}  // namespace

bool checktileset(std::string_view text, std::string& differs) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (p == nullptr) dieoutofmemory();
  tsxcheck c;
  XML_SetUserData(p, &c);
  XML_SetElementHandler(p, ontsxstart, ontsxend);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  const bool parsed = XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!parsed && XML_GetErrorCode(p) == XML_ERROR_NO_MEMORY) dieoutofmemory();
  // A difference noted before the XML broke off still wins over the parse error.
  if (!parsed)
    c.note(std::string("it is not well-formed XML (line ") + std::to_string(XML_GetCurrentLineNumber(p)) + ": " +
           XML_ErrorString(XML_GetErrorCode(p)) + ")");
  else if (!c.sawimage && c.differs.empty())
    c.note("it has no picture, a tileset of single images");
  XML_ParserFree(p);
  differs = c.differs;
  return differs.empty();
}

}  // namespace gridkit
