// SPDX-License-Identifier: MIT
// Writing TLBR libraries: the inverse of the reader, in the layout of tlbr.h.
// Uninterpreted bytes (entry bytes 0..1, record bytes 4..7) are written as 0,
// and the records follow the table with no gap, so a library read back and
// written again is the same byte for byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tlbr.h"

namespace gridkit {

inline constexpr std::size_t plane_columns = plane_word_bits;
inline constexpr std::size_t library_records_max = 65535;  // end offsets are 16 bits

// Whether a picture of this size can be written so that the reader decodes
// it: 1 to 16 columns, and a whole record the reader takes.
constexpr bool decodable(std::uint16_t width, std::uint16_t height) {
  return width >= 1 && width <= plane_columns && decodablerecord(recordsize(height), width, height);
}

// The pictures a library takes.
inline constexpr bmpsizes library_picture_sizes{plane_columns, decodable};

// What a record keeps beyond its pixels, empty for zeros: record bytes
// 4..7, and the plane bits left of a narrow bitmap's first column (the
// four planes' words, masked to those bits), which the reader never shows.
struct recordkept {
  std::span<const std::uint8_t> head;    // 4 bytes, or none
  std::span<const std::uint8_t> beyond;  // 8 * height bytes, or none
};

// The one record encoder: the head, then each row's plane words, which
// the row sources below give as four 16-bit words, plane k in bits
// 16k..16k+15, the first column highest.
//
// From colour indexes, one a byte, the top row at toprow and each next one
// rowstep bytes on: a bitmap of any width, of which the last 16 columns are
// carried (the reader shows only those; the caller sees that the others
// are colour 0). As a vector, or into recordsize(height) bytes at rec.
void encoderecordinto(std::uint8_t* rec, std::uint16_t width, std::uint16_t height, const std::uint8_t* toprow,
                      std::ptrdiff_t rowstep, const recordkept& kept = {});
std::vector<std::uint8_t> encoderecord(const indexedpicture& p);
inline void encoderecordinto(std::uint8_t* rec, const indexedpicture& p) {
  encoderecordinto(rec, p.width, p.height, p.pixels.data(), p.width);
}

// From a decodable 4-bit picture's BMP rows, two indexes a byte, the first
// in the high nibble, each index the library's: the top row at toprow,
// each next one rowstep bytes on. Bit swaps make a row's four words at
// once.
void encodefourbitrecord(std::uint8_t* rec, std::uint16_t width, std::uint16_t height, const std::uint8_t* toprow,
                         std::ptrdiff_t rowstep);

// Bit k of eight indexes, one a byte read little-endian (the first index
// lowest), gathered into a byte, the first index highest: eight columns of
// plane k at once.
constexpr std::uint8_t planebyte(std::uint64_t eight, unsigned k) {
  return static_cast<std::uint8_t>((((eight >> k) & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
}

// The plane words of n indexes of a row (one a byte), the first index
// highest: eight at a time where the machine reads bytes little-endian,
// then one by one.
inline void gatherplanewords(const std::uint8_t* row, std::size_t n, std::uint32_t (&words)[record_planes]) {
  std::size_t x = 0;
  if constexpr (std::endian::native == std::endian::little)
    for (; x + 8 <= n; x += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, row + x, sizeof eight);
      for (unsigned k = 0; k < record_planes; ++k) words[k] = words[k] << 8 | planebyte(eight, k);
    }
  for (; x < n; ++x)
    for (unsigned k = 0; k < record_planes; ++k) words[k] = words[k] << 1 | ((row[x] >> k) & 1u);
}

// The one library writer: the head and a table of count entries, the gap,
// then each record as it is added, and last what follows the header's
// length. The length of file and every end offset come from what is
// written. The caller adds count records and keeps their total within
// library_records_max (librarytoolarge says when it passes).
class librarybuffer {
 public:
  // gap: bytes between the table and the records, none for a plain library.
  explicit librarybuffer(std::size_t count, std::span<const std::uint8_t> gap = {});
  // Room for the next record, of this many bytes, entered in the table.
  std::uint8_t* addrecord(std::size_t size);
  // Entry bytes 0..1, which the reader does not interpret: 2 bytes an entry.
  void keepentrybytes(std::span<const std::uint8_t> table);
  std::size_t recordbytes() const { return bytes_.size() - recordsat_; }
  // The whole library, its length filled in, then after: bytes past the
  // length, which the reader never looks at. A library of no records has
  // no length to derive (the reader reads nothing by it): it gets
  // emptylength.
  std::span<const std::uint8_t> finish(std::span<const std::uint8_t> after = {},
                                       std::int32_t emptylength = tlbr_head_size);

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t recordsat_, added_ = 0;
};

// Whether records of this many bytes in all pass what 16-bit end offsets
// hold: the one bound of every tool that writes a library.
constexpr bool librarytoolarge(std::size_t recordbytes) { return recordbytes > library_records_max; }

// The whole library of the records, in order; the caller keeps their total
// within library_records_max.
std::vector<std::uint8_t> encodelibrary(std::span<const std::vector<std::uint8_t>> records);

}  // namespace gridkit
