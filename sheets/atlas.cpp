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
  // A key left out here comes back from reading::bytes as an empty string, so empty and absent
  // mean the same.
  if (bytes.empty()) return;
  out += ",\"";
  out += key;
  out += "\":\"";
  out += base64(bytes);
  out += '"';
}

}  // namespace

// Needs w and h set in each frame and fills in x, y and the sheet's size, frames keeping their
// order. Bitmaps of one size go into a grid without gaps; mixed sizes go into rows with
// shelf_spacing between them.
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
    // x already counts the spacing after the previous bitmap. In a sheet 256 wide with a spacing
    // of 1, say, a bitmap of 200 leaves x at 201, and one of 60 would end at 261, so it starts a
    // new row. The x > 0 test keeps an empty row from being closed.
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

namespace {

// A frame's text made in one buffer and added whole: the prefix is at most
// picture_prefix_max bytes, each at most a 6-byte escape in JSON.
void appendframe(std::string& t, const frame& f, std::string_view nameprefix, bool first) {
  // The 320 pays for the fixed text, the numbers and the rest of the name. The size is settled
  // here alone, so a key added below needs more room, and callers must keep the prefix within
  // picture_prefix_max.
  char line[320 + 6 * picture_prefix_max];
  const auto put = [](char* at, std::string_view s) { return std::copy(s.begin(), s.end(), at); };
  const auto num = [](char* at, unsigned long v) { return std::to_chars(at, at + 24, v).ptr; };
  char* at = put(line, first ? "{\"filename\":" : ",{\"filename\":");
  at = put(at, nameprefix);
  at = picturename(at, f.index);
  // The quote that opens this text closes the file name: nameprefix brought only the opening one.
  at = num(put(at, "\",\"index\":"), f.index);
  at = num(put(at, ",\"frame\":{\"x\":"), f.x);
  at = num(put(at, ",\"y\":"), f.y);
  at = num(put(at, ",\"w\":"), f.w);
  at = num(put(at, ",\"h\":"), f.h);
  at = num(put(at, "},\"rotated\":false,\"trimmed\":false,\"spriteSourceSize\":{\"x\":0,\"y\":0,\"w\":"), f.w);
  at = num(put(at, ",\"h\":"), f.h);
  at = num(put(at, "},\"sourceSize\":{\"w\":"), f.w);
  at = num(put(at, ",\"h\":"), f.h);
  at = put(at, "}}");
  t.append(line, static_cast<std::size_t>(at - line));
}

// Leaves the meta object open, since appendlibrary adds the library to it and atlastext then
// closes both it and the top object.
void appendmeta(std::string& t, const atlas& a) {
  t += "\"meta\":{\"app\":\"";
  t += atlas_app;
  t += "\",\"version\":";
  number(t, atlas_version);
  t += ",\"image\":";
  // The dump adds the quotes and escapes, and the replace handler turns invalid UTF-8 into
  // replacement characters where the default would throw.
  t += json(a.image).dump(-1, ' ', false, json::error_handler_t::replace);
  t += ",\"format\":\"";
  t += atlas_format;
  t += "\",\"size\":{\"w\":";
  number(t, a.width);
  t += ",\"h\":";
  number(t, a.height);
  t += "},\"scale\":1,\"palette\":\"";
  t += palette_names[static_cast<int>(a.colours)];
  t += "\",\"gap\":{\"index\":";
  number(t, gap_index);
  char colour[16];
  const rgb& c = coloursof(a.colours)[gap_index];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.red, c.green, c.blue);
  t += ",\"color\":\"";
  t += colour;
  t += "\"}";
}

