// SPDX-License-Identifier: MIT
#include "tlbr.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRIDKIT_AVX2 1
#endif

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

// Bitmaps of at most 16 columns, by how their columns sit in the plane
// words: up to 8 (rows of 4 bytes, the words' low bytes hold them all), 9
// to 15 (rows of 8 bytes, the words shifted so that column 0 is bit 15), or
// exactly 16 (the words as they are: a tile's).
enum class narrow { upto8, upto15, sixteen };

// Each plane's bits are spread and weighted a byte at a time; columns past
// the width, the padding, come out 0. out is the top row's place: the rows
// go out bottom row first.
template <narrow Kind>
void decodenarrow(const std::uint8_t* planes, std::size_t h, std::size_t stride, unsigned width, std::uint8_t* out) {
  constexpr std::size_t rowbytes = Kind == narrow::upto8 ? 4 : 8;
  const unsigned shift = plane_word_bits - width;
  for (std::size_t r = 0; r < h; ++r, out -= rowbytes) {
    std::uint32_t left = 0, right = 0;
    for (unsigned k = 0; k < record_planes; ++k) {
      const std::uint8_t* w = planes + 2 * (stride * k + r);  // big-endian; planes stride words apart
      if constexpr (Kind == narrow::upto8) {
        left |= nibblespread[(w[1] << (shift - 8)) & 0xFFu] << k;
      } else if constexpr (Kind == narrow::upto15) {
        const unsigned word = ((w[0] << 8 | w[1]) << shift) & 0xFFFFu;
        left |= nibblespread[word >> 8] << k;
        right |= nibblespread[word & 0xFFu] << k;
      } else {
        left |= nibblespread[w[0]] << k;
        right |= nibblespread[w[1]] << k;
      }
    }
    // Byte j of the row is bits 8j..8j+7: on a little-endian machine the
    // words themselves, a move each.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, &left, 4);
      if constexpr (rowbytes == 8) std::memcpy(out + 4, &right, 4);
    } else {
      put32(out, left);
      if constexpr (rowbytes == 8) put32(out + 4, right);
    }
  }
}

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
  formcheckedname(path, name, ".tlb");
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

void decodeupto8(const std::uint8_t* planes, std::size_t h, unsigned width, std::uint8_t* top) {
  decodenarrow<narrow::upto8>(planes, h, h, width, top);
}
void decodeupto15(const std::uint8_t* planes, std::size_t h, unsigned width, std::uint8_t* top) {
  decodenarrow<narrow::upto15>(planes, h, h, width, top);
}
// The 256-bit vectors below are never passed across a call: every function
// that takes one is inlined, so the compiler's note on their ABI does not
// apply. It comes at the very end of the file, where the templates are
// made, so it is off from here to there.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__SSE2__)
// Sixteen columns, eight rows at a time (sixteen where the processor has
// AVX2, each 128-bit lane working as the eight-row vector does: the low lane
// on the first eight rows, the high lane on the next eight). A plane's words
// are one vector whose bytes are the rows' left and right halves. Output
// byte j of a half holds its columns 2j (high nibble) and 2j + 1, planes 3
// to 0 in each nibble. Planes are first paired bit by bit, column 2j of
// planes 1 and 0 side by side where column 2j of the source lay (and
// likewise the odd columns, and planes 3 and 2); each output byte is then
// four of those bit pairs moved into place, within each byte, by shifts of
// 16-bit lanes and a mask. The four bytes of each half are interleaved into
// rows and stored bottom row first.
//
// The pairing and the output bytes are one template over the width, in the
// compiler's vector types (16-bit lanes), inlined into each width's decoder
// so that each is compiled for its own instructions.
using lanes8 = std::uint16_t __attribute__((vector_size(16)));
using lanes16 = std::uint16_t __attribute__((vector_size(32)));

// Masks of every byte, by vector: columns even and odd, bits 7-6, 5-4, 3-2
// and 1-0.
template <class V>
struct bytemasks {
  V even, odd, b76, b54, b32, b10;
};

