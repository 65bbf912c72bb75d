// SPDX-License-Identifier: MIT
#include <expat.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "le.h"
#include "tmx.h"
#include "tool.h"

namespace gridkit {

namespace {

// A whole decimal number, nothing around it.
template <class T>
bool wholenumber(std::string_view s, T& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// A cell's place as a field counts it and as Tiled's status bar shows it,
// both from 0: "row r, column c (x c, y r)".
std::string cellplace(std::size_t at) {
  const std::string r = std::to_string(at / field_side), c = std::to_string(at % field_side);
  return "row " + r + ", column " + c + " (x " + c + ", y " + r + ")";
}

// A value in layer data that is no tile number, named with the cell it
// would have been.
std::string notatile(const std::string& what, std::size_t at) {
  return "layer data has " + what + " where a tile number belongs" + (at < field_cells ? ", at " + cellplace(at) : "");
}

// A refusal with no place in the file to point at.
bool refuse(mapfail& fail, const std::string& message) {
  fail = {message, 0, 0};
  return false;
}

// XML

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

// JSON, read as a stream of events: nothing is built but what a field
// needs, so a map of any shape costs time and memory in line with its size.

using json = nlohmann::json;

// What the layers of one list come to: the tile layers counted, the first
// kept, and the first refusal among them. A group's list counts only once
// the group is known to be one (its type may come after its layers).
struct layersum {
  std::size_t tilelayers = 0;
  bool hasfirst = false;
  maplayer first;
  int objectlayers = 0, imagelayers = 0;
  std::string refusal;
  void add(layersum&& other) {
    if (refusal.empty()) refusal = std::move(other.refusal);
    if (!hasfirst && other.hasfirst) first = std::move(other.first), hasfirst = true;
    tilelayers += other.tilelayers;
    objectlayers += other.objectlayers;
    imagelayers += other.imagelayers;
  }
};

// One layer object while it is read.
struct jsonlayer {
  std::string type;
  maplayer m;
  enum { nodata, textdata, listdata, otherdata } data = nodata;
  std::string bad;  // the first value in its data list that is no tile number, and its place
  bool layersnotlist = false;
  layersum children;
  // A value that is no tile number, as a refusal names it: what it is and
  // the cell it would have been.
  void refusecell(const std::string& what) {
    if (!bad.empty()) return;
    bad = notatile(what, m.cells);
  }
  // Made ready for the next layer at the same depth: entries are reused, so
  // a million small layers cost no million constructions.
  void reset() {
    type.clear();
    m.encoding.clear(), m.compression.clear(), m.text.clear(), m.gids.clear();
    m.cells = 0, m.chunked = false;
    data = nodata;
    bad.clear();
    layersnotlist = false;
    children.tilelayers = 0, children.hasfirst = false, children.objectlayers = children.imagelayers = 0;
    children.refusal.clear();
  }
};

// The keys a map's objects have that a field needs, known by number.
enum keyname : std::uint8_t {
  key_other,
  key_tilesets,
  key_layers,
  key_chunks,
  key_data,
  key_type,
  key_width,
  key_height,
  key_infinite,
  key_firstgid,
  key_encoding,
  key_compression
};
keyname keyof(std::string_view k) {
  static constexpr std::pair<std::string_view, keyname> names[] = {{"tilesets", key_tilesets},
                                                                   {"layers", key_layers},
                                                                   {"chunks", key_chunks},
                                                                   {"data", key_data},
                                                                   {"type", key_type},
                                                                   {"width", key_width},
                                                                   {"height", key_height},
                                                                   {"infinite", key_infinite},
                                                                   {"firstgid", key_firstgid},
                                                                   {"encoding", key_encoding},
                                                                   {"compression", key_compression}};
  for (const auto& [name, id] : names)
    if (k == name) return id;
  return key_other;
}

struct jsonreader {
  explicit jsonreader(mapdoc& d) : doc(d) {}
  mapdoc& doc;
  enum role { root, tilesets, tileset, layers, layer, data, skipped };
  struct frame {
    role what;
    keyname key = key_other;   // in an object: the key of the value to come
    layersum* sum = nullptr;   // a list of layers: where its layers go
    bool hasfirstgid = false;  // a tileset
  };
  std::vector<frame> frames;
  std::vector<jsonlayer> open = std::vector<jsonlayer>(map_depth_max);  // the layer objects being read
  std::size_t layersopen = 0;
  jsonlayer& current() { return open[layersopen - 1]; }
  std::string type;
  bool rootobject = false, toodeep = false;
  std::string tilesetrefusal, layersrefusal;
  layersum top;

  // A value or container in the frame on top, as its key or place says.
  role placeof(bool container, bool isobject) {
    if (frames.empty()) {
      rootobject = isobject;
      return isobject ? root : skipped;
    }
    frame& f = frames.back();
    switch (f.what) {
      case root:
        if (f.key == key_tilesets) {
          if (container && !isobject) return tilesets;
          if (tilesetrefusal.empty()) tilesetrefusal = "the tilesets are not a list";
        } else if (f.key == key_layers) {
          if (container && !isobject) return layers;
          if (layersrefusal.empty()) layersrefusal = "the layers are not a list";
        }
        return skipped;
      case tilesets:
        if (container && isobject) return tileset;
        if (tilesetrefusal.empty()) tilesetrefusal = "a tileset without firstgid";
        return skipped;
      case layers:
        if (container && isobject) return layer;
        return skipped;  // no type: passed over
      case layer: {
        jsonlayer& l = current();
        if (f.key == key_chunks) l.m.chunked = true;
        if (f.key == key_data) l.data = container && !isobject ? jsonlayer::listdata : jsonlayer::otherdata;
        if (f.key == key_data && container && !isobject) return data;
        if (f.key == key_layers) {
          if (container && !isobject) return layers;
          l.layersnotlist = true;
        }
        return skipped;
      }
      case data:
        if (container) current().refusecell(isobject ? "{...}" : "[...]");
        return skipped;
      default:
        return skipped;
    }
  }

  // text says how the value reads, for a refusal; called only then.
  template <class Text>
  bool scalar(const std::string* str, const long long* integer, std::uint64_t uinteger, bool isuint, const bool* flag,
              Text text) {
    placeof(false, false);  // for what a value there says: a refusal, a layer's kind of data
    if (frames.empty()) return true;
    frame& f = frames.back();
    if (f.what == root) {
      if (f.key == key_type && str != nullptr) type = *str;
      if ((f.key == key_width || f.key == key_height) && (integer != nullptr || isuint))
        (f.key == key_width ? doc.width : doc.height) =
            integer != nullptr ? *integer : static_cast<long long>(uinteger);
      if (f.key == key_infinite && flag != nullptr) doc.infinite = *flag;
    } else if (f.what == tileset) {
      if (f.key == key_firstgid && (integer != nullptr || isuint)) {
        f.hasfirstgid = true;
        doc.firstgids.push_back(integer != nullptr ? *integer : static_cast<long long>(uinteger));
      }
    } else if (f.what == layer) {
      jsonlayer& l = current();
      if (f.key == key_type && str != nullptr) l.type = *str;
      if (f.key == key_encoding && str != nullptr) l.m.encoding = *str;
      if (f.key == key_compression && str != nullptr) l.m.compression = *str;
      if (f.key == key_data && str != nullptr) l.m.text = *str, l.data = jsonlayer::textdata;
    } else if (f.what == data) {
      jsonlayer& l = current();
      if (isuint && uinteger <= 0xFFFFFFFFu) {
        if (l.m.cells++ <= field_cells) l.m.gids.push_back(static_cast<std::uint32_t>(uinteger));
      } else if (l.bad.empty()) {
        l.refusecell(text());
      }
    }
    return true;
  }

  bool push(frame f) {
    if (frames.size() >= map_depth_max) {
      toodeep = true;
      return false;
    }
    if (f.what == layer) open[layersopen++].reset();
    frames.push_back(std::move(f));
    return true;
  }
  bool startcontainer(bool isobject) {
    const role r = placeof(true, isobject);
    frame f{r, key_other, nullptr, false};
    if (r == layers) f.sum = frames.back().what == root ? &top : &current().children;
    return push(std::move(f));
  }
  bool endcontainer() {
    const role what = frames.back().what;
    const bool hasfirstgid = frames.back().hasfirstgid;
    frames.pop_back();
    if (what == tileset && !hasfirstgid && tilesetrefusal.empty()) tilesetrefusal = "a tileset without firstgid";
    if (what == layer) endlayer();
    return true;
  }
  // A layer's type is known once its object ends.
  void endlayer() {
    jsonlayer& l = current();
    layersum& into = *frames.back().sum;
    const auto refuse = [&into](std::string why) {
      if (into.refusal.empty()) into.refusal = std::move(why);
    };
    if (l.type == "group") {
      if (l.layersnotlist)
        refuse("the layers are not a list");
      else
        into.add(std::move(l.children));  // a group without layers is an empty group
    } else if (l.type == "objectgroup") {
      ++into.objectlayers;
    } else if (l.type == "imagelayer") {
      ++into.imagelayers;
    } else if (l.type == "tilelayer") {
      ++into.tilelayers;
      if (!l.m.chunked) {
        if (l.data == jsonlayer::nodata)
          refuse("a tile layer without data");
        else if (l.data == jsonlayer::otherdata)
          refuse("layer data is neither a list nor a string");
        else if (!l.bad.empty())
          refuse(l.bad);
        if (l.data == jsonlayer::textdata && l.m.encoding.empty()) l.m.encoding = "base64";
        if (l.data == jsonlayer::listdata) l.m.encoding = "";
      }
      if (!into.hasfirst) into.first = std::move(l.m), into.hasfirst = true;
    }
    --layersopen;
  }

  // The SAX interface.
  bool null() {
    return scalar(nullptr, nullptr, 0, false, nullptr, [] { return std::string("null"); });
  }
  bool boolean(bool v) {
    return scalar(nullptr, nullptr, 0, false, &v, [v] { return std::string(v ? "true" : "false"); });
  }
  bool number_integer(json::number_integer_t v) {
    const long long n = v;
    return scalar(nullptr, &n, 0, false, nullptr, [v] { return std::to_string(v); });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar(nullptr, nullptr, v, true, nullptr, [v] { return std::to_string(v); });
  }
  bool number_float(json::number_float_t, const json::string_t& raw) {
    return scalar(nullptr, nullptr, 0, false, nullptr, [&raw] { return raw; });
  }
  bool string(json::string_t& v) {
    return scalar(&v, nullptr, 0, false, nullptr,
                  [&v] { return json(v.substr(0, 20)).dump(-1, ' ', false, json::error_handler_t::replace); });
  }
  bool binary(json::binary_t&) {
    return scalar(nullptr, nullptr, 0, false, nullptr, [] { return std::string("binary"); });
  }
  bool start_object(std::size_t) { return startcontainer(true); }
  bool end_object() { return endcontainer(); }
  bool start_array(std::size_t) { return startcontainer(false); }
  bool end_array() { return endcontainer(); }
  bool key(json::string_t& k) {
    frames.back().key = keyof(k);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    errorat = position;
    outofrange = e.id == 406;
    return false;
  }
  std::size_t errorat = 0;
  bool outofrange = false;
};

// Layer data

bool countfail(mapfail& fail, std::size_t cells) {
  return refuse(fail,
                "layer data holds " + std::to_string(cells) + " cells; a field has " + std::to_string(field_cells));
}

bool csvgids(const std::string& text, std::vector<std::uint32_t>& gids, mapfail& fail) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string_view item(text.data() + at, comma - at);
    const auto first = item.find_first_not_of(" \t\r\n");
    item = first == std::string_view::npos ? std::string_view()
                                           : item.substr(first, item.find_last_not_of(" \t\r\n") - first + 1);
    if (!(item.empty() && comma == text.size() && !gids.empty())) {  // a last comma ends nothing
      std::uint32_t g = 0;
      if (!wholenumber(item, g)) {
        return refuse(fail, notatile("\"" + std::string(item.substr(0, 20)) + "\"", gids.size()));
      }
      gids.push_back(g);
    }
    at = comma + 1;
  }
  return true;
}

// Decompresses into out, never more than layer_bytes + 1 bytes: a layer
// that would grow larger is the wrong length, whatever else it holds.
bool inflateto(const std::vector<unsigned char>& in, bool gzip, std::vector<unsigned char>& out) {
  z_stream z{};
  const int made = inflateInit2(&z, gzip ? 15 + 16 : 15);
  if (made == Z_MEM_ERROR) dieoutofmemory();
  if (made != Z_OK) return false;
  out.resize(layer_bytes + 1);
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  if (r == Z_MEM_ERROR) dieoutofmemory();
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return r == Z_STREAM_END || z.avail_out == 0;  // full: longer than any layer, told by its length
}

bool unzstdto(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  ZSTD_DStream* z = ZSTD_createDStream();
  if (z == nullptr) dieoutofmemory();
  out.resize(layer_bytes + 1);
  ZSTD_inBuffer src{in.data(), in.size(), 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  std::size_t r = 1;
  while (r != 0 && dst.pos < dst.size) {
    r = ZSTD_decompressStream(z, &dst, &src);
    if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) dieoutofmemory();
    if (ZSTD_isError(r) || (r != 0 && src.pos == src.size && dst.pos < dst.size)) {
      ZSTD_freeDStream(z);
      return false;
    }
  }
  ZSTD_freeDStream(z);
  out.resize(dst.pos);
  return true;
}

bool binarygids(const maplayer& l, std::vector<std::uint32_t>& gids, mapfail& fail) {
  if (l.compression != "" && l.compression != "zlib" && l.compression != "gzip" && l.compression != "zstd") {
    return refuse(fail, "unknown layer compression \"" + l.compression + "\"");
  }
  std::string decoded;
  if (!unbase64(l.text, decoded, " \t\r\n")) return refuse(fail, "layer data is not valid base64");
  std::vector<unsigned char> packed(decoded.begin(), decoded.end());
  std::vector<unsigned char> bytes;
  bool ok = true;
  if (l.compression.empty())
    bytes = std::move(packed);
  else if (l.compression == "zstd")
    ok = unzstdto(packed, bytes);
  else
    ok = inflateto(packed, l.compression == "gzip", bytes);
  if (!ok) {
    return refuse(fail, "layer data does not decompress (" + l.compression + ")");
  }
  if (bytes.size() != layer_bytes) {
    return refuse(fail, bytes.size() > layer_bytes ? "layer data holds more than " + std::to_string(field_cells) +
                                                         " cells; a field has " + std::to_string(field_cells)
                                                   : "layer data holds " + std::to_string(bytes.size()) +
                                                         " bytes; a field's layer has " + std::to_string(layer_bytes));
  }
  gids.resize(field_cells);
  for (std::size_t i = 0; i < field_cells; ++i) gids[i] = get32(bytes.data() + gid_bytes * i);
  return true;
}

}  // namespace

