// SPDX-License-Identifier: MIT
#include "tlbrwrite.h"

#include <bit>
#include <cstring>

#include "le.h"

namespace gridkit {

namespace {

// A record's head: width, height, then the bytes not interpreted; the
// plane words follow.
std::uint8_t* puthead(std::uint8_t* rec, std::uint16_t width, std::uint16_t height) {
  return put32(put16(put16(rec, width), height), 0);
}

// Plane words are big-endian.
void putplaneword(std::uint8_t* w, std::uint16_t word) {
  w[0] = static_cast<std::uint8_t>(word >> 8);
  w[1] = static_cast<std::uint8_t>(word);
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

void encoderecordinto(std::uint8_t* rec, const indexedpicture& p) {
  std::uint8_t* at = puthead(rec, p.width, p.height);
  const std::size_t planebytes = 2u * p.height;
  for (std::size_t y = 0; y < p.height; ++y) {
    // The row's plane words, the leftmost column highest.
    std::uint32_t words[record_planes] = {};
    gatherplanewords(p.pixels.data() + y * p.width, p.width, words);
    for (std::size_t k = 0; k < record_planes; ++k)
      putplaneword(at + planebytes * k + 2 * y, static_cast<std::uint16_t>(words[k]));
  }
}

std::vector<std::uint8_t> encoderecord(const indexedpicture& p) {
  std::vector<std::uint8_t> rec(recordsize(p.height));
  encoderecordinto(rec.data(), p);
  return rec;
}

void encodefourbitrecord(std::uint8_t* rec, std::uint16_t width, std::uint16_t height, const std::uint8_t* toprow,
                         std::ptrdiff_t rowstep) {
  std::uint8_t* at = puthead(rec, width, height);
  const std::size_t planebytes = 2u * height;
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
    const std::uint64_t planes = sixteenplanes(nibbles >> unused);
    // Each word's two bytes swapped, then the words stored in the machine's
    // order: big-endian plane words either way.
    const std::uint64_t words = std::endian::native == std::endian::little
                                    ? (planes >> 8 & 0x00FF00FF00FF00FFu) | (planes & 0x00FF00FF00FF00FFu) << 8
                                    : planes;
    for (std::size_t k = 0; k < record_planes; ++k) {
      const auto word = static_cast<std::uint16_t>(words >> (16 * k));
      std::memcpy(at + planebytes * k + 2 * y, &word, sizeof word);
    }
  }
}

librarybuffer::librarybuffer(std::size_t count) : tableend_(tlbr_head_size + tlbr_entry_size * count) {
  bytes_.reserve(tableend_ + library_records_max);
  bytes_.resize(tableend_);
  std::memcpy(bytes_.data(), tlbr_magic, sizeof tlbr_magic);
  put32(bytes_.data() + 8, static_cast<std::uint32_t>(count));  // count
}

std::uint8_t* librarybuffer::addrecord(std::size_t size) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + size);
  std::uint8_t* entry = bytes_.data() + tlbr_head_size + tlbr_entry_size * added_++;
  put16(put16(entry, 0), static_cast<std::uint16_t>(recordbytes()));  // not interpreted, end offset
  return bytes_.data() + at;
}

std::span<const std::uint8_t> librarybuffer::finish() {
  put32(bytes_.data() + 4, static_cast<std::uint32_t>(bytes_.size()));  // length of file
  return bytes_;
}

std::vector<std::uint8_t> encodelibrary(std::span<const std::vector<std::uint8_t>> records) {
  librarybuffer lib(records.size());
  for (const auto& r : records) std::memcpy(lib.addrecord(r.size()), r.data(), r.size());
  const auto whole = lib.finish();
  return {whole.begin(), whole.end()};
}

}  // namespace gridkit
