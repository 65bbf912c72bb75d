// SPDX-License-Identifier: MIT
#include <array>
#include <charconv>
#include <cstring>

#include "objecttypes.h"
#include "tmx.h"

namespace gridkit {

namespace {
void number(std::string& out, unsigned long v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
}  // namespace

std::string maptext(const fieldgrid& field) {
  std::string t;
  t.reserve(20000);
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"64\" height=\"64\" "
       "tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"2\" nextobjectid=\"1\">\n"
       " <tileset firstgid=\"1\" source=\"";
  t += tileset_file;
  t += "\"/>\n <layer id=\"1\" name=\"field\" width=\"64\" height=\"64\">\n  <data encoding=\"csv\">\n";
  // Tiled's CSV: one map row a line, a comma after every cell but the last.
  // Each cell's text with its comma comes from a table of the 256 tiles.
  static constexpr auto cells = [] {
    struct celltext {
      char text[4];  // the number and its comma
      std::uint8_t size;
    };
    std::array<celltext, 256> all{};
    for (unsigned n = 0; n < 256; ++n) {
      celltext& e = all[n];
      const unsigned gid = n + first_gid;
      std::size_t k = 0;
      if (gid >= 100) e.text[k++] = static_cast<char>('0' + gid / 100);
      if (gid >= 10) e.text[k++] = static_cast<char>('0' + gid / 10 % 10);
      e.text[k++] = static_cast<char>('0' + gid % 10);
      e.text[k++] = ',';
      e.size = static_cast<std::uint8_t>(k);
    }
    return all;
  }();
  const std::size_t head = t.size();
  t.resize(head + field_side * field_side * 4 + field_side);
  char* at = t.data() + head;
  for (std::size_t r = 0; r < field_side; ++r) {
    for (std::size_t c = 0; c < field_side; ++c) {
      const auto& e = cells[field[cellindex(r, c)]];
      std::memcpy(at, e.text, sizeof e.text);
      at += e.size;
    }
    *at++ = '\n';
  }
  // No comma after the last cell.
  at[-2] = '\n';
  t.resize(static_cast<std::size_t>(at - 1 - t.data()));
  t += "</data>\n </layer>\n</map>\n";
  return t;
}

std::string tilesettext() {
  std::string t;
  t.reserve(40000);
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<tileset version=\"1.8\" name=\"terrain\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"256\" "
       "columns=\"16\">\n <image source=\"";
  t += tilesheet_file;
  t += "\" width=\"256\" height=\"256\"/>\n";
  // Each tile's object type, by name as its Tiled type and by number.
  for (unsigned n = 0; n < 256; ++n) {
    const std::uint8_t type = objecttype(static_cast<std::uint8_t>(n));
    t += " <tile id=\"";
    number(t, n);
    t += "\" type=\"";
    t += objecttype_names[type];
    t += "\">\n  <properties>\n   <property name=\"objecttype\" type=\"int\" value=\"";
    number(t, type);
    t += "\"/>\n  </properties>\n </tile>\n";
  }
  t += "</tileset>\n";
  return t;
}

}  // namespace gridkit