namespace {

struct tsxcheck {
  std::string differs;
  int depth = 0;
  bool sawimage = false;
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
        const std::string v = value(atts, gap);
        if (!v.empty() && v != "0") note(std::string("its ") + gap + " is " + v + ", not 0");
      }
    } else if (depth == 2 && std::strcmp(name, "image") == 0 && !sawimage) {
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
  if (!parsed)
    c.note(std::string("it is not well-formed XML (line ") + std::to_string(XML_GetCurrentLineNumber(p)) + ": " +
           XML_ErrorString(XML_GetErrorCode(p)) + ")");
  else if (!c.sawimage && c.differs.empty())
    c.note("it has no picture, a tileset of single images");
  XML_ParserFree(p);
  differs = c.differs;
  return differs.empty();
}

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

bool readtmj(std::string_view text, mapdoc& doc, mapfail& fail) {
  doc = {};
  jsonreader r(doc);  // its lists of layers point into its layers, which never move
  const bool parsed = json::sax_parse(text.begin(), text.end(), &r);
  if (r.toodeep) return refuse(fail, "JSON nested deeper than a map is");
  if (!parsed) {
    if (r.outofrange) return refuse(fail, "JSON error: a number out of range");
    // Tell the place as line and column, as for XML.
    const std::size_t at = std::min(r.errorat == 0 ? 0 : r.errorat - 1, text.size());
    const auto before = text.substr(0, at);
    const unsigned long line = 1 + static_cast<unsigned long>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t nl = before.rfind('\n');
    fail = {"JSON error: not well-formed", line, at - (nl == std::string_view::npos ? 0 : nl + 1) + 1};
    return false;
  }
  if (!r.rootobject || r.type != "map") return refuse(fail, "not a Tiled map");
  doc.ismap = true;
  if (!r.tilesetrefusal.empty()) return refuse(fail, r.tilesetrefusal);
  if (!r.layersrefusal.empty()) return refuse(fail, r.layersrefusal);
  if (!r.top.refusal.empty()) return refuse(fail, r.top.refusal);
  doc.tilelayers = r.top.tilelayers;
  if (r.top.hasfirst) doc.layer = std::move(r.top.first);
  doc.objectlayers = r.top.objectlayers;
  doc.imagelayers = r.top.imagelayers;
  return true;
}