template <int shift, class V>
[[gnu::always_inline]] inline V shifted(V v) {
  if constexpr (shift > 0)
    return v << shift;
  else if constexpr (shift < 0)
    return v >> -shift;
  else
    return v;
}

// Output byte j of each half-row from the plane pairs. Pair j lies at bits
// 7 - 2j and 6 - 2j; its place is bits 7-6 (planes 3 and 2, column 2j),
// 5-4 (planes 1 and 0), 3-2 and 1-0 (column 2j + 1).
template <int j, class V>
[[gnu::always_inline]] inline V outputbyte(V evenhigh, V evenlow, V oddhigh, V oddlow, const bytemasks<V>& m) {
  return (shifted<2 * j>(evenhigh) & m.b76) | (shifted<2 * j - 2>(evenlow) & m.b54) |
         (shifted<2 * j - 4>(oddhigh) & m.b32) | (shifted<2 * j - 6>(oddlow) & m.b10);
}

// The four output bytes of each half-row, from the four planes' vectors.
template <class V>
[[gnu::always_inline]] inline void sixteenoutputbytes(const V (&p)[record_planes], const bytemasks<V>& m, V (&o)[4]) {
  const V evenlow = (p[1] & m.even) | ((p[0] & m.even) >> 1);
  const V evenhigh = (p[3] & m.even) | ((p[2] & m.even) >> 1);
  const V oddlow = ((p[1] & m.odd) << 1) | (p[0] & m.odd);
  const V oddhigh = ((p[3] & m.odd) << 1) | (p[2] & m.odd);
  o[0] = outputbyte<0>(evenhigh, evenlow, oddhigh, oddlow, m);
  o[1] = outputbyte<1>(evenhigh, evenlow, oddhigh, oddlow, m);
  o[2] = outputbyte<2>(evenhigh, evenlow, oddhigh, oddlow, m);
  o[3] = outputbyte<3>(evenhigh, evenlow, oddhigh, oddlow, m);
}

template <class V, std::uint8_t b>
constexpr V everybyte = V{} + static_cast<std::uint16_t>(b << 8 | b);

// Two rows in one vector, the first in its low half, stored where the
// second's row lies: the rows go out bottom row first.
void storetworows(__m128i rows, std::uint8_t* second) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm_shuffle_epi32(rows, 0x4E));
}

// The rows decoded from row r on, eight at a time.
std::size_t decodesixteenbyeight(const std::uint8_t* planes, std::size_t h, std::uint8_t* top, std::size_t r) {
  constexpr std::size_t rowbytes = 8;
  static constexpr bytemasks<lanes8> masks{everybyte<lanes8, 0xAA>, everybyte<lanes8, 0x55>, everybyte<lanes8, 0xC0>,
                                           everybyte<lanes8, 0x30>, everybyte<lanes8, 0x0C>, everybyte<lanes8, 0x03>};
  for (; r + 8 <= h; r += 8) {
    lanes8 p[record_planes], o[4];
    for (std::size_t k = 0; k < record_planes; ++k)
      p[k] = reinterpret_cast<lanes8>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + 2 * (h * k + r))));
    sixteenoutputbytes(p, masks, o);
    const __m128i o0 = reinterpret_cast<__m128i>(o[0]), o1 = reinterpret_cast<__m128i>(o[1]);
    const __m128i o2 = reinterpret_cast<__m128i>(o[2]), o3 = reinterpret_cast<__m128i>(o[3]);
    const __m128i lo01 = _mm_unpacklo_epi8(o0, o1), lo23 = _mm_unpacklo_epi8(o2, o3);
    const __m128i hi01 = _mm_unpackhi_epi8(o0, o1), hi23 = _mm_unpackhi_epi8(o2, o3);
    std::uint8_t* const at = top - rowbytes * r;
    storetworows(_mm_unpacklo_epi16(lo01, lo23), at - rowbytes * 1);
    storetworows(_mm_unpackhi_epi16(lo01, lo23), at - rowbytes * 3);
    storetworows(_mm_unpacklo_epi16(hi01, hi23), at - rowbytes * 5);
    storetworows(_mm_unpackhi_epi16(hi01, hi23), at - rowbytes * 7);
  }
  return r;
}
#endif

