// SPDX-License-Identifier: MIT
#include "atlas.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "bmp.h"
#include "tlbrlog.h"

namespace gridkit {

namespace {

using json = nlohmann::json;

void number(std::string& out, unsigned long long v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
void snumber(std::string& out, long long v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// ,"key":"B64" when there are bytes.
void bytesfield(std::string& out, const char* key, const std::string& bytes) {
  if (bytes.empty()) return;
  out += ",\"";
  out += key;
  out += "\":\"";
  out += base64(bytes);
  out += '"';
}

}  // namespace

void layoutsheet(std::vector<frame>& frames, std::uint32_t& width, std::uint32_t& height) {
  width = height = 0;
  if (frames.empty()) {
    width = height = 1;  // a picture has a pixel at least: the gap colour
    return;
  }
  const bool onesize = std::all_of(frames.begin(), frames.end(),
                                   [&](const frame& f) { return f.w == frames.front().w && f.h == frames.front().h; });
  if (onesize) {
    const std::uint32_t w = frames.front().w, h = frames.front().h;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      frames[k].x = w * static_cast<std::uint32_t>(k % grid_columns);
      frames[k].y = h * static_cast<std::uint32_t>(k / grid_columns);
    }
    width = w * static_cast<std::uint32_t>(std::min(frames.size(), grid_columns));
    height = h * static_cast<std::uint32_t>((frames.size() + grid_columns - 1) / grid_columns);
    return;
  }
  // Rows a sheet wide, left to right, each as tall as its tallest bitmap.
  std::uint32_t widest = 0;
  for (const frame& f : frames) widest = std::max<std::uint32_t>(widest, f.w);
  width = std::max(shelf_width_min, widest);
  std::uint32_t x = 0, y = 0, rowheight = 0;
  for (frame& f : frames) {
    if (x > 0 && x + f.w > width) {
      y += rowheight + shelf_spacing;
      x = rowheight = 0;
    }
    f.x = x;
    f.y = y;
    x += f.w + shelf_spacing;
    rowheight = std::max<std::uint32_t>(rowheight, f.h);
  }
  height = y + rowheight;
}

std::string atlastext(const atlas& a, std::string_view prefix) {
  std::string t;
  t.reserve(96 * a.frames.size() + 512);
  const std::string quotedprefix = json(std::string(prefix)).dump(-1, ' ', false, json::error_handler_t::replace);
  t += "{\"frames\":[";
  // A frame's text made in one buffer and added whole: the prefix is at
  // most picture_prefix_max bytes, each at most a 6-byte escape in JSON.
  const std::string_view nameprefix(quotedprefix.data(), quotedprefix.size() - 1);
  char line[160 + 6 * picture_prefix_max];
  const auto put = [](char* at, std::string_view s) { return std::copy(s.begin(), s.end(), at); };
  const auto num = [](char* at, unsigned long v) { return std::to_chars(at, at + 24, v).ptr; };
  for (std::size_t k = 0; k < a.frames.size(); ++k) {
    const frame& f = a.frames[k];
    char* at = put(line, k > 0 ? ",{\"filename\":" : "{\"filename\":");
    at = put(at, nameprefix);
    at = picturename(at, f.index);
    at = num(put(at, "\",\"index\":"), f.index);
    at = num(put(at, ",\"frame\":{\"x\":"), f.x);
    at = num(put(at, ",\"y\":"), f.y);
    at = num(put(at, ",\"w\":"), f.w);
    at = num(put(at, ",\"h\":"), f.h);
    at = put(at, "}}");
    t.append(line, static_cast<std::size_t>(at - line));
  }
  t += "],\"meta\":{\"app\":\"";
  t += atlas_app;
  t += "\",\"version\":";
  number(t, atlas_version);
  t += ",\"image\":";
  t += json(a.image).dump(-1, ' ', false, json::error_handler_t::replace);
  t += ",\"size\":{\"w\":";
  number(t, a.width);
  t += ",\"h\":";
  number(t, a.height);
  t += "},\"gap\":{\"index\":";
  number(t, gap_index);
  char colour[16];
  const rgb& c = library_palette[gap_index];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.red, c.green, c.blue);
  t += ",\"color\":\"";
  t += colour;
  t += "\"},\"library\":{\"length\":";
  snumber(t, a.length);
  t += ",\"count\":";
  number(t, a.count);
  bytesfield(t, "table", a.table);
  bytesfield(t, "gap", a.gap);
  bytesfield(t, "after", a.after);
  if (!a.skipped.empty()) {
    t += ",\"skipped\":[";
    for (std::size_t k = 0; k < a.skipped.size(); ++k) {
      t += k > 0 ? ",{\"index\":" : "{\"index\":";
      number(t, a.skipped[k].index);
      t += ",\"bytes\":\"";
      t += base64(a.skipped[k].bytes);
      t += "\"}";
    }
    t += ']';
  }
  if (!a.records.empty()) {
    t += ",\"records\":[";
    for (std::size_t k = 0; k < a.records.size(); ++k) {
      t += k > 0 ? ",{\"index\":" : "{\"index\":";
      number(t, a.records[k].index);
      bytesfield(t, "head", a.records[k].head);
      bytesfield(t, "beyond", a.records[k].beyond);
      bytesfield(t, "tail", a.records[k].tail);
      t += '}';
    }
    t += ']';
  }
  t += "}}}\n";
  return t;
}

namespace {

// Reading: each check names the key it looks at, so that a refusal names
// the first one that is wrong.
struct reading {
  std::string& why;
  bool wrong(const std::string& key, const char* what) {
    why = "\"" + key + "\" " + what;
    return false;
  }
  bool object(const json& j, const std::string& key) { return j.is_object() || wrong(key, "is not an object"); }
  bool list(const json& j, const std::string& key) { return j.is_array() || wrong(key, "is not a list"); }
  const json* member(const json& j, const char* name, const std::string& key, bool required = true) {
    const auto it = j.find(name);
    if (it == j.end()) {
      if (required) wrong(key + "." + name, "is missing");
      return nullptr;
    }
    return &*it;
  }
  template <class T>
  bool whole(const json* j, const std::string& key, T lo, T hi, T& v) {
    if (j == nullptr) return false;
    if (!j->is_number_integer()) return wrong(key, "is not a whole number");
    const auto n = j->get<long long>();
    if (n < static_cast<long long>(lo) || n > static_cast<long long>(hi)) return wrong(key, "is out of range");
    v = static_cast<T>(n);
    return true;
  }
  bool bytes(const json& j, const char* name, const std::string& key, std::string& into) {
    const auto it = j.find(name);
    if (it == j.end()) return into.clear(), true;
    if (!it->is_string() || !unbase64(it->get<std::string>(), into)) return wrong(key + "." + name, "is not base64");
    return true;
  }
};

// The frames are many, and a document of them costs an allocation a key:
// the parse keeps each as a flat record of what it held, and builds a
// document only of the rest. The checks then name the first wrong key as
// they would on the document (the last of a key given twice counts).
struct slot {
  enum { missing, notwhole, whole, outside } kind = missing;  // outside: a whole number beyond 64 bits signed
  long long value = 0;
};
struct looseframe {
  bool object = false;
  enum { none, notobject, isobject } place = none;
  slot index, x, y, w, h;
};

class atlasparse : public nlohmann::json_sax<json> {
 public:
  json root;
  bool listed = false;  // "frames" is a list, read as loose frames
  std::vector<looseframe> frames;