bool mapfield(const mapdoc& doc, fieldgrid& field, mapfail& fail) {
  fail = {};
  if (doc.infinite)
    return refuse(fail, "the map is infinite; in Tiled, untick Infinite in Map > Map Properties, then save it again");
  if (doc.width != static_cast<long long>(field_side) || doc.height != static_cast<long long>(field_side))
    return refuse(fail, "the map is " + std::to_string(doc.width) + " x " + std::to_string(doc.height) +
                            " cells; a field is 64 x 64");
  if (doc.tilelayers != 1)
    return refuse(fail, "the map has " + std::to_string(doc.tilelayers) + " tile layers; a field is one tile layer");
  if (doc.firstgids.empty()) return refuse(fail, "the map has no tileset");
  const maplayer& l = doc.layer;
  if (l.chunked) return refuse(fail, "the tile layer is in chunks, as an infinite map's");

  std::vector<std::uint32_t> parsed;
  const std::vector<std::uint32_t>* gids = &parsed;
  if (l.encoding.empty()) {
    gids = &l.gids;
  } else if (l.encoding == "csv") {
    if (!csvgids(l.text, parsed, fail)) return false;
  } else if (l.encoding == "base64") {
    if (!binarygids(l, parsed, fail)) return false;
  } else {
    return refuse(fail, "unknown layer encoding \"" + l.encoding + "\"");
  }
  const std::size_t cells = l.encoding.empty() ? l.cells : gids->size();
  if (cells != field_cells) return countfail(fail, cells);

  // A gid belongs to the tileset with the largest first gid not above it;
  // the field's tiles are the first tileset's.
  std::vector<long long> firsts = doc.firstgids;
  std::sort(firsts.begin(), firsts.end());
  const long long base = firsts.front();
  // The first cell no field can hold is named, and the others counted, so
  // that a user mends them all in one go.
  std::string first;
  std::size_t more = 0;
  for (std::size_t at = 0; at < field_cells; ++at) {
    const std::uint32_t g = (*gids)[at];
    std::string why;
    if (g == 0) {
      why = "empty cell at " + cellplace(at);
    } else if ((g & gid_flag_bits) != 0) {
      why = "flipped or rotated tile at " + cellplace(at);
    } else {
      const auto owner = std::upper_bound(firsts.begin(), firsts.end(), static_cast<long long>(g));
      const long long tile = g - base;
      if (owner == firsts.begin() || *(owner - 1) != base)
        why = "a tile of another tileset at " + cellplace(at);
      else if (tile > 255)
        why = "tile " + std::to_string(tile) + " at " + cellplace(at) + " is past tile 255";
      else
        field[at] = static_cast<std::uint8_t>(tile);
    }
    if (why.empty()) continue;
    if (first.empty())
      first = std::move(why);
    else
      ++more;
  }
  if (!first.empty()) {
    if (more > 0) first += "; " + std::to_string(more) + " more cell" + (more > 1 ? "s" : "") + " no field can hold";
    return refuse(fail, first);
  }
  return true;
}

}  // namespace gridkit
