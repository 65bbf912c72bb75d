// SPDX-License-Identifier: MIT
#include "tlbr.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "le.h"
#include "tlbrlog.h"
#include "tool.h"

namespace gridkit {

namespace {

// The reader's one-line failure, unless it reads quietly.
bool fail(tlbrlibrary& lib, const char* message) {
  lib.failure = message;
  if (lib.logging) say("%s", message);
  return false;
}

// Entries are read in blocks, so the table grows only as far as the file
// really holds entries, whatever the header claims.
constexpr std::size_t table_block = 1024;

// Eight plane bits, leftmost pixel first, spread to the low bit of each
// nibble of four packed bytes: byte j of the row is bits 8j..8j+7.
constexpr std::array<std::uint32_t, 256> nibblespread = [] {
  std::array<std::uint32_t, 256> spread{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned c = 0; c < 8; ++c)
      if (v >> (7 - c) & 1u) spread[v] |= 1u << (8 * (c / 2) + (c % 2 == 0 ? 4 : 0));
  return spread;
}();

// The records are read in large pieces, as many bytes as the records still
// need and the window takes: a library of many small bitmaps costs a read
// per window, not one per bitmap.
void fillwindow(tlbrlibrary& lib) {
  std::memmove(lib.window.data(), lib.window.data() + lib.windowat, lib.windowend - lib.windowat);
  lib.windowend -= lib.windowat;
  lib.windowat = 0;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(lib.window.size() - lib.windowend, lib.unread));
  const std::size_t got = std::fread(lib.window.data() + lib.windowend, 1, want, lib.stream);
  lib.windowend += got;
  lib.unread = got < want ? 0 : lib.unread - got;  // a stream that ended gives nothing more
}

// The next size bytes of the records, whole in the window; nullptr when the
// stream ends first.
const std::uint8_t* take(tlbrlibrary& lib, std::size_t size) {
  if (lib.windowend - lib.windowat < size) {
    fillwindow(lib);
    if (lib.windowend < size) return nullptr;
  }
  const std::uint8_t* at = lib.window.data() + lib.windowat;
  lib.windowat += size;
  return at;
}

// Goes over the next size bytes of the records; false when the stream ends
// first.
bool pass(tlbrlibrary& lib, std::uint64_t size) {
  for (;;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, lib.windowend - lib.windowat));
    lib.windowat += n;
    size -= n;
    if (size == 0) return true;
    fillwindow(lib);
    if (lib.windowend == 0) return false;
  }
}

bool readtable(tlbrlibrary& lib) {
  lib.lengths.clear();
  for (std::uint32_t left = lib.count; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, table_block);
    const std::uint8_t* block = take(lib, n * tlbr_entry_size);
    if (block == nullptr) return false;
    const std::size_t at = lib.lengths.size();
    lib.lengths.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) lib.lengths[at + i] = get16(block + i * tlbr_entry_size + tlbr_entry_end_at);
    left -= static_cast<std::uint32_t>(n);
  }
  return true;
}

// A record the stream ended inside: nothing of it is held.
bitmapstatus cutshort(tlbrlibrary& lib) {
  lib.record = lib.window.data();
  lib.held = 0;
  return bitmapstatus::cutshort;
}

}  // namespace

bool opentlbr(std::FILE* stream, tlbrlibrary& lib) {
  // Every byte goes through the window, so the stream keeps no buffer of
  // its own: each read lands where it is used.
  lib.stream = stream;
  lib.failure = nullptr;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  singlethreaded(stream);
  lib.lengths.clear();
  lib.datastart = 0;
  lib.record = lib.window.data();
  lib.held = 0;
  lib.unskipped = 0;
  lib.unread = std::numeric_limits<std::uint64_t>::max();  // until the table tells
  lib.windowat = lib.windowend = 0;

  const std::uint8_t* field = take(lib, 4);
  if (field == nullptr) return fail(lib, msg_short);
  if (std::memcmp(field, tlbr_magic, sizeof tlbr_magic) != 0) return fail(lib, "Not a TLBR file\n");
  if ((field = take(lib, 4)) == nullptr) return fail(lib, msg_short);
  lib.length = static_cast<std::int32_t>(get32(field));
  if (lib.logging) loglength(lib.length);
  if ((field = take(lib, 4)) == nullptr) return fail(lib, msg_short);
  lib.count = get32(field);
  if (lib.logging) logcount(lib.count);
  if (lib.count == 0) return true;

  // The table must fit between the header and the end the header gives.
  const std::int64_t tableend = tlbr_head_size + std::int64_t{tlbr_entry_size} * lib.count;
  if (tableend > lib.length) return fail(lib, "Offset table does not fit in file\n");
  if (lib.counted != nullptr) lib.counted(lib.count);
  if (!readtable(lib)) return fail(lib, msg_short);

  lib.datastart = lib.length - lib.lengths.back();
  if (lib.datastart < tableend) return fail(lib, "Records overlap offset table\n");
  for (std::size_t i = lib.lengths.size() - 1; i > 0; --i)
    lib.lengths[i] = static_cast<std::uint16_t>(lib.lengths[i] - lib.lengths[i - 1]);

  // From here on the stream gives only what the gap and the records still
  // need beyond what the window holds.
  const auto gap = static_cast<std::uint64_t>(lib.datastart - tableend);
  std::uint64_t records = 0;
  for (const std::uint16_t length : lib.lengths) records += length;
  const std::size_t held = lib.windowend - lib.windowat;
  lib.unread = gap + records > held ? gap + records - held : 0;
  // Bytes between the table and the records mean nothing: a gap beyond the
  // window is sought over, and a stream that cannot seek (a pipe) reads
  // over it before the first record.
  if (gap > held && std::fseek(stream, lib.datastart, SEEK_SET) == 0) {
    lib.windowat = lib.windowend = 0;
    lib.unread = records;
  } else {
    lib.unskipped = gap;
  }
  return true;
}

