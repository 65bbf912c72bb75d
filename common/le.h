// SPDX-License-Identifier: MIT
// Little-endian fields, the byte order of every number in the kit's formats
// but the plane words of a library record.
#pragma once

#include <cstdint>
#include <vector>

namespace gridkit {

constexpr std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
constexpr std::uint32_t get32(const std::uint8_t* p) {
  return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}

// Each put writes its field at p and returns the place after it.
constexpr std::uint8_t* put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  return p + 2;
}
constexpr std::uint8_t* put32(std::uint8_t* p, std::uint32_t v) {
  return put16(put16(p, static_cast<std::uint16_t>(v)), static_cast<std::uint16_t>(v >> 16));
}

// The same, appended to a growing file image.
inline void append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  std::uint8_t b[2];
  put16(b, v);
  out.insert(out.end(), b, b + 2);
}
inline void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  put32(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace gridkit
