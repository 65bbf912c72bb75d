// SPDX-License-Identifier: MIT
#include "bdf.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace gridkit {

namespace {

// Parses the text of a BDF bitmap font into glyphs placed in 8 x 12 cells, and writes such glyphs
// out as text again. A reader goes through the text once: next() moves to the next line that
// matters and leaves its keyword and values in shared members, which the parsing methods then
// examine in the order the format sets. The header has to be read before the glyphs, since it
// settles the glyph count and the descent that places their boxes. A refusal in the reader goes
// through fail(), which records it and returns false, and the callers pass that false up.
constexpr std::string_view blanks = " \t";
constexpr long long cell_width = glyph_width, cell_height = glyph_rows;

// Text of blanks alone gives an empty view, tested first because find_last_not_of would have
// nothing to find either. The result points into s and copies nothing.
std::string_view trimmed(std::string_view s) {
  const std::size_t from = s.find_first_not_of(blanks);
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(blanks) - from + 1);
}

// Exactly n integers separated by blanks, none beyond +-2^30, so that sums
// of a few cannot overflow.
constexpr long long integer_max = 1LL << 30;
bool integers(std::string_view rest, long long* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    rest = trimmed(rest);
    // With no blank left, find_first_of gives npos and min turns it into the rest's length; an end
    // of 0 then means that too few numbers were given.
    const std::size_t end = std::min(rest.find_first_of(blanks), rest.size());
    if (end == 0) return false;
    // The stop check refuses a number with a tail, such as "12x", which from_chars would otherwise
    // read as 12. A leading "+" is refused too, as from_chars does not take one.
    const auto [stop, ec] = std::from_chars(rest.data(), rest.data() + end, out[k]);
    if (ec != std::errc{} || stop != rest.data() + end || out[k] > integer_max || out[k] < -integer_max) return false;
    rest.remove_prefix(end);
  }
  // Anything left over is a failure, so a caller can tell one number from two by trying n = 1
  // first, as glyph() does for ENCODING.
  return trimmed(rest).empty();
}

