#include <expat.h>
#include <sodium.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "le.h"
#include "tmx.h"

namespace gridkit {

namespace {

// A whole decimal number, nothing around it.
template <class T>
bool wholenumber(std::string_view s, T& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// A refusal with no place in the file to point at.
bool refuse(mapfail& fail, const std::string& message) {
  fail = {message, 0, 0};
  return false;
}

// XML

struct xmlreader {
  XML_Parser parser;
  mapdoc& doc;
  mapfail& fail;
  std::vector<std::string> open;  // the elements around the current one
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
  const std::string& parent(std::size_t up = 1) const {
    static const std::string none;
    return open.size() < up ? none : open[open.size() - up];
  }
  // Inside the data of a tile layer, where gids are.
  bool inlayerdata() const { return parent() == "data" && parent(2) == "layer"; }

  void start(const char* name, const XML_Char** atts) {
    std::string el = name;
    // Layers and groups count only where a map has them; elsewhere they and
    // what they hold are passed over.
    const bool maplevel = parent() == "map" || parent() == "group";
    if ((el == "layer" || el == "group") && !maplevel) el += " (passed over)";
    if (open.empty()) {
      if (el != "map") return stop("not a Tiled map: the document is a <" + el + ">, not a <map>");
      doc.ismap = true;
      doc.width = numeric<long long>(atts, "width");
      doc.height = numeric<long long>(atts, "height");
      doc.infinite = numeric<int>(atts, "infinite") != 0;
    } else if (el == "tileset" && parent() == "map") {
      if (attribute(atts, "firstgid") == nullptr) return stop("a tileset without firstgid");
      doc.firstgids.push_back(numeric<long long>(atts, "firstgid"));
    } else if (el == "layer") {
      doc.tilelayers.emplace_back();
    } else if (el == "objectgroup" && maplevel) {
      ++doc.objectlayers;
    } else if (el == "imagelayer" && maplevel) {
      ++doc.imagelayers;
    } else if (el == "data" && parent() == "layer") {
      maplayer& l = doc.tilelayers.back();
      const char* enc = attribute(atts, "encoding");
      const char* comp = attribute(atts, "compression");
      l.encoding = enc == nullptr ? "" : enc;
      l.compression = comp == nullptr ? "" : comp;
    } else if (el == "tile" && inlayerdata()) {
      doc.tilelayers.back().gids.push_back(numeric<std::uint32_t>(atts, "gid"));
    } else if (el == "chunk" && inlayerdata()) {
      doc.tilelayers.back().chunked = true;
    }
    open.push_back(el);
  }
  void end() {
    if (!open.empty()) open.pop_back();
  }
  void text(const char* s, int len) {
    if (inlayerdata()) doc.tilelayers.back().text.append(s, static_cast<std::size_t>(len));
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
}

// JSON

// The parser builds no deeper tree than a map needs.
constexpr int json_depth_max = 64;
struct toodeep {};

bool jsonlayers(const nlohmann::json& layers, mapdoc& doc, mapfail& fail) {
  if (!layers.is_array()) return refuse(fail, "the layers are not a list");
  for (const auto& l : layers) {
    const std::string type =
        l.is_object() && l.contains("type") && l["type"].is_string() ? l["type"].get<std::string>() : std::string();
    if (type == "group") {
      if (!l.contains("layers") || !jsonlayers(l["layers"], doc, fail)) return false;
    } else if (type == "objectgroup") {
      ++doc.objectlayers;
    } else if (type == "imagelayer") {
      ++doc.imagelayers;
    } else if (type == "tilelayer") {
      maplayer& m = doc.tilelayers.emplace_back();
      m.chunked = l.contains("chunks");
      const auto str = [&](const char* key) {
        return l.contains(key) && l[key].is_string() ? l[key].get<std::string>() : "";
      };
      m.encoding = str("encoding");
      m.compression = str("compression");
      if (m.chunked) continue;
      if (!l.contains("data")) return refuse(fail, "a tile layer without data");
      const auto& data = l["data"];
      if (data.is_string()) {
        m.text = data.get<std::string>();
        if (m.encoding.empty()) m.encoding = "base64";
      } else if (data.is_array()) {
        m.encoding = "";
        for (const auto& g : data) {
          if (!g.is_number_unsigned() || g.get<std::uint64_t>() > 0xFFFFFFFFu)
            return refuse(fail, "layer data has " + g.dump() + " where a tile number belongs");
          m.gids.push_back(static_cast<std::uint32_t>(g.get<std::uint64_t>()));
        }
      } else {
        return refuse(fail, "layer data is neither a list nor a string");
      }
    }
  }
  return true;
}

// Layer data

std::string cellplace(std::size_t at) {
  return "row " + std::to_string(at / field_side) + ", column " + std::to_string(at % field_side);
}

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
        return refuse(fail, "layer data has \"" + std::string(item.substr(0, 20)) + "\" where a tile number belongs");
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
  if (inflateInit2(&z, gzip ? 15 + 16 : 15) != Z_OK) return false;
  out.resize(layer_bytes + 1);
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return r == Z_STREAM_END || z.avail_out == 0;  // full: longer than any layer, told by its length
}

bool unzstdto(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  ZSTD_DStream* z = ZSTD_createDStream();
  if (z == nullptr) return false;
  out.resize(layer_bytes + 1);
  ZSTD_inBuffer src{in.data(), in.size(), 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  std::size_t r = 1;
  while (r != 0 && dst.pos < dst.size) {
    r = ZSTD_decompressStream(z, &dst, &src);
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
  // Base64 text is longer than its bytes; the file's size bounds both.
  std::vector<unsigned char> packed(l.text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  if (sodium_base642bin(packed.data(), packed.size(), l.text.data(), l.text.size(), " \t\r\n", &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != l.text.data() + l.text.size()) {
    return refuse(fail, "layer data is not valid base64");
  }
  packed.resize(size);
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

bool jsonmap(const nlohmann::json& j, mapdoc& doc, mapfail& fail) {
  if (!j.is_object() || !j.contains("type") || j["type"] != "map") return refuse(fail, "not a Tiled map");
  doc.ismap = true;
  const auto integer = [&](const char* key) {
    return j.contains(key) && j[key].is_number_integer() ? j[key].get<long long>() : 0;
  };
  doc.width = integer("width");
  doc.height = integer("height");
  doc.infinite = j.contains("infinite") && j["infinite"].is_boolean() && j["infinite"].get<bool>();
  if (j.contains("tilesets")) {
    if (!j["tilesets"].is_array()) return refuse(fail, "the tilesets are not a list");
    for (const auto& t : j["tilesets"]) {
      if (!t.is_object() || !t.contains("firstgid") || !t["firstgid"].is_number_integer())
        return refuse(fail, "a tileset without firstgid");
      doc.firstgids.push_back(t["firstgid"].get<long long>());
    }
  }
  return !j.contains("layers") || jsonlayers(j["layers"], doc, fail);
}

}  // namespace

bool readtmx(std::string_view text, mapdoc& doc, mapfail& fail) {
  doc = {};
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (p == nullptr) return refuse(fail, "out of memory");
  xmlreader r{p, doc, fail, {}, false};
  XML_SetUserData(p, &r);
  XML_SetElementHandler(p, onstart, onend);
  XML_SetCharacterDataHandler(p, ontext);
  XML_SetStartDoctypeDeclHandler(p, ondoctype);
  XML_SetEntityDeclHandler(p, onentity);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  const bool parsed = XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!parsed && !r.failed)
    fail = {std::string("XML error: ") + XML_ErrorString(XML_GetErrorCode(p)), XML_GetCurrentLineNumber(p),
            XML_GetCurrentColumnNumber(p) + 1};
  XML_ParserFree(p);
  if (parsed && !r.failed && !doc.ismap) return refuse(fail, "not a Tiled map");
  return parsed && !r.failed;
}

bool readtmj(std::string_view text, mapdoc& doc, mapfail& fail) {
  doc = {};
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
      if (depth > json_depth_max) throw toodeep{};
      return true;
    });
  } catch (const nlohmann::json::parse_error& e) {
    // Tell the place as line and column, as for XML.
    const std::size_t at = std::min(e.byte == 0 ? 0 : e.byte - 1, text.size());
    const auto before = text.substr(0, at);
    const unsigned long line = 1 + static_cast<unsigned long>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t nl = before.rfind('\n');
    fail = {"JSON error: not well-formed", line, at - (nl == std::string_view::npos ? 0 : nl + 1) + 1};
    return false;
  } catch (const toodeep&) {
    return refuse(fail, "JSON nested deeper than a map is");
  } catch (const nlohmann::json::out_of_range&) {
    return refuse(fail, "JSON error: a number out of range");
  } catch (const nlohmann::json::exception&) {
    return refuse(fail, "JSON error: not well-formed");
  }
  try {
    return jsonmap(j, doc, fail);
  } catch (const nlohmann::json::exception&) {  // a value of a kind the map's keys never hold
    return refuse(fail, "not a Tiled map");
  }
}

bool mapfield(const mapdoc& doc, fieldgrid& field, mapfail& fail) {
  fail = {};
  if (doc.infinite)
    return refuse(fail, "the map is infinite; in Tiled, untick Infinite in Map > Map Properties, then save it again");
  if (doc.width != static_cast<long long>(field_side) || doc.height != static_cast<long long>(field_side))
    return refuse(fail, "the map is " + std::to_string(doc.width) + " x " + std::to_string(doc.height) +
                            " cells; a field is 64 x 64");
  if (doc.tilelayers.size() != 1)
    return refuse(fail,
                  "the map has " + std::to_string(doc.tilelayers.size()) + " tile layers; a field is one tile layer");
  if (doc.firstgids.empty()) return refuse(fail, "the map has no tileset");
  const maplayer& l = doc.tilelayers.front();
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
  if (gids->size() != field_cells) return countfail(fail, gids->size());

  // A gid belongs to the tileset with the largest first gid not above it;
  // the field's tiles are the first tileset's.
  std::vector<long long> firsts = doc.firstgids;
  std::sort(firsts.begin(), firsts.end());
  const long long base = firsts.front();
  for (std::size_t at = 0; at < field_cells; ++at) {
    const std::uint32_t g = (*gids)[at];
    if (g == 0) return refuse(fail, "empty cell at " + cellplace(at));
    if ((g & gid_flag_bits) != 0) return refuse(fail, "flipped or rotated tile at " + cellplace(at));
    const auto owner = std::upper_bound(firsts.begin(), firsts.end(), static_cast<long long>(g));
    if (owner == firsts.begin() || *(owner - 1) != base)
      return refuse(fail, "a tile of another tileset at " + cellplace(at));
    const long long tile = g - base;
    if (tile > 255) return refuse(fail, "tile " + std::to_string(tile) + " at " + cellplace(at) + " is past tile 255");
    field[at] = static_cast<std::uint8_t>(tile);
  }
  return true;
}

}  // namespace gridkit
