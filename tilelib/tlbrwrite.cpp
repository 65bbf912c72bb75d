// SPDX-License-Identifier: MIT
#include "tlbrwrite.h"

#include <bit>
#include <cstring>

#include "le.h"

namespace gridkit {

// Builds a TLBR library in memory in two separate steps. Each picture first becomes a record, its
// pixels regrouped into four bit-planes behind a small header; the finished records are then
// joined behind a file header and offset table. The second step uses only the records' sizes and
// bytes, never their contents.
std::vector<std::uint8_t> encoderecord(const indexedpicture& p) {
  std::vector<std::uint8_t> rec(recordsize(p.height));
  std::uint8_t* at = put16(put16(rec.data(), p.width), p.height);  // width, height
  at = put32(at, 0);                                               // not interpreted
  const std::size_t planebytes = 2u * p.height;
  for (std::size_t y = 0; y < p.height; ++y) {
    // The row's plane words, the leftmost column highest.
    std::uint32_t words[record_planes] = {};
    gatherplanewords(p.pixels.data() + y * p.width, p.width, words);
    for (std::size_t k = 0; k < record_planes; ++k) {
      const auto word = static_cast<std::uint16_t>(words[k]);
      // Planes lie one after another, a word a row: at height 16, plane 2 of row 3 goes 2 * 32 + 6
      // = 70 bytes past the record's header.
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
  // The reader finds the first record by taking the last end offset from this length, so it must
  // count header, table and records exactly.
  append32(lib, static_cast<std::uint32_t>(tableend + total));  // length of file
  append32(lib, static_cast<std::uint32_t>(records.size()));    // count
  std::size_t end = 0;
  for (const auto& r : records) {
    // A running sum: records of 40 and 72 bytes get ends 40 and 112. An empty record repeats the
    // end before it, which reads back as length 0.
    end += r.size();
    append16(lib, 0);                                // not interpreted
    append16(lib, static_cast<std::uint16_t>(end));  // end offset
  }
  for (const auto& r : records) lib.insert(lib.end(), r.begin(), r.end());
  return lib;
}

}  // namespace gridkit
