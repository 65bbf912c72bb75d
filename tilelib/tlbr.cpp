#include "tlbr.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "le.h"
#include "tool.h"

namespace gridkit {

namespace {

constexpr char msg_short[] = "Short file\n";

void saylength(std::int32_t length) { say("Length of file: %ld\n", static_cast<long>(length)); }

// The count is printed as a signed number (-1 for 0xFFFFFFFF), as it always
// was: scripts read these lines.
void saycount(std::uint32_t count) {
  say("Number of bitmaps in file: %ld\n", static_cast<long>(static_cast<std::int32_t>(count)));
}

// The reader's one-line failure, unless it reads quietly.
bool fail(const tlbrlibrary& lib, const char* message) {
  if (lib.logging) say("%s", message);
  return false;
}

// Entries are read in blocks, so the table grows only as far as the file
// really holds entries, whatever the header claims.
constexpr std::size_t table_block = 1024;

bool readexact(std::FILE* in, void* dest, std::size_t size) { return std::fread(dest, 1, size, in) == size; }

// A little-endian field of the current record; bytes it does not hold are 0.
std::uint16_t recordfield(const tlbrlibrary& lib, std::size_t at) {
  const std::uint8_t bytes[2] = {at < lib.held ? lib.record[at] : std::uint8_t{0},
                                 at + 1 < lib.held ? lib.record[at + 1] : std::uint8_t{0}};
  return get16(bytes);
}

bool readtable(tlbrlibrary& lib) {
  std::uint8_t block[table_block * tlbr_entry_size];
  lib.lengths.clear();
  for (std::uint32_t left = lib.count; left > 0;) {
    std::size_t n = std::min<std::size_t>(left, table_block);
    if (!readexact(lib.stream, block, n * tlbr_entry_size)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* e = block + i * tlbr_entry_size + tlbr_entry_end_at;
      lib.lengths.push_back(get16(e));
    }
    left -= static_cast<std::uint32_t>(n);
  }
  return true;
}

// Eight plane bits, leftmost pixel first, spread to the low bit of each
// nibble of four packed bytes: byte j of the row is bits 8j..8j+7.
constexpr std::array<std::uint32_t, 256> nibblespread = [] {
  std::array<std::uint32_t, 256> spread{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned c = 0; c < 8; ++c)
      if (v >> (7 - c) & 1u) spread[v] |= 1u << (8 * (c / 2) + (c % 2 == 0 ? 4 : 0));
  return spread;
}();

// A row of at most 16 columns: the planes' words aligned so that column 0 is
// bit 15, then spread and weighted a byte of each plane at a time. Columns
// past the width, the padding, come out 0.
void decodenarrowrow(const std::uint16_t (&plane)[record_planes], unsigned width, std::uint8_t* out,
                     std::size_t rowbytes) {
  std::uint32_t left = 0, right = 0;
  for (unsigned k = 0; k < record_planes; ++k) {
    const unsigned word = (plane[k] << (plane_word_bits - width)) & 0xFFFFu;
    left |= nibblespread[word >> 8] << k;
    right |= nibblespread[word & 0xFFu] << k;
  }
  const std::uint32_t bytes[2] = {left, right};  // byte j of the row is bits 8j..8j+7
  if constexpr (std::endian::native == std::endian::little) {
    // A row of at most 16 columns is 4 or 8 bytes: copies of a fixed size
    // compile to single moves.
    if (rowbytes == 8)
      std::memcpy(out, bytes, 8);
    else
      std::memcpy(out, bytes, 4);
  } else {
    for (std::size_t j = 0; j < rowbytes; ++j) out[j] = static_cast<std::uint8_t>(bytes[j / 4] >> (8 * (j % 4)));
  }
}

// A wider row: only its last 16 columns have bits; the others are 0.
void decodewiderow(const std::uint16_t (&plane)[record_planes], unsigned width, std::uint8_t* out,
                   std::size_t rowbytes) {
  std::fill(out, out + rowbytes, 0);
  for (unsigned b = 0; b < plane_word_bits; ++b) {
    const unsigned x = width - 1u - b;
    unsigned colour = 0;
    for (std::size_t k = 0; k < record_planes; ++k) colour |= ((plane[k] >> b) & 1u) << k;
    out[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? colour << 4 : colour);
  }
}

// Reads and drops the part of a record beyond the record buffer.
bool discard(std::FILE* in, std::size_t size) {
  std::uint8_t sink[4096];
  while (size > 0) {
    std::size_t n = std::min(size, sizeof sink);
    if (!readexact(in, sink, n)) return false;
    size -= n;
  }
  return true;
}

}  // namespace

bool opentlbr(std::FILE* stream, tlbrlibrary& lib) {
  lib.stream = stream;
  std::setvbuf(stream, lib.streambuf.data(), _IOFBF, lib.streambuf.size());
  singlethreaded(stream);
  lib.lengths.clear();
  lib.datastart = 0;
  lib.held = 0;
  lib.unskipped = 0;

  std::uint8_t field[4];
  if (!readexact(stream, field, sizeof field)) return fail(lib, msg_short);
  if (std::memcmp(field, tlbr_magic, sizeof tlbr_magic) != 0) return fail(lib, "Not a TLBR file\n");
  if (!readexact(stream, field, sizeof field)) return fail(lib, msg_short);
  lib.length = static_cast<std::int32_t>(get32(field));
  if (lib.logging) saylength(lib.length);
  if (!readexact(stream, field, sizeof field)) return fail(lib, msg_short);
  lib.count = get32(field);
  if (lib.logging) saycount(lib.count);
  if (lib.count == 0) return true;

  // The table must fit between the header and the end the header gives.
  const std::int64_t tableend = tlbr_head_size + std::int64_t{tlbr_entry_size} * lib.count;
  if (tableend > lib.length) return fail(lib, "Offset table does not fit in file\n");
  if (!readtable(lib)) return fail(lib, msg_short);

  lib.datastart = lib.length - lib.lengths.back();
  if (lib.datastart < tableend) return fail(lib, "Records overlap offset table\n");
  for (std::size_t i = lib.lengths.size() - 1; i > 0; --i)
    lib.lengths[i] = static_cast<std::uint16_t>(lib.lengths[i] - lib.lengths[i - 1]);
  // Bytes between the table and the records mean nothing; a stream that
  // cannot seek there (a pipe) reads over them before the first record.
  const auto gap = static_cast<std::size_t>(lib.datastart - tableend);
  if (gap > 0 && std::fseek(stream, lib.datastart, SEEK_SET) != 0) lib.unskipped = gap;
  return true;
}

std::FILE* eopenlibrary(const char* name, tlbrlibrary& lib) {
  namebuf path;
  formcheckedname(path, name, ".tlb");
  std::FILE* in = openinput(path);
  if (in == nullptr) die("Failed to open .TLB file\n");
  if (!opentlbr(in, lib)) std::exit(status_error);
  return in;
}

bitmapstatus readbitmap(tlbrlibrary& lib, std::uint32_t index, tlbrbitmap& bm) {
  const std::size_t length = lib.lengths[index];
  if (lib.unskipped > 0 && !discard(lib.stream, std::exchange(lib.unskipped, 0))) return bitmapstatus::cutshort;
  lib.held = std::min(length, lib.record.size());
  if (!readexact(lib.stream, lib.record.data(), lib.held)) return bitmapstatus::cutshort;
  if (!discard(lib.stream, length - lib.held)) return bitmapstatus::cutshort;

  bm.width = recordfield(lib, 0);
  bm.height = recordfield(lib, 2);
  bm.paddedwidth = paddedwidth(bm.width);

  return decodablerecord(length, bm.width, bm.height) ? bitmapstatus::passed : bitmapstatus::skipped;
}

void decodebitmap(const tlbrlibrary& lib, tlbrbitmap& bm) {
  // A bitmap passes only when its record holds all of its planes, so the
  // plane words are read straight from the record buffer.
  const std::size_t h = bm.height;
  const std::size_t rowbytes = bm.paddedwidth / 2u;
  const std::uint8_t* const planes = lib.record.data() + record_head_size;
  for (std::size_t r = 0; r < h; ++r) {
    std::uint16_t plane[record_planes];
    for (std::size_t k = 0; k < record_planes; ++k) {
      const std::uint8_t* word = planes + 2 * (h * k + r);
      plane[k] = static_cast<std::uint16_t>(word[0] << 8 | word[1]);  // big-endian
    }
    std::uint8_t* out = bm.image.data() + (h - 1 - r) * rowbytes;  // bottom row first
    if (bm.width <= plane_word_bits)
      decodenarrowrow(plane, bm.width, out, rowbytes);
    else
      decodewiderow(plane, bm.width, out, rowbytes);
  }
}

char* picturename(char* at, std::uint32_t index) {
  char digits[8];
  int n = 0;
  do digits[n++] = "0123456789ABCDEF"[index & 0xF];
  while ((index >>= 4) != 0);
  if (n == 1) digits[n++] = '0';
  while (n > 0) *at++ = digits[--n];
  std::memcpy(at, ".bmp", 5);
  return at + 4;
}

void logbitmap(const tlbrlibrary& lib, std::uint32_t index, const tlbrbitmap& bm) {
  logsizes(index, lib.lengths[index], bm.width, bm.height);
}

void logheader(std::int32_t length, std::uint32_t count) {
  saylength(length);
  saycount(count);
}

void logsizes(std::uint32_t index, std::uint16_t length, std::uint16_t width, std::uint16_t height) {
  // "BM %d: len %d, size: %d/%dX%d\n", formatted without the cost of a
  // format string: a library of thousands of bitmaps logs as many lines.
  constexpr std::size_t digits_max = 11;  // any 32-bit number with its sign
  char line[3 + 6 + 8 + 1 + 1 + 1 + 5 * digits_max];
  char* p = line;
  const auto text = [&p]<std::size_t N>(const char(&t)[N]) {  // a literal, less its NUL
    std::memcpy(p, t, N - 1);
    p += N - 1;
  };
  const auto number = [&p](long v) { p = std::to_chars(p, p + digits_max, v).ptr; };
  text("BM "), number(static_cast<int>(index)), text(": len "), number(length);
  text(", size: "), number(width), text("/"), number(paddedwidth(width)), text("X"), number(height), text("\n");
  logline({line, static_cast<std::size_t>(p - line)});
}

void closetlbr(tlbrlibrary& lib) { std::vector<std::uint16_t>().swap(lib.lengths); }

}  // namespace gridkit