std::FILE* eopenlibrary(const char* name, tlbrlibrary& lib, wording how) {
  namebuf path;
  eformname(path, name, ".tlb");
  std::FILE* in = openinput(path);
  if (in == nullptr && how == wording::original) die("Failed to open .TLB file\n");
  if (in == nullptr) die("Failed to open %s: %s\n", path, inputreason(errno));
  if (!opentlbr(in, lib)) std::exit(status_error);
  return in;
}

bitmapstatus readbitmapslowly(tlbrlibrary& lib, std::uint32_t index, tlbrbitmap& bm) {
  const std::size_t length = lib.lengths[index];
  if (lib.unskipped > 0 && !pass(lib, std::exchange(lib.unskipped, 0))) return cutshort(lib);
  lib.held = std::min(length, record_buffer_size);
  lib.record = take(lib, lib.held);
  if (lib.record == nullptr) return cutshort(lib);
  holdsizes(lib, bm);
  // Only a record too long to decode goes on past its held part, and going
  // over it may refill the window under the held part.
  if (length > lib.held && !pass(lib, length - lib.held)) return cutshort(lib);
  return statusof(length, bm);
}

void decodebitmap(const tlbrlibrary& lib, tlbrbitmap& bm) { decodebitmap(lib, bm, bm.image.data()); }

// Each plane word is shifted so that column 0 is its bit 15 (the bits past
// the width drop out), and its two bytes are spread and weighted by the
// plane; columns past the width, the padding, come out 0.
void decodenarrow(const std::uint8_t* planes, std::size_t h, unsigned width, std::size_t rowbytes, std::uint8_t* out) {
  const unsigned shift = plane_word_bits - width;
  for (std::size_t r = 0; r < h; ++r, out -= rowbytes) {
    std::uint32_t left = 0, right = 0;
    for (unsigned k = 0; k < record_planes; ++k) {
      const std::uint8_t* w = planes + 2 * (h * k + r);  // big-endian; planes h words apart
      const unsigned word = ((w[0] << 8 | w[1]) << shift) & 0xFFFFu;
      left |= nibblespread[word >> 8] << k;
      right |= nibblespread[word & 0xFFu] << k;
    }
    put32(out, left);
    if (rowbytes > 4) put32(out + 4, right);
  }
}

// Wider bitmaps: only the last 16 columns of a row have bits; the others
// are 0. Rare.
void decodewide(const std::uint8_t* planes, std::size_t h, unsigned width, std::uint8_t* out, std::size_t rowbytes) {
  for (std::size_t r = 0; r < h; ++r, out -= rowbytes) {
    unsigned plane[record_planes];
    for (std::size_t k = 0; k < record_planes; ++k) {
      const std::uint8_t* w = planes + 2 * (h * k + r);
      plane[k] = w[0] << 8 | w[1];  // big-endian
    }
    std::fill(out, out + rowbytes, 0);
    for (unsigned b = 0; b < plane_word_bits; ++b) {
      const unsigned x = width - 1u - b;
      unsigned colour = 0;
      for (std::size_t k = 0; k < record_planes; ++k) colour |= ((plane[k] >> b) & 1u) << k;
      out[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? colour << 4 : colour);
    }
  }
}

void closetlbr(tlbrlibrary& lib) { std::vector<std::uint16_t>().swap(lib.lengths); }

}  // namespace gridkit