void appendlibrary(std::string& t, const atlas& a) {
  t += ",\"library\":{\"length\":";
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
      // A count of 1 is left out; keepskipped starts from 1 when the key is missing.
      if (a.skipped[k].count != 1) {
        t += ",\"count\":";
        number(t, a.skipped[k].count);
      }
      t += ",\"bytes\":\"";
      t += base64(a.skipped[k].bytes);
      t += "\"}";
    }
    t += ']';
  }
  if (!a.records.empty()) {
    t += ",\"records\":[";
    for (std::size_t k = 0; k < a.records.size(); ++k) {
      const recordextra& x = a.records[k];
      t += k > 0 ? ",{\"index\":" : "{\"index\":";
      number(t, x.index);
      bytesfield(t, "head", x.head);
      bytesfield(t, "beyond", x.beyond);
      bytesfield(t, "tail", x.tail);
      if (!x.entries.empty()) {
        t += ",\"entries\":\"";
        t += x.entries;
        t += '"';
      }
      t += '}';
    }
    t += ']';
  }
  t += '}';
}

}  // namespace

std::string atlastext(const atlas& a, std::string_view prefix) {
  std::string t;
  t.reserve(220 * a.frames.size() + 40 * a.skipped.size() + a.table.size() * 2 + 512);
  const std::string quotedprefix = json(std::string(prefix)).dump(-1, ' ', false, json::error_handler_t::replace);
  // Drops the closing quote so the rest of the name can follow: the prefix ab is quoted as four
  // characters and the first three are kept. The view points into quotedprefix, which must outlive
  // the loop.
  const std::string_view nameprefix(quotedprefix.data(), quotedprefix.size() - 1);
  t += "{\"frames\":[";
  for (std::size_t k = 0; k < a.frames.size(); ++k) appendframe(t, a.frames[k], nameprefix, k == 0);
  t += "],";
  appendmeta(t, a);
  appendlibrary(t, a);
  t += "}}\n";
  return t;
}

namespace {

// Per entry of a palette: whether it holds the entry's colour elsewhere
// too, and the lowest entry of that colour.
struct twins {
  bool twice[bmp_palette_entries];
  std::uint8_t lowest[bmp_palette_entries];
};
// Compares every pair of entries. If entries 0 and 5 alone share a colour, both get twice set and
// 0 as lowest; an entry with a colour of its own has twice clear and itself as lowest.
constexpr twins twinsof(const palette& p) {
  twins t{};
  for (std::size_t e = 0; e < p.size(); ++e) {
    std::size_t n = 0, first = p.size();
    for (std::size_t k = 0; k < p.size(); ++k)
      if (p[k] == p[e]) ++n, first = std::min(first, k);
    t.twice[e] = n > 1;
    t.lowest[e] = static_cast<std::uint8_t>(first);
  }
  return t;
}
constexpr twins library_twins = twinsof(library_palette), terrain_twins = twinsof(terrain_palette);

}  // namespace

// Tells apart entries that share a colour, which a pixel's colour alone cannot do. With 0 and 5
// alike and 2 unique, the pixels 5 5 2 0 give "5x3 0x1": the 2 needs no run of its own and is
// counted in the one before it. An empty result means the lowest entry of each colour is right
// throughout.
std::string entryruns(const std::uint8_t* entries, std::size_t pixels, const palette& p) {
  const twins t = &p == &terrain_palette ? terrain_twins : &p == &library_palette ? library_twins : twinsof(p);
  const bool* twice = t.twice;
  const std::uint8_t* lowest = t.lowest;
  std::string runs;
  bool alllowest = true;
  // Stays -1 until the first pixel whose colour has a twin. Unique pixels before it only add to
  // length and so join its run: 2 2 5 makes one run of three 5s.
  int current = -1;
  std::size_t length = 0, runcount = 0;
  // " ExN" written in place, the text grown in steps and cut to its length
  // at the end: a bitmap has thousands of runs.
  constexpr std::size_t run_max = 48;
  std::size_t used = 0;
  const auto endrun = [&]() {
    if (current < 0) return;
    // A run takes at most 24 bytes: a space, two digits, the x and 20 digits. The text grows to
    // 48, 144, 336 and so on. start is taken after the resize, which can move the buffer.
    if (runs.size() < used + run_max) runs.resize(2 * runs.size() + run_max);
    char* const start = runs.data() + used;
    char* at = start;
    if (used > 0) *at++ = ' ';
    at = std::to_chars(at, start + run_max, current).ptr;
    *at++ = 'x';
    at = std::to_chars(at, start + run_max, length).ptr;
    used += static_cast<std::size_t>(at - start);
    ++runcount;
    length = 0;
  };
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t e = entries[i] & 0x0F;
    if (twice[e]) {
      alllowest = alllowest && e == lowest[e];
      if (current >= 0 && e != current) endrun();
      current = e;
    }
    ++length;
  }
  endrun();
  if (alllowest) return {};
  runs.resize(used);
  runs.shrink_to_fit();  // an atlas keeps thousands of these
  // A single run spans all pixels, so its length says nothing: 5x256 becomes 5, which eachrun
  // reads back as every pixel.
  if (runcount == 1) runs.resize(runs.find('x'));  // one entry for the whole bitmap
  return runs;
}