#if defined(GRIDKIT_AVX2)
// The sixteen-row decoder's masks. A tile is one pass of its loop: it reads
// them from memory rather than make them each pass, so they are not const
// (a constant would be folded back into the code).
alignas(32) bytemasks<lanes16> avx2_masks{everybyte<lanes16, 0xAA>, everybyte<lanes16, 0x55>, everybyte<lanes16, 0xC0>,
                                          everybyte<lanes16, 0x30>, everybyte<lanes16, 0x0C>, everybyte<lanes16, 0x03>};

// Rows n and n + 1 in the low lane, n + 8 and n + 9 in the high one, stored
// bottom row first: second is where row n + 1 lies.
__attribute__((target("avx2"))) void storefourrows(__m256i rows, std::uint8_t* second) {
  constexpr std::ptrdiff_t eightrows = 8 * 8;
  const __m256i swapped = _mm256_shuffle_epi32(rows, 0x4E);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_castsi256_si128(swapped));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second - eightrows), _mm256_extracti128_si256(swapped, 1));
}

// The rows decoded, a multiple of sixteen.
__attribute__((target("avx2"))) std::size_t decodesixteenbysixteen(const std::uint8_t* planes, std::size_t h,
                                                                   std::uint8_t* top) {
  constexpr std::size_t rowbytes = 8;
  std::size_t r = 0;
  for (; r + 16 <= h; r += 16) {
    lanes16 p[record_planes], o[4];
    for (std::size_t k = 0; k < record_planes; ++k)
      p[k] = reinterpret_cast<lanes16>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes + 2 * (h * k + r))));
    sixteenoutputbytes(p, avx2_masks, o);
    const __m256i o0 = reinterpret_cast<__m256i>(o[0]), o1 = reinterpret_cast<__m256i>(o[1]);
    const __m256i o2 = reinterpret_cast<__m256i>(o[2]), o3 = reinterpret_cast<__m256i>(o[3]);
    const __m256i lo01 = _mm256_unpacklo_epi8(o0, o1), lo23 = _mm256_unpacklo_epi8(o2, o3);
    const __m256i hi01 = _mm256_unpackhi_epi8(o0, o1), hi23 = _mm256_unpackhi_epi8(o2, o3);
    std::uint8_t* const at = top - rowbytes * r;
    storefourrows(_mm256_unpacklo_epi16(lo01, lo23), at - rowbytes * 1);
    storefourrows(_mm256_unpackhi_epi16(lo01, lo23), at - rowbytes * 3);
    storefourrows(_mm256_unpacklo_epi16(hi01, hi23), at - rowbytes * 5);
    storefourrows(_mm256_unpackhi_epi16(hi01, hi23), at - rowbytes * 7);
  }
  return r;
}

const bool have_avx2 = __builtin_cpu_supports("avx2");
#endif

void decodesixteen(const std::uint8_t* planes, std::size_t h, std::uint8_t* top) {
  std::size_t r = 0;
#if defined(GRIDKIT_AVX2)
  if (have_avx2) r = decodesixteenbysixteen(planes, h, top);
#endif
#if defined(__SSE2__)
  if (r + 8 <= h) r = decodesixteenbyeight(planes, h, top, r);
#endif
  // The rows left, or all of them without SSE2.
  if (r < h) decodenarrow<narrow::sixteen>(planes + 2 * r, h - r, h, plane_word_bits, top - 8 * r);
}

void closetlbr(tlbrlibrary& lib) { std::vector<std::uint16_t>().swap(lib.lengths); }

}  // namespace gridkit
