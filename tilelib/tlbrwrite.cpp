#include "tlbrwrite.h"

#include "le.h"

namespace gridkit {

std::vector<std::uint8_t> encoderecord(const indexedpicture& p) {
  std::vector<std::uint8_t> rec;
  rec.reserve(recordsize(p.height));
  append16(rec, p.width);   // width
  append16(rec, p.height);  // height
  append32(rec, 0); // not interpreted
  for (std::size_t k = 0; k < record_planes; ++k)
    for (std::size_t y = 0; y < p.height; ++y) {
      unsigned word = 0;
      for (std::size_t x = 0; x < p.width; ++x)
        if (p.pixels[y * p.width + x] >> k & 1u) word |= 1u << (p.width - 1 - x);
      rec.push_back(static_cast<std::uint8_t>(word >> 8));  // plane words are big-endian
      rec.push_back(static_cast<std::uint8_t>(word));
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
  append32(lib, static_cast<std::uint32_t>(records.size())); // count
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