namespace {

// Each run of RUNS as put(entry, first pixel, pixels), within pixels in
// all; false when it is no RUNS.
template <class Put>
bool eachrun(std::string_view runs, std::size_t pixels, Put put) {
  // A number's digits, read by hand: from_chars costs several times as
  // much on numbers this short, and an atlas holds thousands.
  const auto digits = [&runs](std::size_t& at, std::size_t& v) {
    const std::size_t from = at;
    for (v = 0; at < runs.size() && runs[at] >= '0' && runs[at] <= '9'; ++at) {
      const auto d = static_cast<std::size_t>(runs[at] - '0');
      if (v > (SIZE_MAX - d) / 10) return false;
      v = v * 10 + d;
    }
    return at > from;
  };
  std::size_t at = 0, filled = 0;
  if (runs.empty()) return false;
  while (at < runs.size()) {
    std::size_t e = 0, n = 0;
    if (!digits(at, e) || e >= bmp_palette_entries) return false;
    // Accepted only as the first and sole item: in "5x3 0" the 0 stands at the end too, but filled
    // is 3 by then and the next line refuses it.
    if (at == runs.size() && filled == 0) return put(e, 0, pixels), true;  // "E" alone: every pixel
    // Comparing with pixels - filled avoids a sum that could overflow. Zero lengths and runs past
    // the end are refused; runs that stop short of pixels are accepted.
    if (at >= runs.size() || runs[at++] != 'x' || !digits(at, n) || n == 0 || n > pixels - filled) return false;
    put(e, filled, n);
    filled += n;
    if (at < runs.size() && (runs[at++] != ' ' || at == runs.size())) return false;
  }
  return true;
}

}  // namespace

// Pixels that the runs do not reach keep entry_none. After false, entries may already hold the
// runs read before the bad one, so use it only on true.
bool readentryruns(std::string_view runs, std::size_t pixels, std::vector<std::uint8_t>& entries) {
  entries.assign(pixels, entry_none);
  return eachrun(runs, pixels, [&entries](std::size_t e, std::size_t from, std::size_t n) {
    std::fill_n(entries.begin() + static_cast<std::ptrdiff_t>(from), n, static_cast<std::uint8_t>(e));
  });
}

// Checks the form alone: the bitmap's size is not known at this point, so SIZE_MAX stands in for
// it, and whether the runs fit a bitmap is found by readentryruns.
bool entryrunsgood(std::string_view runs) {
  return eachrun(runs, SIZE_MAX, [](std::size_t, std::size_t, std::size_t) {});
}

