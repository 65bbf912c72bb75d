#include "bmpread.h"

#include <cstdlib>

#include "bmp.h"
#include "le.h"

namespace gridkit {

namespace {
constexpr std::size_t info_at = bmp_filehead_size;
// Information headers laid out like the 40-byte one, then longer: 52 and 56
// (bit masks), 108 (version 4), 124 (version 5).
constexpr std::uint32_t known_infoheads[] = {40, 52, 56, 108, 124};
}  // namespace

bmpverdict parsebmp(std::span<const std::uint8_t> f, const bmpsizes& sizes, indexedpicture& p, bmpinfo& info) {
  if (f.size() < bmp_filehead_size + bmp_infohead_size || f[0] != 'B' || f[1] != 'M') return bmpverdict::notbmp;
  const std::uint32_t dataat = get32(f.data() + 10);
  const std::uint32_t infosize = get32(f.data() + info_at);
  bool known = false;
  for (std::uint32_t k : known_infoheads) known = known || k == infosize;
  if (!known) return bmpverdict::header;
  info.width = static_cast<std::int32_t>(get32(f.data() + info_at + 4));
  info.height = static_cast<std::int32_t>(get32(f.data() + info_at + 8));
  info.bits = get16(f.data() + info_at + 14);
  if (get16(f.data() + info_at + 12) != 1) return bmpverdict::header;
  if (get32(f.data() + info_at + 16) != 0) return bmpverdict::compressed;
  if (info.bits != 4 && info.bits != 8) return bmpverdict::depth;
  if (info.width < 1 || info.width > static_cast<std::int64_t>(sizes.width_max)) return bmpverdict::width;
  const bool topdown = info.height < 0;
  const std::int64_t rows = std::llabs(std::int64_t{info.height});
  if (rows < 1 || rows > 0xFFFF || !sizes.fits(static_cast<std::uint16_t>(info.width), static_cast<std::uint16_t>(rows)))
    return bmpverdict::height;

  const std::size_t w = static_cast<std::size_t>(info.width), h = static_cast<std::size_t>(rows);
  const std::size_t rowbytes = bmprowbytes(static_cast<std::uint32_t>(w), info.bits);
  if (dataat > f.size() || (f.size() - dataat) / rowbytes < h) return bmpverdict::cutshort;

  p.width = static_cast<std::uint16_t>(w);
  p.height = static_cast<std::uint16_t>(h);
  p.pixels.assign(w * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t filerow = topdown ? y : h - 1 - y;
    const std::uint8_t* row = f.data() + dataat + filerow * rowbytes;
    for (std::size_t x = 0; x < w; ++x) {
      unsigned v = info.bits == 8 ? row[x] : (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
      if (v > 15) {
        info.badpixel = v;
        return bmpverdict::colour;
      }
      p.pixels[y * w + x] = static_cast<std::uint8_t>(v);
    }
  }
  return bmpverdict::ok;
}

}  // namespace gridkit
