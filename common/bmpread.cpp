// SPDX-License-Identifier: MIT
#include "bmpread.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "le.h"

namespace gridkit {

namespace {

// Fields of the information header are read at this plus their offset within it: the width at 14 +
// 4 = 18.
constexpr std::size_t info_at = bmp_filehead_size;
// Information headers laid out like the 40-byte one, then longer: 52 and 56
// (bit masks), 108 (version 4), 124 (version 5).
constexpr std::uint32_t known_infoheads[] = {40, 52, 56, 108, 124};
constexpr std::uint32_t usual_masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

bool knownhead(std::uint32_t size) {
  for (std::uint32_t k : known_infoheads)
    if (k == size) return true;
  return false;
}

// The compression is one this reader takes: none, or the usual masks of a
// 32-bit picture.
bool takencompression(std::span<const std::uint8_t> f, std::uint32_t compression, unsigned bits) {
  if (compression == 0) return true;
  // The three masks end at byte 54 + 12 = 66. They lie at 54 with every known header: just behind
  // the 40-byte one, inside the longer ones.
  if (compression != bmp_bitfields || bits != 32 || f.size() < bmp_masks_at + sizeof usual_masks) return false;
  for (std::size_t k = 0; k < 3; ++k)
    if (get32(f.data() + bmp_masks_at + 4 * k) != usual_masks[k]) return false;
  return true;
}

// The bytes of the palette entries that lie between the headers and the
// pixel data.
std::span<const std::uint8_t> paletteinfile(std::span<const std::uint8_t> f, std::uint32_t infosize,
                                            std::uint32_t dataat, unsigned bits) {
  const std::uint32_t declared = get32(f.data() + info_at + 32);
  // A declared count of 0, or one beyond what the bits can index, means the full palette: with 4
  // bits, 20 declared entries count as 16.
  const std::size_t wanted = declared == 0 || declared > (1u << bits) ? std::size_t{1} << bits : declared;
  const std::size_t start = bmp_filehead_size + infosize;
  const std::size_t end = dataat < f.size() ? dataat : f.size();
  // The pixel data may start before the palette is complete. With a 40-byte header and data at 86,
  // room is (86 - 54) / 4 = 8 entries, even if 16 are wanted.
  const std::size_t room = end > start ? (end - start) / 4 : 0;
  // A long header can put start past the end of a short file; subspan must not begin there, so it
  // is held to the file's size, and room is then 0.
  return f.subspan(start <= f.size() ? start : f.size(), 4 * (wanted < room ? wanted : room));
}

}  // namespace

// A byte of a 4-bit row as its two indexes, and as the set of them.
constexpr auto nibblepairs = [] {
  std::array<std::array<std::uint8_t, 2>, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = {static_cast<std::uint8_t>(c >> 4), static_cast<std::uint8_t>(c & 0x0F)};
  return t;
}();
constexpr auto nibblesused = [] {
  std::array<std::uint16_t, 256> t{};
  // Byte 0x3A holds indexes 3 and 10, so its entry has bits 3 and 10 set: 0x0408.
  for (unsigned c = 0; c < 256; ++c) t[c] = static_cast<std::uint16_t>(1u << (c >> 4) | 1u << (c & 0x0F));
  return t;
}();

// The checks run from the header's kind to the file's length, and info is filled on the way, so a
// refused picture's width, rows and bits are there once they have been read. The image is touched
// only after the last check has passed.
bmpverdict parsebmphead(std::span<const std::uint8_t> f, const bmpsizes& sizes, bmpimage& image, bmpinfo& info) {
  if (f.size() < bmp_filehead_size + bmp_infohead_size || f[0] != 'B' || f[1] != 'M') return bmpverdict::notbmp;
  const std::uint32_t dataat = get32(f.data() + 10);
  const std::uint32_t infosize = get32(f.data() + info_at);
  if (!knownhead(infosize)) return bmpverdict::header;
  info.width = static_cast<std::int32_t>(get32(f.data() + info_at + 4));
  const auto height = static_cast<std::int32_t>(get32(f.data() + info_at + 8));
  // Widened to 64 bits first, because the lowest 32-bit height, -2147483648, has no positive
  // counterpart in 32 bits.
  info.rows = static_cast<std::uint32_t>(std::llabs(std::int64_t{height}));
  info.bits = get16(f.data() + info_at + 14);
  if (get16(f.data() + info_at + 12) != 1) return bmpverdict::header;
  const bool indexed = info.bits == 4 || info.bits == 8;
  if (!indexed && info.bits != 24 && info.bits != 32) return bmpverdict::depth;
  if (!takencompression(f, get32(f.data() + info_at + 16), info.bits)) return bmpverdict::compressed;
  if (info.width < 1 || info.width > static_cast<std::int64_t>(sizes.width_max)) return bmpverdict::width;
  // The 0xFFFF limit must come before the casts: 65537 rows would otherwise reach fits as 1.
  if (info.rows < 1 || info.rows > 0xFFFF ||
      !sizes.fits(static_cast<std::uint16_t>(info.width), static_cast<std::uint16_t>(info.rows)))
    return bmpverdict::height;

  const std::size_t h = info.rows;
  const std::size_t rowbytes = bmprowbytes(static_cast<std::uint32_t>(info.width), info.bits);
  // Dividing the bytes left by the row length avoids a product of rows and row length that could
  // overflow. The last row needs its padding too.
  if (dataat > f.size() || (f.size() - dataat) / rowbytes < h) return bmpverdict::cutshort;

  image.width = static_cast<std::uint16_t>(info.width);
  image.height = static_cast<std::uint16_t>(h);
  image.indexed = indexed;
  image.bits = info.bits;
  image.paletteinfile = indexed ? paletteinfile(f, infosize, dataat, info.bits) : std::span<const std::uint8_t>{};
  image.indexes_max = indexed ? 1u << info.bits : 0;
  // Bottom-up rows, the usual kind, start from the last row of the file.
  const auto step = static_cast<std::ptrdiff_t>(rowbytes);
  // With 3 bottom-up rows of 8 bytes, the top row lies 16 bytes into the data and each next one 8
  // bytes back.
  image.toprow = f.data() + dataat + (height < 0 ? 0 : (h - 1) * rowbytes);
  image.rowstep = height < 0 ? step : -step;
  return bmpverdict::ok;
}

bmpverdict parsebmppixels(bmpimage& image, bmpinfo& info) {
  const std::size_t w = image.width, h = image.height;
  const bool indexed = image.indexed;
  // An image may be used again for another picture: the vector this kind doesn't need is emptied,
  // and the used marks are cleared before any are set.
  image.indexes.resize(indexed ? w * h : 0);
  image.colours.resize(indexed ? 0 : w * h);
  image.used.fill(0);
  image.palette.resize(image.paletteinfile.size() / 4);
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    const std::uint8_t* e = image.paletteinfile.data() + 4 * i;
    image.palette[i] = {e[2], e[1], e[0]};
  }
  const std::size_t bytes = image.bits / 8;  // a truecolour pixel's bytes
  std::uint32_t nibbles = 0;                 // the 4-bit indexes used, a bit each
  const std::uint8_t* row = image.toprow;
  for (std::size_t y = 0; y < h; ++y, row += image.rowstep) {
    if (!indexed) {
      rgb* colours = image.colours.data() + y * w;
      for (std::size_t x = 0; x < w; ++x) colours[x] = {row[bytes * x + 2], row[bytes * x + 1], row[bytes * x]};
      continue;
    }
    std::uint8_t* indexes = image.indexes.data() + y * w;
    if (image.bits == 8) {
      std::memcpy(indexes, row, w);
      for (std::size_t x = 0; x < w; ++x) image.used[indexes[x]] = 1;
      continue;
    }
    // Two indexes a byte, the first in the high nibble.
    for (std::size_t b = 0; b < w / 2; ++b) {
      // Both indexes come from one table lookup, and their marks gather in a single word rather
      // than in image.used, which is filled once after the last row.
      const std::uint8_t c = row[b];
      std::memcpy(indexes + 2 * b, nibblepairs[c].data(), 2);
      nibbles |= nibblesused[c];
    }
    // At width 5 the loop covers two bytes, and the fifth pixel is the high nibble of row[2]. The
    // low nibble is padding, so it is not marked as used; it could otherwise fail the palette
    // check.
    if (w % 2 != 0) indexes[w - 1] = row[w / 2] >> 4, nibbles |= 1u << (row[w / 2] >> 4);
  }
  if (image.bits == 4)
    for (unsigned v = 0; v < 16; ++v) image.used[v] = static_cast<std::uint8_t>(nibbles >> v & 1u);
  // Every index the pixels use must have its palette entry.
  for (unsigned v = static_cast<unsigned>(image.palette.size()); v < image.indexes_max; ++v)
    if (image.used[v] != 0) {
      // The loop goes upward from the first index without an entry, so this is the lowest bad one:
      // with 8 entries and pixels 9 and 12, it reports 9. Truecolour pictures have indexes_max 0
      // and skip the loop.
      info.badpixel = v;
      return bmpverdict::colour;
    }
  return bmpverdict::ok;
}

bmpverdict parsebmp(std::span<const std::uint8_t> f, const bmpsizes& sizes, bmpimage& image, bmpinfo& info) {
  const bmpverdict v = parsebmphead(f, sizes, image, info);
  // The pixel half reads through toprow and rowstep without checking bounds, so it may run only
  // after the head half has returned ok.
  return v == bmpverdict::ok ? parsebmppixels(image, info) : v;
}

}  // namespace gridkit