namespace {

// Reading: the parse keeps what each key the atlas knows held, as flat
// records (the lists' elements checked and kept as each closes), and
// passes over every other value; the checks then name the first key that
// is wrong.
struct given {
  // missing means the key never came, wrong a value of a kind that does not belong there (null
  // too), outside an integer too large for long long. Keeping these apart lets the refusal say
  // which it was.
  enum kind : std::uint8_t { missing, wrong, whole, outside, text, container } kind = missing;
  long long value = 0;  // a whole number's
  std::string bytes;    // a string's
  given() = default;
  given(enum kind k, long long v = 0, std::string b = {}) : kind(k), value(v), bytes(std::move(b)) {}
};

// A key's name, made into text only for a refusal: a name, or a list's
// element and a key in it.
struct keyname {
  std::string_view head;
  long element = -1;
  std::string_view tail = {};
  keyname(const char* name) : head(name) {}
  keyname(std::string_view list, std::size_t k, std::string_view in) : head(list), element(static_cast<long>(k)), tail(in) {}
  std::string text() const {
    std::string t(head);
    // The list frames, element 3 and the tail .frame.x give frames[3].frame.x; for a plain key
    // element stays -1 and no brackets are added.
    if (element >= 0) t += "[" + std::to_string(element) + "]";
    return t += tail;
  }
};

struct reading {
  std::string& why;
  // Returns false in every case, so a check can refuse and return in one statement; since the
  // checks stop at the first refusal, why names the first bad key.
  bool wrong(const keyname& key, const char* what) {
    why = "\"" + key.text() + "\" " + what;
    return false;
  }
  bool present(const given& g, const keyname& key) { return g.kind != given::missing || wrong(key, "is missing"); }
  bool object(const given& g, const keyname& key) {
    return present(g, key) && (g.kind == given::container || wrong(key, "is not an object"));
  }
  template <class T>
  bool whole(const given& g, const keyname& key, T lo, T hi, T& v) {
    if (!present(g, key)) return false;
    if (g.kind != given::whole && g.kind != given::outside) return wrong(key, "is not a whole number");
    // Compared as long long before the cast, so a value too large for T is refused and not cut; v
    // is written only on success.
    if (g.kind == given::outside || g.value < static_cast<long long>(lo) || g.value > static_cast<long long>(hi))
      return wrong(key, "is out of range");
    v = static_cast<T>(g.value);
    return true;
  }
  bool bytes(const given& g, const keyname& key, std::string& into) {
    // An absent key is allowed and empties into; a caller that requires the key calls present
    // first.
    if (g.kind == given::missing) return into.clear(), true;
    if (g.kind != given::text || !unbase64(g.bytes, into)) return wrong(key, "is not base64");
    return true;
  }
};

// Where the parse is: the containers of known keys, from the top.
enum class where : std::uint8_t { root, meta, size, library, frames, frame, place, skiplist, skipped, reclist, record };

struct metafields {
  given meta, app, version, image, size, w, h, palette, library, length, count, table, gap, after, skipped, records;
};
struct framefields {
  given index, place, x, y, w, h;
};
struct skippedfields {
  given index, count, bytes;
};
struct recordfields {
  given index, head, beyond, tail, entries;
};

// Each key a container knows, and the field it fills; nullptr for any
// other, whose value is passed over.
given* fieldof(where at, std::string_view k, metafields& m, framefields& f, skippedfields& s, recordfields& r) {
  struct named {
    std::string_view name;
    given* field;
  };
  const auto find = [k](std::initializer_list<named> keys) -> given* {
    for (const named& n : keys)
      if (n.name == k) return n.field;
    return nullptr;
  };
  switch (at) {
    case where::meta:
      return find({{"app", &m.app}, {"version", &m.version}, {"image", &m.image}, {"size", &m.size},
                   {"palette", &m.palette}, {"library", &m.library}});
    case where::size: return find({{"w", &m.w}, {"h", &m.h}});
    case where::library:
      return find({{"length", &m.length}, {"count", &m.count}, {"table", &m.table}, {"gap", &m.gap},
                   {"after", &m.after}, {"skipped", &m.skipped}, {"records", &m.records}});
    case where::frame: return find({{"index", &f.index}, {"frame", &f.place}});
    case where::place: return find({{"x", &f.x}, {"y", &f.y}, {"w", &f.w}, {"h", &f.h}});
    case where::skipped: return find({{"index", &s.index}, {"count", &s.count}, {"bytes", &s.bytes}});
    case where::record:
      return find({{"index", &r.index}, {"head", &r.head}, {"beyond", &r.beyond}, {"tail", &r.tail},
                   {"entries", &r.entries}});
    default: return nullptr;
  }
}

// The container a known key opens, by where it is and its field.
bool opens(where at, const given* field, const metafields& m, const framefields& f, where& into) {
  if (at == where::meta && field == &m.size) return into = where::size, true;
  if (at == where::meta && field == &m.library) return into = where::library, true;
  if (at == where::library && field == &m.skipped) return into = where::skiplist, true;
  if (at == where::library && field == &m.records) return into = where::reclist, true;
  if (at == where::frame && field == &f.place) return into = where::place, true;
  return false;
}

// Handler for the JSON library's event parser: key picks target_, the next value fills it, and
// stack_ holds the open containers that are known. A handler that returns false stops the parse,
// with why already set.
class atlasparse : public nlohmann::json_sax<json> {
 public:
  explicit atlasparse(atlas& a, std::string& why) : a_(a), r_{why} {}
  metafields m;
  given frames;  // the top's "frames": a container once a list or object

