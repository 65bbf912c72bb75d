#include "tlbrwrite.h"

namespace gridkit {

namespace {
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
}  // namespace

bool decodable(std::uint16_t width, std::uint16_t height) {
  const std::uint32_t pixels = std::uint32_t{width} * height;
  const std::size_t padded = paddedwidth(width);
  return width >= 1 && width <= plane_columns && pixels >= 1 && pixels <= max_pixels &&
         padded * height / 2 <= image_buffer_size && recordsize(height) <= record_buffer_size;
}

std::vector<std::uint8_t> encoderecord(const indexedpicture& p) {
  std::vector<std::uint8_t> rec;
  rec.reserve(recordsize(p.height));
  put16(rec, p.width);   // width
  put16(rec, p.height);  // height
  put32(rec, 0);         // not interpreted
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
  put32(lib, static_cast<std::uint32_t>(tableend + total));  // length of file
  put32(lib, static_cast<std::uint32_t>(records.size()));    // count
  std::size_t end = 0;
  for (const auto& r : records) {
    end += r.size();
    put16(lib, 0);                                // not interpreted
    put16(lib, static_cast<std::uint32_t>(end));  // end offset
  }
  for (const auto& r : records) lib.insert(lib.end(), r.begin(), r.end());
  return lib;
}

}  // namespace gridkit
