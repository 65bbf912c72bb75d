// SPDX-License-Identifier: MIT
#include "tlbrwrite.h"

#include <array>

#include "le.h"

namespace gridkit {

namespace {
// A colour's bit k at bit 16k: the four planes' bits of one pixel.
constexpr std::array<std::uint64_t, 16> planebits = [] {
  std::array<std::uint64_t, 16> bits{};
  for (unsigned v = 0; v < 16; ++v)
    for (unsigned k = 0; k < record_planes; ++k)
      if (v >> k & 1u) bits[v] |= std::uint64_t{1} << (plane_word_bits * k);
  return bits;
}();
}  // namespace

std::vector<std::uint8_t> encoderecord(const indexedpicture& p) {
  std::vector<std::uint8_t> rec(recordsize(p.height));
  std::uint8_t* at = put16(put16(rec.data(), p.width), p.height);  // width, height
  at = put32(at, 0);                                               // not interpreted
  const std::size_t planebytes = 2u * p.height;
  for (std::size_t y = 0; y < p.height; ++y) {
    // The four plane words of the row side by side in one number, 16 bits
    // each, shifted along one pixel at a time: the leftmost ends highest.
    std::uint64_t words = 0;
    const std::uint8_t* px = p.pixels.data() + y * p.width;
    for (std::size_t x = 0; x < p.width; ++x) words = words << 1 | planebits[px[x] & 0x0F];
    for (std::size_t k = 0; k < record_planes; ++k) {
      const auto word = static_cast<std::uint16_t>(words >> (plane_word_bits * k));
      std::uint8_t* w = at + planebytes * k + 2 * y;
      w[0] = static_cast<std::uint8_t>(word >> 8);  // plane words are big-endian
      w[1] = static_cast<std::uint8_t>(word);
    }
  }
  return rec;
}

std::vector<std::uint8_t> encodelibrary(std::span<const std::vector<std::uint8_t>> records) {
  std::size_t total = 0;
  for (const auto& r : records) total += r.size();
  const std::size_t tableend = tlbr_head_size + tlbr_entry_size * records.size();
  std::vector<std::uint8_t> lib;
  lib.reserve(tableend + total);
  for (char c : tlbr_magic) lib.push_back(static_cast<std::uint8_t>(c));
  append32(lib, static_cast<std::uint32_t>(tableend + total));  // length of file
  append32(lib, static_cast<std::uint32_t>(records.size()));    // count
  std::size_t end = 0;
  for (const auto& r : records) {
    end += r.size();
    append16(lib, 0);                                // not interpreted
    append16(lib, static_cast<std::uint16_t>(end));  // end offset
  }
  for (const auto& r : records) lib.insert(lib.end(), r.begin(), r.end());
  return lib;
}

}  // namespace gridkit