  // An empty given is missing, which scalar turns into wrong: a null is a bad value, not an absent
  // key.
  bool null() override { return scalar({}); }
  bool boolean(bool) override { return scalar({given::wrong}); }
  bool number_integer(number_integer_t v) override { return scalar({given::whole, v}); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(INT64_MAX)) return scalar({given::outside});
    return scalar({given::whole, static_cast<long long>(v)});
  }
  bool number_float(number_float_t, const string_t&) override { return scalar({given::wrong}); }
  bool string(string_t& v) override { return scalar({given::text, 0, std::move(v)}); }
  bool binary(binary_t&) override { return scalar({given::wrong}); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (skipping_ > 0) return true;
    target_ = nullptr;
    const where at = stack_.back();
    if (at == where::root) {
      if (k == "frames") frames = {}, a_.frames.clear(), target_ = &frames;  // a later "frames" replaces an earlier one
      // Starts over whole when "meta" comes twice, lists included, so the last one counts alone.
      if (k == "meta") m = {}, a_.skipped.clear(), a_.records.clear(), target_ = &m.meta;
      return true;
    }
    if (at == where::frames) return true;  // a frames object's file name
    target_ = fieldof(at, k, m, f_, s_, rec_);
    // Elements are added as they close, so a repeated key must drop those of the earlier list.
    if (target_ == &m.skipped) a_.skipped.clear();
    if (target_ == &m.records) a_.records.clear();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (r_.why.empty()) r_.why = "not JSON";
    return false;
  }

 private:
  atlas& a_;
  reading r_;
  std::vector<where> stack_;
  int skipping_ = 0;         // depth inside a value nothing reads
  given* target_ = nullptr;  // the field of the current key
  framefields f_;
  skippedfields s_;
  recordfields rec_;
  std::size_t listed_ = 0;  // elements of the current list so far