  bool null() override { return value(nullptr, {slot::notwhole, 0}); }
  bool boolean(bool v) override { return value(v, {slot::notwhole, 0}); }
  bool number_integer(number_integer_t v) override { return value(v, {slot::whole, v}); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(INT64_MAX)) return value(v, {slot::outside, 0});
    return value(v, {slot::whole, static_cast<long long>(v)});
  }
  bool number_float(number_float_t v, const string_t&) override { return value(v, {slot::notwhole, 0}); }
  bool string(string_t& v) override { return value(std::move(v), {slot::notwhole, 0}); }
  bool binary(binary_t& v) override { return value(json::binary(std::move(v)), {slot::notwhole, 0}); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (skipping > 0) return true;
    if (inframes == 2) {
      target = k == "index" ? &frames.back().index : nullptr;
      placekey = k == "frame";
      return true;
    }
    if (inframes == 3) {
      looseframe& f = frames.back();
      target = k == "x" ? &f.x : k == "y" ? &f.y : k == "w" ? &f.w : k == "h" ? &f.h : nullptr;
      return true;
    }
    if (stack.size() == 1 && k == "frames") {  // a later "frames" replaces an earlier one
      stack.back()->erase("frames");
      listed = false;
      frames.clear();
      atframes = true;
    }
    pending = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<json*> stack;  // the open containers of the document
  std::string pending;       // the key of the document's next member
  bool atframes = false;     // the next value is the top's "frames"
  int inframes = 0;          // 1 in the frames list, 2 in a frame, 3 in its place
  int skipping = 0;          // depth inside a value of the frames that nothing reads
  slot* target = nullptr;    // the slot of the frame's current key, if it has one
  bool placekey = false;     // the frame's current key is "frame"

  // A value that is no container: as s into the frame it belongs to, or into the document.
  template <class T>
  bool value(T&& v, slot s) {
    if (inframes == 0) return place() = std::forward<T>(v), true;
    if (skipping > 0) return true;
    if (inframes == 1) return frames.push_back({}), true;  // a frame that is no object
    if (placekey) frames.back().place = looseframe::notobject;
    if (target != nullptr) *target = s;
    return true;
  }
  bool open(json empty) {
    if (skipping > 0) return ++skipping, true;
    if (inframes == 0) {
      if (atframes && stack.size() == 1 && empty.is_array()) return atframes = false, listed = true, inframes = 1, true;
      json& made = place() = std::move(empty);
      stack.push_back(&made);
      return true;
    }
    if (inframes == 1) {
      frames.push_back({});
      if (!empty.is_object()) return skipping = 1, true;
      frames.back().object = true;
      return inframes = 2, true;
    }
    if (inframes == 2 && placekey && empty.is_object()) {
      looseframe& f = frames.back();
      f.place = looseframe::isobject;
      f.x = f.y = f.w = f.h = {};
      placekey = false;
      return inframes = 3, true;
    }
    if (placekey) frames.back().place = looseframe::notobject;
    if (target != nullptr) *target = {slot::notwhole, 0};
    return skipping = 1, true;
  }
  bool close() {
    if (skipping > 0) return --skipping, true;
    if (inframes > 0) return --inframes, target = nullptr, placekey = false, true;
    stack.pop_back();
    return true;
  }
  json& place() {
    atframes = false;
    if (stack.empty()) return root;
    json& top = *stack.back();
    if (top.is_array()) return top.push_back(nullptr), top.back();
    return top[pending];
  }
};

// A loose frame's number, checked as reading.whole checks a document's.
template <class T>
bool whole(reading& r, const slot& s, const std::string& key, T lo, T hi, T& v) {
  if (s.kind == slot::missing) return r.wrong(key, "is missing");
  if (s.kind == slot::notwhole) return r.wrong(key, "is not a whole number");
  if (s.kind == slot::outside || s.value < static_cast<long long>(lo) || s.value > static_cast<long long>(hi))
    return r.wrong(key, "is out of range");
  v = static_cast<T>(s.value);
  return true;
}

}  // namespace

bool readatlas(std::string_view text, atlas& a, std::string& why) {
  a = {};
  atlasparse parse;
  if (!json::sax_parse(text.begin(), text.end(), &parse)) return why = "not JSON", false;
  const json& j = parse.root;
  reading r{why};
  if (!r.object(j, "the atlas")) return false;
  const json* frames = parse.listed ? &j : r.member(j, "frames", "the atlas");
  const json* meta = r.member(j, "meta", "the atlas");
  if (frames == nullptr || meta == nullptr || (!parse.listed && !r.list(*frames, "frames")) || !r.object(*meta, "meta"))
    return false;
  const json* app = r.member(*meta, "app", "meta");
  if (app == nullptr) return false;
  if (!app->is_string() || app->get<std::string>() != atlas_app)
    return r.wrong("meta.app", "is not \"gridkit tlb2png\"");
  int version = 0;
  if (!r.whole(r.member(*meta, "version", "meta"), "meta.version", 1, 1, version)) return false;
  const json* image = r.member(*meta, "image", "meta");
  if (image == nullptr) return false;
  if (!image->is_string()) return r.wrong("meta.image", "is not a file name");
  a.image = image->get<std::string>();
  const json* size = r.member(*meta, "size", "meta");
  if (size == nullptr || !r.object(*size, "meta.size")) return false;
  constexpr std::uint32_t side_max = 1u << 24;
  if (!r.whole(r.member(*size, "w", "meta.size"), "meta.size.w", 1u, side_max, a.width) ||
      !r.whole(r.member(*size, "h", "meta.size"), "meta.size.h", 1u, side_max, a.height))
    return false;
  const json* lib = r.member(*meta, "library", "meta");
  if (lib == nullptr || !r.object(*lib, "meta.library")) return false;
  if (!r.whole(r.member(*lib, "length", "meta.library"), "meta.library.length", std::int32_t{INT32_MIN},
               std::int32_t{INT32_MAX}, a.length) ||
      !r.whole(r.member(*lib, "count", "meta.library"), "meta.library.count", 0u, 65535u, a.count))
    return false;
  if (!r.bytes(*lib, "table", "meta.library", a.table) || !r.bytes(*lib, "gap", "meta.library", a.gap) ||
      !r.bytes(*lib, "after", "meta.library", a.after))
    return false;
  if (!a.table.empty() && a.table.size() != 2u * a.count)
    return r.wrong("meta.library.table", "is not 2 bytes an entry");
  a.frames.reserve(parse.frames.size());
  for (std::size_t k = 0; k < parse.frames.size(); ++k) {
    const looseframe& f = parse.frames[k];
    const auto fits = [](const slot& s, long long lo, long long hi) {
      return s.kind == slot::whole && s.value >= lo && s.value <= hi;
    };
    if (f.object && fits(f.index, 0, 65534) && f.place == looseframe::isobject && fits(f.x, 0, side_max) &&
        fits(f.y, 0, side_max) && fits(f.w, 1, 65535) && fits(f.h, 1, 65535)) {
      a.frames.push_back({static_cast<std::uint32_t>(f.index.value), static_cast<std::uint32_t>(f.x.value),
                          static_cast<std::uint32_t>(f.y.value), static_cast<std::uint16_t>(f.w.value),
                          static_cast<std::uint16_t>(f.h.value)});
      continue;
    }
    // The first wrong key, named.
    const std::string key = "frames[" + std::to_string(k) + "]", pk = key + ".frame";
    frame fr{};
    if (!f.object) return r.wrong(key, "is not an object");
    if (!whole(r, f.index, key + ".index", 0u, 65534u, fr.index)) return false;
    if (f.place == looseframe::none) return r.wrong(pk, "is missing");
    if (f.place == looseframe::notobject) return r.wrong(pk, "is not an object");
    if (!whole(r, f.x, pk + ".x", 0u, side_max, fr.x) || !whole(r, f.y, pk + ".y", 0u, side_max, fr.y) ||
        !whole(r, f.w, pk + ".w", std::uint16_t{1}, std::uint16_t{65535}, fr.w) ||
        !whole(r, f.h, pk + ".h", std::uint16_t{1}, std::uint16_t{65535}, fr.h))
      return false;
    a.frames.push_back(fr);
  }
  for (const char* listname : {"skipped", "records"}) {
    const json* l = r.member(*lib, listname, "meta.library", false);
    if (l == nullptr) continue;
    const std::string key = std::string("meta.library.") + listname;
    if (!r.list(*l, key)) return false;
    for (std::size_t k = 0; k < l->size(); ++k) {
      const std::string ek = key + "[" + std::to_string(k) + "]";
      const json& e = (*l)[k];
      if (!r.object(e, ek)) return false;
      std::uint32_t index = 0;
      if (!r.whole(r.member(e, "index", ek), ek + ".index", 0u, 65534u, index)) return false;
      if (listname[0] == 's') {
        skippedrecord s{index, {}};
        if (r.member(e, "bytes", ek) == nullptr || !r.bytes(e, "bytes", ek, s.bytes)) return false;
        a.skipped.push_back(std::move(s));
      } else {
        recordextra x{index, {}, {}, {}};
        if (!r.bytes(e, "head", ek, x.head) || !r.bytes(e, "beyond", ek, x.beyond) || !r.bytes(e, "tail", ek, x.tail))
          return false;
        if (!x.head.empty() && x.head.size() != 4) return r.wrong(ek + ".head", "is not 4 bytes");
        a.records.push_back(std::move(x));
      }
    }
  }
  return true;
}

}  // namespace gridkit
