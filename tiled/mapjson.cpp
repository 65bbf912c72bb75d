// SPDX-License-Identifier: MIT
// The JSON map reader, read as a stream of events: nothing is built but
// what a field needs, so a map of any shape costs time and memory in line
// with its size.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "mapread.h"

namespace gridkit {

namespace {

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

}  // namespace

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

}  // namespace gridkit
