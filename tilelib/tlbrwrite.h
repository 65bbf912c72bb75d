// Writing TLBR libraries: the inverse of the reader, in the layout of tlbr.h.
// Uninterpreted bytes (entry bytes 0..1, record bytes 4..7) are written as 0,
// and the records follow the table with no gap, so a library read back and
// written again is the same byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tlbr.h"

namespace gridkit {

// One colour index (0..15) a pixel, top row first.
struct indexedpicture {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height
};

inline constexpr std::size_t plane_columns = plane_word_bits;
inline constexpr std::size_t library_records_max = 65535;  // end offsets are 16 bits

// Whether the reader decodes a bitmap of this size: at most 16 columns, and
// within its size test and buffers.
bool decodable(std::uint16_t width, std::uint16_t height);

constexpr std::size_t recordsize(std::uint16_t height) { return record_head_size + record_planes * 2 * height; }

// The record of a decodable picture.
std::vector<std::uint8_t> encoderecord(const indexedpicture& p);

// The whole library of the records, in order; the caller keeps their total
// within library_records_max.
std::vector<std::uint8_t> encodelibrary(std::span<const std::vector<std::uint8_t>> records);

}  // namespace gridkit
