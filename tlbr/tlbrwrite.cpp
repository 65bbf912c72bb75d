// SPDX-License-Identifier: MIT
#include "tlbrwrite.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "le.h"

namespace gridkit {

namespace {

// A record's head: width, height, then bytes 4..7 (kept, or 0); the plane
// words follow.
std::uint8_t* puthead(std::uint8_t* rec, std::uint16_t width, std::uint16_t height,
                      std::span<const std::uint8_t> kept = {}) {
  std::uint8_t* at = put32(put16(put16(rec, width), height), 0);
  if (!kept.empty()) std::memcpy(rec + 4, kept.data(), 4);
  return at;
}

// A plane word as the record holds it, big-endian.
constexpr std::uint16_t get16be(const std::uint8_t* w) { return static_cast<std::uint16_t>(w[0] << 8 | w[1]); }

// Row y's four plane words (plane k in bits 16k..16k+15) into the planes
// of a record of this height: big-endian words, plane k's rows after
// plane k-1's.
void putrowplanes(std::uint8_t* planes, std::size_t height, std::size_t y, std::uint64_t words) {
  for (std::size_t k = 0; k < record_planes; ++k) {
    const auto word = static_cast<std::uint16_t>(words >> (plane_word_bits * k));
    std::uint8_t* w = planes + 2 * (height * k + y);
    w[0] = static_cast<std::uint8_t>(word >> 8);
    w[1] = static_cast<std::uint8_t>(word);
  }
}

// Swaps the bits of x under mask with those shift places above them.
constexpr std::uint64_t deltaswap(std::uint64_t x, std::uint64_t mask, unsigned shift) {
  const std::uint64_t t = ((x >> shift) ^ x) & mask;
  return x ^ t ^ (t << shift);
}

// Sixteen 4-bit indexes, the first in the highest nibble, as their four
// 16-bit plane words, plane k in bits 16k..16k+15, the first index highest.
// Bit 16a + 4b + k (index 15 - 4a - b, plane k) moves to 16k + 4a + b: two
// swaps of b and k within each 16 bits, then two of a and k.
constexpr std::uint64_t sixteenplanes(std::uint64_t nibbles) {
  nibbles = deltaswap(nibbles, 0x0A0A0A0A0A0A0A0Au, 3);   // index bits 0 and 2
  nibbles = deltaswap(nibbles, 0x00CC00CC00CC00CCu, 6);   // 1 and 3
  nibbles = deltaswap(nibbles, 0x0000F0F00000F0F0u, 12);  // 2 and 4
  return deltaswap(nibbles, 0x00000000FF00FF00u, 24);     // 3 and 5
}

// Eight bytes, the first the highest.
std::uint64_t frombigendian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

}  // namespace

void encoderecordinto(std::uint8_t* rec, std::uint16_t width, std::uint16_t height, const std::uint8_t* toprow,
                      std::ptrdiff_t rowstep, const recordkept& kept) {
  std::uint8_t* planes = puthead(rec, width, height, kept.head);
  const std::size_t carried = std::min<std::size_t>(width, plane_columns);
  const std::uint8_t* row = toprow + (width - carried);
  for (std::size_t y = 0; y < height; ++y, row += rowstep) {
    std::uint32_t words[record_planes] = {};
    gatherplanewords(row, carried, words);
    std::uint64_t four = 0;
    for (std::size_t k = 0; k < record_planes; ++k) {
      std::uint32_t word = words[k];
      if (!kept.beyond.empty()) word |= get16be(kept.beyond.data() + 2 * (height * k + y));
      four |= std::uint64_t{static_cast<std::uint16_t>(word)} << (plane_word_bits * k);
    }
    putrowplanes(planes, height, y, four);
  }
}

std::vector<std::uint8_t> encoderecord(const indexedpicture& p) {
  std::vector<std::uint8_t> rec(recordsize(p.height));
  encoderecordinto(rec.data(), p);
  return rec;
}

void encodefourbitrecord(std::uint8_t* rec, std::uint16_t width, std::uint16_t height, const std::uint8_t* toprow,
                         std::ptrdiff_t rowstep) {
  std::uint8_t* planes = puthead(rec, width, height);
  // A row of up to 8 columns is 4 bytes in the file, of more 8; what lies
  // past the last column (padding, the odd column's other nibble) is
  // shifted out, which leaves column x at bit width-1-x of its plane word.
  const bool wide = width > 8;
  const unsigned unused = 4 * (plane_word_bits - width);
  const std::uint8_t* row = toprow;
  for (std::size_t y = 0; y < height; ++y, row += rowstep) {
    std::uint64_t nibbles;
    if (wide) {
      nibbles = frombigendian64(row);
    } else {
      std::uint8_t four[8] = {};
      std::memcpy(four, row, 4);
      nibbles = frombigendian64(four);
    }
    putrowplanes(planes, height, y, sixteenplanes(nibbles >> unused));
  }
}

librarybuffer::librarybuffer(std::size_t count, std::span<const std::uint8_t> gap)
    : recordsat_(tlbr_head_size + tlbr_entry_size * count + gap.size()) {
  bytes_.reserve(recordsat_ + library_records_max);
  bytes_.resize(recordsat_);
  std::memcpy(bytes_.data(), tlbr_magic, sizeof tlbr_magic);
  put32(bytes_.data() + 8, static_cast<std::uint32_t>(count));  // count
  if (!gap.empty()) std::memcpy(bytes_.data() + recordsat_ - gap.size(), gap.data(), gap.size());
}

std::uint8_t* librarybuffer::addrecord(std::size_t size) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + size);
  std::uint8_t* entry = bytes_.data() + tlbr_head_size + tlbr_entry_size * added_++;
  put16(entry + tlbr_entry_end_at, static_cast<std::uint16_t>(recordbytes()));  // end offset
  return bytes_.data() + at;
}

void librarybuffer::keepentrybytes(std::span<const std::uint8_t> table) {
  for (std::size_t i = 0; 2 * i + 1 < table.size(); ++i)
    std::memcpy(bytes_.data() + tlbr_head_size + tlbr_entry_size * i, table.data() + 2 * i, 2);
}

std::span<const std::uint8_t> librarybuffer::finish(std::span<const std::uint8_t> after, std::int32_t emptylength) {
  const bool empty = get32(bytes_.data() + 8) == 0;
  put32(bytes_.data() + 4, empty ? static_cast<std::uint32_t>(emptylength) : static_cast<std::uint32_t>(bytes_.size()));
  bytes_.insert(bytes_.end(), after.begin(), after.end());
  return bytes_;
}

std::vector<std::uint8_t> encodelibrary(std::span<const std::vector<std::uint8_t>> records) {
  librarybuffer lib(records.size());
  for (const auto& r : records) std::memcpy(lib.addrecord(r.size()), r.data(), r.size());
  const auto whole = lib.finish();
  return {whole.begin(), whole.end()};
}

}  // namespace gridkit
