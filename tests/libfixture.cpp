// SPDX-License-Identifier: MIT
#include "libfixture.h"

#include <stdexcept>

#include "harness.h"

namespace gktest {

namespace {
// Turns hex-digit art into the byte strings a library reader is fed and the images expected back.
// A picture, drawn by hand or computed as a ramp, goes through the plane encoder, whose records
// are later joined behind a header and table, or through the packing function, which gives the
// expected image of the same art. Both read pixels through one helper, so they agree on colours;
// the BMP writer parses its digits separately.
int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument("not a hex digit");
}
}  // namespace

picture letterF() { return {5, 7, {"11112", "1....", "1....", "333..", "1....", "1....", "F...."}}; }

picture ramp(std::uint16_t w, std::uint16_t h) {
  picture p{w, h, {}};
  for (int y = 0; y < h; ++y) {
    std::string row;
    // 3 shares no factor with 16, so 16 neighbouring pixels take 16 different colours: the corner
    // is 1, the pixel beside it 4, the one below it 6.
    for (int x = 0; x < w; ++x) row += "0123456789ABCDEF"[(3 * x + 5 * y + 1) % 16];
    p.rows.push_back(row);
  }
  return p;
}

std::uint16_t paddedwidth(std::uint16_t w) { return static_cast<std::uint16_t>((w + 7u) & ~7u); }

static int pixel(const picture& p, int x, int y) {
  char c = p.rows.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x));
  return c == '.' ? 0 : digit(c);
}

std::string planerecord(const picture& p, const std::string& tail) {
  std::string planes[4];
  for (int y = 0; y < p.height; ++y) {
    unsigned word[4] = {0, 0, 0, 0};
    for (int x = 0; x < p.width; ++x) {
      // Bit 0 is the rightmost pixel, so art of width 5 uses bits 4 to 0: row 11112 puts 0x1E in
      // plane 0 and 0x01 in plane 1.
      int bit = p.width - 1 - x;
      int c = pixel(p, x, y);
      if (bit >= 16) continue;
      for (int k = 0; k < 4; ++k)
        if (c >> k & 1) word[k] |= 1u << bit;
    }
    for (int k = 0; k < 4; ++k) planes[k] += {static_cast<char>(word[k] >> 8), static_cast<char>(word[k] & 0xFF)};
  }
  return le16(p.width) + le16(p.height) + std::string("\xAA\xBB\xCC\xDD", 4) + planes[0] + planes[1] + planes[2] +
         planes[3] + tail;
}

std::string rawrecord(std::uint16_t w, std::uint16_t h, const std::string& rest) {
  return le16(w) + le16(h) + std::string(4, '\0') + rest;
}

std::string packed(const picture& p) {
  const int pw = paddedwidth(p.width);
  std::string img;
  for (int y = p.height - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(pw / 2), '\0');
    for (int x = 0; x < p.width; ++x) {
      // Columns that planerecord leaves out must be 0 here too. Row 11112 packs to the bytes 11 11
      // 20 00, even columns in the high nibble.
      int c = p.width - 1 - x >= 16 ? 0 : pixel(p, x, y);
      row[static_cast<std::size_t>(x / 2)] |= static_cast<char>(x % 2 == 0 ? c << 4 : c);
    }
    img += row;
  }
  return img;
}

std::string library::bytes() const {
  std::vector<std::uint16_t> table;
  if (ends) {
    table = *ends;
  } else {
    std::uint16_t total = 0;
    // Ends count record bytes alone, without the gap, and wrap at 65536: sizes 12 and 20 give 12
    // and 32.
    for (const auto& r : records) table.push_back(total = static_cast<std::uint16_t>(total + r.size()));
  }
  std::string body;
  for (std::uint16_t e : table) body += le16(0x5A5A) + le16(e);
  body += gap;
  for (const auto& r : records) body += r;
  std::string file = magic + le32(0) + le32(count.value_or(static_cast<std::uint32_t>(table.size()))) + body;
  // Patched in last because the default is the size of the whole file, this field included. It is
  // taken before the cut, so a shortened file still declares its full length.
  file.replace(4, 4, le32(static_cast<std::uint32_t>(length.value_or(static_cast<std::int32_t>(file.size())))));
  if (cut) file.resize(*cut);
  return file;
}

std::string indexedbmp(const bmpspec& s) {
  const unsigned w = s.art.width, h = s.art.height;
  // Rows round up to 4 bytes: 5 pixels at 4 bits need 20 bits, so 4 bytes; at 24 bits they need
  // 120, so 16.
  const unsigned rowbytes = (w * s.bits + 31) / 32 * 4;
  const bool indexed = s.bits <= 8;
  const unsigned entries = indexed ? 1u << s.bits : 0;
  const unsigned masks = s.compression == 3 && s.infosize == 40 ? 12 : 0;
  const unsigned offbits = 14 + s.infosize + masks + 4 * entries;
  std::string f = "BM" + le32(offbits + rowbytes * h) + le32(0) + le32(offbits);
  std::string info = le32(s.infosize) + le32(w) + le32(s.topdown ? -static_cast<std::int32_t>(h) : h) + le16(1) +
                     le16(static_cast<std::uint16_t>(s.bits)) + le32(s.compression) + le32(0) + le32(2835) +
                     le32(2835) + le32(entries) + le32(0);
  if (s.compression == 3) info += le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF);
  // The masks start at byte 40: behind a 40-byte header they are 12 extra bytes, while a longer
  // header contains them and is filled up with zeros.
  info.resize(s.infosize + masks, '\0');
  f += info;
  // Colour i as blue, green, red; black past the given ones.
  const auto bgr = [&](unsigned i) {
    const std::size_t at = 7 * static_cast<std::size_t>(i);
    const unsigned v =
        at + 6 <= s.colours.size() ? static_cast<unsigned>(std::stoul(s.colours.substr(at, 6), nullptr, 16)) : 0;
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16)};
  };
  for (unsigned i = 0; i < entries; ++i) f += bgr(i) + '\0';
  for (unsigned fy = 0; fy < h; ++fy) {
    const unsigned y = s.topdown ? fy : h - 1 - fy;
    std::string row(rowbytes, '\0');
    for (unsigned x = 0; x < w; ++x) {
      char c = s.art.rows[y][x];
      unsigned v = c == '.' ? 0 : static_cast<unsigned>(std::stoi(std::string(1, c), nullptr, 16));
      if (s.bits == 8)
        row[x] = static_cast<char>(v);
      else if (s.bits == 4)
        row[x / 2] |= static_cast<char>(x % 2 == 0 ? v << 4 : v);
      else
        row.replace(s.bits / 8 * x, 3, bgr(v));
    }
    f += row;
  }
  return f;
}

picture tilepicture(std::size_t i) {
  picture p = ramp(16, 16);
  for (auto& row : p.rows)
    for (char& c : row) c = "0123456789ABCDEF"[(digit(c) + i) % 16];
  // One mark per tile makes each distinct even where the ramp repeats.
  p.rows[0][i % 16] = 'F';
  // Tiles 1 and 17 share shift and top mark; only this mark, in column 0 or 1, separates them.
  p.rows[15][(i / 16) % 16] = '0';
  return p;
}

library tiles(std::size_t n) {
  library lib;
  for (std::size_t i = 0; i < n; ++i) lib.records.push_back(planerecord(tilepicture(i)));
  return lib;
}

}  // namespace gktest