  bool inlist() const {
    const where at = stack_.back();
    return at == where::frames || at == where::skiplist || at == where::reclist;
  }
  std::string_view listname() const {
    const where at = stack_.back();
    return at == where::frames ? "frames" : at == where::skiplist ? "meta.library.skipped" : "meta.library.records";
  }
  // listed_ is raised only when an element has closed, so it is the index of the one being read.
  keyname element(std::string_view in = {}) const { return {listname(), listed_, in}; }
  bool scalar(given g) {
    if (skipping_ > 0) return true;
    if (stack_.empty()) return r_.wrong("the atlas", "is not an object");
    if (inlist()) return r_.wrong(element(), "is not an object");
    if (target_ != nullptr) *target_ = g.kind == given::missing ? given{given::wrong} : std::move(g);
    target_ = nullptr;
    return true;
  }
  bool open(bool isobject) {
    // Only the depth matters in a skipped value: {"a":[1]} takes the count to 1, 2, 1 and back to
    // 0, where reading resumes.
    if (skipping_ > 0) return ++skipping_, true;
    if (stack_.empty()) {
      if (!isobject) return r_.wrong("the atlas", "is not an object");
      return stack_.push_back(where::root), true;
    }
    const where at = stack_.back();
    if (inlist()) {
      if (!isobject) return r_.wrong(element(), "is not an object");
      // The three sets are reused for each element; without the reset a key absent from one frame
      // would take the previous frame's value.
      f_ = {}, s_ = {}, rec_ = {};
      return stack_.push_back(at == where::frames ? where::frame : at == where::skiplist ? where::skipped : where::record), true;
    }
    given* field = std::exchange(target_, nullptr);
    where into = where::root;
    // Both a list and an object are taken for frames, and their elements are read alike.
    if (at == where::root && field == &frames) {
      frames.kind = given::container;
      listed_ = 0;
      return stack_.push_back(where::frames), true;
    }
    // A known key must hold its own kind of container: a list for skipped and records, an object
    // for the others. Unknown keys, such as sourceSize in a frame, and misfits are skipped whole.
    if (at == where::root && field == &m.meta && isobject) into = where::meta;
    else if (field == nullptr || !opens(at, field, m, f_, into) || isobject != (into != where::skiplist && into != where::reclist)) {
      // A misfit is remembered as wrong and reported by the later checks, in their order; skipping
      // starts at 1 for the container just opened.
      if (field != nullptr) *field = {given::wrong};
      return skipping_ = 1, true;
    }
    field->kind = given::container;
    if (into == where::skiplist || into == where::reclist) listed_ = 0;
    stack_.push_back(into);
    return true;
  }
  bool close() {
    if (skipping_ > 0) return --skipping_, true;
    const where at = stack_.back();
    // Popped before the element is checked: element() takes the list's name from the top of the
    // stack, which must be the list again.
    stack_.pop_back();
    target_ = nullptr;
    if (at == where::frame || at == where::skipped || at == where::record) {
      const bool kept = at == where::frame ? keepframe() : at == where::skipped ? keepskipped() : keeprecord();
      ++listed_;
      return kept;
    }
    return true;
  }
  bool keepframe() {
    frame fr{};
    if (!r_.whole(f_.index, element(".index"), 0u, library_count_max - 1, fr.index) ||
        !r_.object(f_.place, element(".frame")) || !r_.whole(f_.x, element(".frame.x"), 0u, sheet_side_max, fr.x) ||
        !r_.whole(f_.y, element(".frame.y"), 0u, sheet_side_max, fr.y) ||
        !r_.whole(f_.w, element(".frame.w"), std::uint16_t{1}, std::uint16_t{65535}, fr.w) ||
        !r_.whole(f_.h, element(".frame.h"), std::uint16_t{1}, std::uint16_t{65535}, fr.h))
      return false;
    a_.frames.push_back(fr);
    return true;
  }
  bool keepskipped() {
    skippedrecord s{0, 1, {}};
    if (!r_.whole(s_.index, element(".index"), 0u, library_count_max - 1, s.index)) return false;
    // The upper limit depends on s.index, which is checked first: a run that starts 10 below
    // library_count_max may cover 10 records at most.
    if (s_.count.kind != given::missing &&
        !r_.whole(s_.count, element(".count"), 1u, library_count_max - s.index, s.count))
      return false;
    if (!r_.present(s_.bytes, element(".bytes")) || !r_.bytes(s_.bytes, element(".bytes"), s.bytes)) return false;
    a_.skipped.push_back(std::move(s));
    return true;
  }
  bool keeprecord() {
    recordextra x{0, {}, {}, {}, {}};
    if (!r_.whole(rec_.index, element(".index"), 0u, library_count_max - 1, x.index) ||
        !r_.bytes(rec_.head, element(".head"), x.head) || !r_.bytes(rec_.beyond, element(".beyond"), x.beyond) ||
        !r_.bytes(rec_.tail, element(".tail"), x.tail))
      return false;
    if (!x.head.empty() && x.head.size() != 4) return r_.wrong(element(".head"), "is not 4 bytes");
    if (rec_.entries.kind != given::missing) {
      // Only the form is checked and the text is kept as it is; readentryruns turns such text into
      // entries once the number of pixels is known.
      if (rec_.entries.kind != given::text || !entryrunsgood(rec_.entries.bytes))
        return r_.wrong(element(".entries"), "is not runs of entries");
      x.entries = std::move(rec_.entries.bytes);
    }
    a_.records.push_back(std::move(x));
    return true;
  }
};

