// SPDX-License-Identifier: MIT
// TLBR tile library: numbered 16-colour bitmaps stored as four bit-planes.
//
//   offset          size         content
//   0               4            "TLBR"
//   4               4            i32 length of file
//   8               4            u32 count of bitmaps
//   12              4 * count    offset table; entry bytes 2..3 are the u16 end
//                                offset of the record, counted from data start
//   ...                          not interpreted, up to the data start
//   length - last end offset     the records, back to back
//
// A record:
//
//   0               2            u16 width (at most 16 columns carry pixels)
//   2               2            u16 height
//   4               4            not interpreted
//   8 + 2h * k      2h           plane k (0..3, weight 2^k): one big-endian word
//                                a row, top row first; column x is bit width-1-x
//
// Numbers little-endian except the plane words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "bmp.h"
#include "le.h"
#include "tool.h"

namespace gridkit {

inline constexpr char tlbr_magic[4] = {'T', 'L', 'B', 'R'};
inline constexpr std::size_t tlbr_head_size = 12;
inline constexpr std::size_t tlbr_entry_size = 4;
inline constexpr std::size_t tlbr_entry_end_at = 2;  // the end offset's place in an entry
inline constexpr std::size_t record_head_size = 8;
inline constexpr std::size_t record_planes = 4;
inline constexpr std::size_t record_buffer_size = 32768;
// The library is read ahead into a window at least twice a record's held
// part, so that a held record always lies whole in it.
inline constexpr std::size_t record_window_size = 2 * record_buffer_size;
inline constexpr std::size_t image_buffer_size = 16384;
inline constexpr std::uint32_t max_pixels = 2 * (image_buffer_size - 1) + 1;  // 32767
inline constexpr unsigned plane_word_bits = 16;

struct tlbrlibrary {
  bool logging = true;  // false: opentlbr prints nothing, for a library read quietly
  const char* failure = nullptr;  // opentlbr's one-line message when it failed, printed or not
  // Called with the header's count once the table is known to fit, before
  // it is read: a tool that cannot take so many bitmaps ends the run there.
  void (*counted)(std::uint32_t count) = nullptr;
  std::FILE* stream;  // opened and closed by the caller
  std::int32_t length;
  std::uint32_t count;
  std::vector<std::uint16_t> lengths;  // record lengths, one a bitmap
  std::int32_t datastart;
  const std::uint8_t* record;                           // the current record's first bytes, in the window
  std::size_t held;                                     // how many: at most record_buffer_size
  std::uint64_t unskipped;                              // bytes before the first record still to read over
  std::uint64_t unread;                                 // bytes the stream has yet to give
  std::size_t windowat, windowend;                      // the window's bytes read but not yet taken
  std::array<std::uint8_t, record_window_size> window;  // every read lands here
};

struct tlbrbitmap {
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t paddedwidth;  // width rounded up to a multiple of 8 (a row of whole 32-bit words)
  std::array<std::uint8_t, image_buffer_size> image;  // packed rows, bottom row first
};

enum class bitmapstatus {
  passed,    // fit to decode
  skipped,   // read whole, but not a bitmap this reader can decode
  cutshort,  // the file ended inside the record
};

// Reads and checks the header and offset table, printing the two header log
// lines; the records follow. It must be the first operation on a newly
// opened stream: it makes the stream unbuffered, for the library reads
// through its own window. On failure it has printed its one-line message.
bool opentlbr(std::FILE* stream, tlbrlibrary& lib);

// Opens the library "<name>.tlb" for a tool that reads NAME's library, as
// peeklib does: ends the run with "Failed to open .TLB file" (or, for the
// kit's own tools, a line naming the file and the reason) when it cannot be
// opened, and with status 1 after opentlbr's line when its header or table
// is broken. The caller closes the stream.
std::FILE* eopenlibrary(const char* name, tlbrlibrary& lib, wording how = wording::original);

// The line that ends a run on a library cut short.
inline constexpr char msg_short[] = "Short file\n";

// Decodes the planes of a bitmap that passed into its packed image; padding
// columns come out as colour 0.
void decodebitmap(const tlbrlibrary& lib, tlbrbitmap& bm);
// The same into image, imagesize(bm) bytes of the caller's.
inline void decodebitmap(const tlbrlibrary& lib, const tlbrbitmap& bm, std::uint8_t* image);

// The decoders by how a bitmap's columns sit in its plane words: at most 16
// (rows of rowbytes, 4 or 8 bytes) or more (only the last 16 columns have
// bits). top is the top row's place: the rows go out bottom row first.
void decodenarrow(const std::uint8_t* planes, std::size_t h, unsigned width, std::size_t rowbytes, std::uint8_t* top);
void decodewide(const std::uint8_t* planes, std::size_t h, unsigned width, std::uint8_t* top, std::size_t rowbytes);

// A width rounded up to a row of whole 32-bit words of 4-bit pixels, kept to
// 16 bits as the record's fields are.
constexpr std::uint16_t paddedwidth(std::uint16_t width) { return static_cast<std::uint16_t>(2 * bmprowbytes(width)); }

// Bytes of a record that holds all four planes of a bitmap of this height.
constexpr std::size_t recordsize(std::uint16_t height) { return record_head_size + record_planes * 2 * height; }

// Why the reader skips a record of this length that declares these sizes:
// 0 when it decodes it (1 to 32767 pixels, all four planes held, the record
// and the packed image within the reader's buffers), else 1 + its entry of
// skip_reasons.
inline constexpr const char* skip_reasons[] = {"no pixels", "more than 32767 pixels", "record longer than 32768 bytes",
                                               "record too short for its planes", "image larger than 16384 bytes"};
constexpr unsigned skipcause(std::size_t length, std::uint16_t width, std::uint16_t height) {
  const std::uint32_t pixels = std::uint32_t{width} * height;
  if (pixels < 1) return 1;
  if (pixels > max_pixels) return 2;
  if (length > record_buffer_size) return 3;
  if (length < recordsize(height)) return 4;
  if (std::size_t{paddedwidth(width)} * height / 2 > image_buffer_size) return 5;
  return 0;
}
// The same in a few words; nullptr when it decodes it.
constexpr const char* skipreason(std::size_t length, std::uint16_t width, std::uint16_t height) {
  const unsigned cause = skipcause(length, width, height);
  return cause == 0 ? nullptr : skip_reasons[cause - 1];
}

constexpr bool decodablerecord(std::size_t length, std::uint16_t width, std::uint16_t height) {
  return skipcause(length, width, height) == 0;
}

// Bytes of the packed image: rows of paddedwidth / 2 bytes.
constexpr std::size_t imagesize(const tlbrbitmap& bm) {
  return static_cast<std::size_t>(bm.paddedwidth) * bm.height / 2;
}

// The colour index of pixel (x, y) of a decoded bitmap, y = 0 its top row:
// the packed image holds the rows bottom first.
constexpr std::uint8_t pixelat(const tlbrbitmap& bm, std::size_t x, std::size_t y) {
  const std::uint8_t b = bm.image[(bm.height - 1 - y) * (bm.paddedwidth / 2u) + x / 2];
  return static_cast<std::uint8_t>(x % 2 == 0 ? b >> 4 : b & 0x0F);
}

// A record's 16-bit size field at at, of a record that holds held bytes:
// the field where it is whole, its one byte where only that is held, else 0.
constexpr std::uint16_t heldfield(const std::uint8_t* record, std::size_t held, std::size_t at) {
  if (at + 2 <= held) return get16(record + at);
  return at < held ? record[at] : 0;
}

// The sizes of the record held, and whether it decodes.
inline void holdsizes(const tlbrlibrary& lib, tlbrbitmap& bm) {
  bm.width = heldfield(lib.record, lib.held, 0);
  bm.height = heldfield(lib.record, lib.held, 2);
  bm.paddedwidth = paddedwidth(bm.width);
}
inline bitmapstatus statusof(std::size_t length, const tlbrbitmap& bm) {
  return decodablerecord(length, bm.width, bm.height) ? bitmapstatus::passed : bitmapstatus::skipped;
}

// Reads the next record, which must be bitmap index, and fills in the sizes.
// Most records lie whole in the window and can be held whole (an empty or
// short one holds what sizes it has): they take the few steps here, the
// others readbitmapslowly's.
bitmapstatus readbitmapslowly(tlbrlibrary& lib, std::uint32_t index, tlbrbitmap& bm);
inline bitmapstatus readbitmap(tlbrlibrary& lib, std::uint32_t index, tlbrbitmap& bm) {
  const std::size_t length = lib.lengths[index];
  if (lib.unskipped > 0 || length > record_buffer_size || length > lib.windowend - lib.windowat)
    return readbitmapslowly(lib, index, bm);
  lib.record = lib.window.data() + lib.windowat;
  lib.held = length;
  lib.windowat += length;
  holdsizes(lib, bm);
  return statusof(length, bm);
}

inline void decodebitmap(const tlbrlibrary& lib, const tlbrbitmap& bm, std::uint8_t* image) {
  // A bitmap passes only when its record holds all of its planes, so the
  // plane words are read straight from the record buffer.
  const std::size_t h = bm.height;
  const std::size_t rowbytes = bm.paddedwidth / 2u;
  const std::uint8_t* const planes = lib.record + record_head_size;
  std::uint8_t* const top = image + (h - 1) * rowbytes;  // bottom row first
  if (bm.width <= plane_word_bits) return decodenarrow(planes, h, bm.width, rowbytes, top);
  decodewide(planes, h, bm.width, top, rowbytes);
}

// Releases the record-length table; the stream stays open.
void closetlbr(tlbrlibrary& lib);

}  // namespace gridkit