// The digit's value, or -1 for any other character; both cases of letter are taken.
int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Even-length hex into bytes; false for anything else.
bool hexbytes(std::string_view hex, std::string& bytes) {
  // An odd length is refused first, so that hex[k + 1] in the loop stays within the text.
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t k = 0; k < hex.size(); k += 2) {
    const int hi = hexdigit(hex[k]), lo = hexdigit(hex[k + 1]);
    if (hi < 0 || lo < 0) return false;
    // "4F" gives hi 4 and lo 15, so 4 << 4 | 15 = 0x4F. When a later pair is bad, bytes keeps what
    // was decoded before it.
    bytes += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

// A quoted property value with "" for a quote; false when it is not one.
bool quoted(std::string_view rest, std::string& value) {
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
  value.clear();
  // The loop ends before the closing quote, so that rest[++k] is at most that quote and never past
  // the text.
  for (std::size_t k = 1; k + 1 < rest.size(); ++k) {
    if (rest[k] == '"' && rest[++k] != '"') return false;
    value += rest[k];
  }
  return true;
}

// Quotes a line in a fault's reason, at most 40 characters long: the first 37 and three dots when
// it is longer.
std::string said(std::string_view keyword, std::string_view rest) {
  std::string s(keyword);
  if (!rest.empty()) s.append(" ").append(rest);
  if (s.size() > 40) s.replace(37, std::string::npos, "...");
  return s;
}

// The text line by line, each split into its keyword and the rest; blank
// lines and comments are passed over.
class reader {
 public:
  // Keeps references to the limits, font and fault and a view of the text, so all four must
  // outlive the reader.
  reader(std::string_view text, const bdflimits& limits, bdffont& font, bdffault& fault)
      : text_(text), limits_(limits), font_(font), fault_(fault) {}
  bool read();

 private:
  bool next();
  bool fail(const std::string& reason);
  bool malformed() { return fail(said(keyword_, rest_) + ": malformed"); }
  bool header();
  bool properties();
  bool property();
  bool glyph();
  bool fits(const long long (&box)[4]);
  bool bitmap(bdfglyph& g, const long long (&box)[4]);

  std::string_view text_;
  const bdflimits& limits_;
  bdffont& font_;
  bdffault& fault_;
  std::size_t at_ = 0, line_ = 0;
  // Views into text_ that the following next() overwrites; a fault that quotes the line must be
  // made before moving on.
  std::string_view keyword_, rest_;
  bool ended_ = false;     // no line is left
  std::string glyphname_;  // the glyph being read, for the fault
  // The number CHARS gives, set by header() and already held to limits_.glyphs when glyph()
  // compares against it.
  long long chars_ = 0;
  long long descent_ = -1;  // FONT_DESCENT, else FONTBOUNDINGBOX's
  // A working buffer shared by property(), for the unquoted hex, and bitmap(), for a row's bytes;
  // its content does not last between them.
  std::string scratch_;
};

bool reader::next() {
  while (at_ < text_.size()) {
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(at_, end - at_);
    // For a last line without a newline this goes one past the text's length, which the loop's <
    // test allows for.
    at_ = end + 1;
    // Blank lines and comments are counted too, so that a fault names the line as an editor shows
    // it.
    ++line_;
    // Takes off the carriage return of a CR LF line end, which is not among the blanks and would
    // otherwise stick to the last value.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    l = trimmed(l);
    const std::size_t gap = std::min(l.find_first_of(blanks), l.size());
    keyword_ = l.substr(0, gap);
    rest_ = trimmed(l.substr(gap));
    if (!keyword_.empty() && keyword_ != "COMMENT") return true;
  }
  ended_ = true;
  // At the end both views are emptied, so no caller mistakes the last line for a new one; ended_
  // tells this apart from an unexpected keyword.
  keyword_ = rest_ = {};
  return false;
}

bool reader::fail(const std::string& reason) {
  fault_.line = std::max<std::size_t>(line_, 1);  // an empty text has its one empty line
  fault_.glyph = glyphname_;
  fault_.reason = reason;
  return false;
}

bool reader::read() {
  if (!next()) return fail("no STARTFONT line: not a BDF font");
  if (keyword_ != "STARTFONT") return fail(said(keyword_, rest_) + ": not STARTFONT, so not a BDF font");
  if (!rest_.starts_with("2.")) return fail(said(keyword_, rest_) + ": not a BDF 2 font");
  if (!header()) return false;
  // The loop stops at the first line that is not STARTCHAR, or at the end of the text; the tests
  // below sort out which.
  while (next() && keyword_ == "STARTCHAR")
    if (!glyph()) return false;
  // Without this, faults about the font's end would be laid to the last glyph read.
  glyphname_.clear();
  if (ended_) return fail("the font ends before ENDFONT");
  if (keyword_ != "ENDFONT") return fail(said(keyword_, rest_) + ": out of place (STARTCHAR or ENDFONT expected)");
  font_.endline = line_;
  // glyph() has already refused a glyph beyond chars_, so a difference here means too few.
  if (font_.glyphs.size() != static_cast<std::size_t>(chars_))
    return fail("CHARS says " + std::to_string(chars_) + " glyphs, the font holds " +
                std::to_string(font_.glyphs.size()));
  if (next()) return fail(said(keyword_, rest_) + ": a line after ENDFONT");
  return true;
}

// The font's own lines up to CHARS; the descent is known at its end.
bool reader::header() {
  long long v[4];
  long long boxdescent = -1;
  while (next()) {
    if (keyword_ == "FONTBOUNDINGBOX") {
      if (!integers(rest_, v, 4)) return malformed();
      // The box's y offset is negative below the baseline: an offset of -2 is a descent of 2.
      boxdescent = -v[3];
    } else if (keyword_ == "STARTPROPERTIES") {
      if (!properties()) return false;
    } else if (keyword_ == "CHARS") {
      if (!integers(rest_, v, 1) || v[0] < 0) return malformed();
      if (static_cast<unsigned long long>(v[0]) > limits_.glyphs)
        return fail(said(keyword_, rest_) + ": more than " + std::to_string(limits_.glyphs) + " glyphs");
      chars_ = v[0];
      // Decided only here because FONTBOUNDINGBOX and the properties may come in either order;
      // FONT_DESCENT wins when both give one.
      if (descent_ < 0) descent_ = boxdescent;
      if (descent_ < 0 || descent_ > cell_height)
        return fail("no descent of 0 to 12 rows: neither FONT_DESCENT nor FONTBOUNDINGBOX gives one");
      // Comes after the limit test, so a huge CHARS value cannot ask for a huge allocation.
      font_.glyphs.reserve(static_cast<std::size_t>(chars_));
      return true;
    } else if (keyword_ != "FONT" && keyword_ != "SIZE" && keyword_ != "CONTENTVERSION" && keyword_ != "METRICSSET" &&
               keyword_ != "SWIDTH" && keyword_ != "DWIDTH" && keyword_ != "SWIDTH1" && keyword_ != "DWIDTH1" &&
               keyword_ != "VVECTOR") {
      return fail(said(keyword_, rest_) + ": out of place before CHARS");
    }
  }
  return fail("the font ends before CHARS");
}

bool reader::properties() {
  long long count;
  if (!integers(rest_, &count, 1) || count < 0) return malformed();
  long long seen = 0;
  while (next() && keyword_ != "ENDPROPERTIES") {
    if (!property()) return false;
    ++seen;
  }
  if (ended_) return fail("the font ends before ENDPROPERTIES");
  // Properties that property() passes over count as well, comments do not.
  if (seen != count)
    return fail("STARTPROPERTIES says " + std::to_string(count) + " properties, " + std::to_string(seen) + " follow");
  return true;
}

// The properties the kit reads; any other is passed over.
bool reader::property() {
  long long v;
  if (keyword_ == "FONT_DESCENT") {
    if (!integers(rest_, &v, 1)) return malformed();
    if (v < 0 || v > cell_height) return fail(said(keyword_, rest_) + ": not 0 to 12 rows");
    descent_ = v;
  } else if (keyword_ == "GRIDKIT_FONT_BYTES") {
    if (!integers(rest_, &v, 1) || v < 0) return malformed();
    if (v > limits_.fontbytes)
      return fail(said(keyword_, rest_) + ": more than " + std::to_string(limits_.fontbytes) + " bytes");
    // integers() keeps v within 2^30, so it fits a long even where that has 32 bits.
    font_.fontbytes = static_cast<long>(v);
  } else if (keyword_ == "GRIDKIT_CHARFILE") {
    if (!quoted(rest_, scratch_) || !hexbytes(scratch_, font_.charfile))
      return fail(said(keyword_, rest_) + ": not hex digits in quotes");
    if (font_.charfile.size() > limits_.charfilebytes)
      return fail(said(keyword_, rest_) + ": more than " + std::to_string(limits_.charfilebytes) + " bytes");
    font_.hascharfile = true;
  }
  return true;
}

// One glyph from its STARTCHAR line to ENDCHAR.
bool reader::glyph() {
  glyphname_ = rest_;
  if (glyphname_.empty()) return fail("STARTCHAR without a glyph name");
  if (glyphname_.size() > bdf_name_max) {
    // The name is cut before fail() copies it into the fault, which thus carries at most
    // bdf_name_max characters.
    glyphname_.resize(bdf_name_max);
    return fail("a glyph name of more than " + std::to_string(bdf_name_max) + " characters");
  }
  if (std::any_of(glyphname_.begin(), glyphname_.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    // Replaced so that the control character does not reach whoever prints the fault.
    glyphname_ = "?";
    return fail("a glyph name with a control character");
  }
  if (font_.glyphs.size() >= static_cast<std::size_t>(chars_))
    return fail("more glyphs than CHARS " + std::to_string(chars_) + " says");
  // The reference stays valid while this glyph is read, since nothing else is added to the vector
  // until the next call.
  bdfglyph& g = font_.glyphs.emplace_back();
  g.name = glyphname_;
  g.line = line_;
  bool encoded = false;
  long long box[4];
  bool boxed = false;
  while (next() && keyword_ != "BITMAP") {
    long long v[2];
    if (keyword_ == "ENCODING") {
      // "65" is taken here. "-1 5" leaves a 5 over and fails, then passes the two-number test
      // below and gives index 5. Any negative single code becomes -1.
      if (integers(rest_, v, 1)) {
        g.encoding = v[0] < 0 ? -1 : static_cast<int>(v[0]);
      } else if (integers(rest_, v, 2) && v[0] == -1 && v[1] >= 0) {
        g.index = static_cast<int>(v[1]);
      } else {
        return malformed();
      }
      encoded = true;
    } else if (keyword_ == "BBX") {
      if (!integers(rest_, box, 4) || box[0] < 0 || box[1] < 0) return malformed();
      // Needs descent_, which header() has settled by now. bitmap() relies on this test for its
      // row index and shifts.
      if (!fits(box)) return false;
      boxed = true;
    } else if (keyword_ != "SWIDTH" && keyword_ != "DWIDTH" && keyword_ != "SWIDTH1" && keyword_ != "DWIDTH1" &&
               keyword_ != "VVECTOR") {
      return fail(said(keyword_, rest_) + ": out of place in a glyph");
    }
  }
  if (ended_) return fail("the font ends inside the glyph");
  if (!encoded) return fail("no ENCODING before BITMAP");
  if (!boxed) return fail("no BBX before BITMAP");
  if (!bitmap(g, box)) return false;
  if (!next() || keyword_ != "ENDCHAR")
    return fail(ended_
                    ? "the font ends before ENDCHAR"
                    : said(keyword_, rest_) + ": not ENDCHAR after the bitmap's " + std::to_string(box[1]) + " rows");
  return true;
}

// A box fits when it lies in the cell; an empty box fits anywhere.
bool reader::fits(const long long (&box)[4]) {
  // The sums below cannot overflow, as integers() bounds each term to 2^30.
  const long long w = box[0], h = box[1], x = box[2], y = box[3];
  if (w == 0 || h == 0 || (x >= 0 && x + w <= cell_width && y >= -descent_ && y + h <= cell_height - descent_))
    return true;
  char why[160];
  std::snprintf(why, sizeof why,
                "BBX %lld %lld %lld %lld does not fit the 8 x 12 cell (columns 0 to 7, rows %lld below the "
                "baseline to %lld above it)",
                w, h, x, y, descent_, cell_height - descent_);
  return fail(why);
}

// The box's rows, placed in the cell by the box's offsets and the descent.
bool reader::bitmap(bdfglyph& g, const long long (&box)[4]) {
  const long long w = box[0], h = box[1], x = box[2], y = box[3];
  const bool empty = w == 0 || h == 0;
  // With descent 2, a box 7 high at y 0 gives 12 - 2 - 7 = 3: it fills cell rows 3 to 9, and rows
  // 10 and 11 lie below the baseline. For a box that fits() passed as not empty, top is at least 0
  // and top + h at most 12.
  const long long top = cell_height - descent_ - (y + h);  // the cell row of the box's top row
  const std::size_t bytes = static_cast<std::size_t>((w + 7) / 8);
  // Clears the padding bits right of the box: w 5 gives 0xFF << 3 & 0xFF = 0xF8. An empty box may
  // have any width, so it must not reach the shift, where 8 - w could be negative.
  const unsigned mask = empty ? 0 : 0xFFu << (8 - w) & 0xFFu;
  for (long long j = 0; j < h; ++j) {
    if (!next())
      return fail("the font ends inside the bitmap, after " + std::to_string(j) + " of " + std::to_string(h) + " rows");
    // A row may hold more bytes than the width needs; the digits must still be valid, but the
    // extra bytes are not used.
    if (!rest_.empty() || keyword_.size() < 2 * bytes || !hexbytes(keyword_, scratch_))
      return fail(said(keyword_, rest_) + ": not a bitmap row of " + std::to_string(bytes) +
                  (bytes == 1 ? " byte" : " bytes") + " in hex");
    // A box that is not empty is at most 8 wide, so its first byte holds the whole row. The shift
    // by x moves it to its column: 0xF8 at x 2 becomes 0x3E.
    if (!empty)
      g.rows[static_cast<std::size_t>(top + j)] =
          static_cast<std::uint8_t>((static_cast<unsigned char>(scratch_[0]) & mask) >> x);
  }
  return true;
}

}  // namespace

// The font is emptied first and filled as lines are read, so after a false it may hold part of the
// text's glyphs. The fault is written only on failure.
bool readbdf(std::string_view text, const bdflimits& limits, bdffont& font, bdffault& fault) {
  font = {};
  return reader(text, limits, font, fault).read();
}

std::string writebdf(const bdffont& font) {
  std::string out;
  out.reserve(1024 + font.glyphs.size() * 120);
  char line[600];
  // Formats through the fixed buffer, where snprintf cuts anything beyond 599 characters.
  const auto put = [&](const char* fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    out += line;
  };
  const auto puthex = [&](unsigned char b) {
    constexpr char digits[] = "0123456789ABCDEF";
    out += digits[b >> 4];
    out += digits[b & 15];
  };
  // The 19 are the 16 in the literal below plus FONT_ASCENT, FONT_DESCENT and DEFAULT_CHAR. Adding
  // or removing a property must change this number, or properties() refuses the text when it is
  // read back.
  const int properties = 19 + (font.fontbytes >= 0 ? 1 : 0) + (font.hascharfile ? 1 : 0);
  out +=
      "STARTFONT 2.1\n"
      "COMMENT The glyph font kavro.fon: fon2bdf wrote it, bdf2fon reads it back.\n"
      "FONT -gridkit-kavro-Medium-R-Normal--12-120-72-72-C-80-ISO8859-1\n"
      "SIZE 12 72 72\n";
  put("FONTBOUNDINGBOX %zu %zu 0 %d\n", glyph_width, glyph_rows, -cell_descent);
  put("STARTPROPERTIES %d\n", properties);
  out +=
      "FOUNDRY \"gridkit\"\n"
      "FAMILY_NAME \"kavro\"\n"
      "WEIGHT_NAME \"Medium\"\n"
      "SLANT \"R\"\n"
      "SETWIDTH_NAME \"Normal\"\n"
      "ADD_STYLE_NAME \"\"\n"
      "PIXEL_SIZE 12\n"
      "POINT_SIZE 120\n"
      "RESOLUTION_X 72\n"
      "RESOLUTION_Y 72\n"
      "SPACING \"C\"\n"
      "AVERAGE_WIDTH 80\n"
      "CHARSET_REGISTRY \"ISO8859\"\n"
      "CHARSET_ENCODING \"1\"\n"
      "COPYRIGHT \"\"\n"
      "NOTICE \"\"\n";
  put("FONT_ASCENT %d\n", static_cast<int>(glyph_rows) - cell_descent);
  put("FONT_DESCENT %d\n", cell_descent);
  put("DEFAULT_CHAR %d\n", 32);
  if (font.fontbytes >= 0) put("GRIDKIT_FONT_BYTES %ld\n", font.fontbytes);
  if (font.hascharfile) {
    out += "GRIDKIT_CHARFILE \"";
    // Goes to out digit by digit, so the charfile's length is not bound by put's buffer.
    for (const char c : font.charfile) puthex(static_cast<unsigned char>(c));
    out += "\"\n";
  }
  out += "ENDPROPERTIES\n";
  put("CHARS %zu\n", font.glyphs.size());
  for (const bdfglyph& g : font.glyphs) {
    put("STARTCHAR %s\n", g.name.c_str());
    put("ENCODING %d\n", g.encoding);
    // The box is the whole cell at y -2, so reading back gives top = 12 - 2 - (-2 + 12) = 0 with a
    // full mask and no shift: the rows return unchanged.
    put("SWIDTH %d 0\nDWIDTH %zu 0\nBBX %zu %zu 0 %d\nBITMAP\n", cell_swidth, glyph_width, glyph_width, glyph_rows,
        -cell_descent);
    for (const std::uint8_t r : g.rows) {
      puthex(r);
      out += '\n';
    }
    out += "ENDCHAR\n";
  }
  out += "ENDFONT\n";
  return out;
}

}  // namespace gridkit