// The meta's keys, in order.
bool readmeta(reading& r, const metafields& m, atlas& a) {
  // The parse only stored these values, so their checks are here, and their order decides which
  // key is named when several are wrong.
  if (!r.object(m.meta, "meta") || !r.present(m.app, "meta.app")) return false;
  if (m.app.kind != given::text || m.app.bytes != atlas_app) return r.wrong("meta.app", "is not \"gridkit tlb2png\"");
  int version = 0;
  // Any version from 1 up to atlas_version is taken; a newer one is refused.
  if (!r.whole(m.version, "meta.version", 1, atlas_version, version) || !r.present(m.image, "meta.image")) return false;
  if (m.image.kind != given::text) return r.wrong("meta.image", "is not a file name");
  a.image = m.image.bytes;
  if (!r.object(m.size, "meta.size") || !r.whole(m.w, "meta.size.w", 1u, sheet_side_max, a.width) ||
      !r.whole(m.h, "meta.size.h", 1u, sheet_side_max, a.height))
    return false;
  a.colours = sheetpalette::library;
  if (m.palette.kind != given::missing) {
    if (m.palette.kind == given::text && m.palette.bytes == palette_names[1]) a.colours = sheetpalette::terrain;
    else if (m.palette.kind != given::text || m.palette.bytes != palette_names[0])
      return r.wrong("meta.palette", "is not \"library\" or \"terrain\"");
  }
  if (!r.object(m.library, "meta.library") ||
      !r.whole(m.length, "meta.library.length", std::int32_t{INT32_MIN}, std::int32_t{INT32_MAX}, a.length) ||
      !r.whole(m.count, "meta.library.count", 0u, library_count_max, a.count))
    return false;
  if (!r.bytes(m.table, "meta.library.table", a.table) || !r.bytes(m.gap, "meta.library.gap", a.gap) ||
      !r.bytes(m.after, "meta.library.after", a.after))
    return false;
  // The count is already checked here, so 3 entries need exactly 6 bytes; a missing table passes
  // with any count.
  if (!a.table.empty() && a.table.size() != 2u * a.count)
    return r.wrong("meta.library.table", "is not 2 bytes an entry");
  // The elements were checked and added during the parse; what remains is to refuse a value that
  // was no list.
  if (m.skipped.kind != given::missing && m.skipped.kind != given::container)
    return r.wrong("meta.library.skipped", "is not a list");
  if (m.records.kind != given::missing && m.records.kind != given::container)
    return r.wrong("meta.library.records", "is not a list");
  return true;
}

}  // namespace

// The parse adds frames, skipped records and record extras to a as they close, then readmeta fills
// the rest from the kept fields. A refusal can leave a partly filled, so use it only after true.
bool readatlas(std::string_view text, atlas& a, std::string& why) {
  a = {};
  why.clear();
  atlasparse parse(a, why);
  if (!json::sax_parse(text.begin(), text.end(), &parse)) {
    if (why.empty()) why = "not JSON";
    return false;
  }
  reading r{why};
  // frames is checked before meta, so a JSON object with neither is refused for its missing
  // frames.
  if (!r.present(parse.frames, "frames")) return false;
  if (parse.frames.kind != given::container) return r.wrong("frames", "is not a list");
  return readmeta(r, parse.m, a);
}

}  // namespace gridkit
