// SPDX-License-Identifier: MIT
#include "pngfixture.h"

#include <png.h>
#include <zlib.h>

#include <cstdint>

namespace gktest {

// Turns picture files into plain RGB, top row first, so that tests can compare pixels across
// formats, and builds PNGs byte by byte. readpng leaves decoding to libpng, while rgbofbmp looks
// up 4-bit pixels in the BMP's own palette. pngof filters and deflates the scanlines, then wraps
// them in chunks.
rgbpicture readpng(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  rgbpicture out;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.width = image.width, out.height = image.height;
  // The size depends on the format, which therefore has to be set first.
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // Returns a fresh picture, since out already has a width and would pass for a readable one.
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  return out;
}

rgbpicture rgbofbmp(const std::string& bmp) {
  rgbpicture out{getle32(bmp, 18), getle32(bmp, 22), ""};
  const std::size_t rowbytes = (out.width + 7) / 8 * 4;
  for (unsigned y = 0; y < out.height; ++y) {
    // Rows are stored bottom first: y = 0 is read from the last one.
    const std::size_t row = 118 + rowbytes * (out.height - 1 - y);
    for (unsigned x = 0; x < out.width; ++x) {
      const auto b = static_cast<unsigned char>(bmp[row + x / 2]);
      const unsigned v = x % 2 == 0 ? b >> 4 : b & 0x0F;
      // BMP palette entries are blue, green, red and a spare byte, so they are read backwards.
      out.rgb += {bmp[54 + 4 * v + 2], bmp[54 + 4 * v + 1], bmp[54 + 4 * v]};
    }
  }
  return out;
}

namespace {

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string chunk(const char* type, const std::string& data) {
  std::string c = be32(static_cast<std::uint32_t>(data.size())) + type + data;
  // The checksum covers the type and the data but not the 4 length bytes.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), static_cast<uInt>(c.size() - 4));
  return c + be32(static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string pngof(unsigned width, unsigned height, int colourtype, int depth, const std::string& rows,
                  const std::string& plte, std::uint64_t zerosafter) {
  // height must not be 0, and rows must divide evenly by it.
  const std::size_t rowbytes = rows.size() / height;
  std::string raw;
  for (unsigned y = 0; y < height; ++y) raw += '\0' + rows.substr(rowbytes * y, rowbytes);
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE);  // runs alone: the zeros in a moment
  std::string data;
  char out[1 << 16];
  const std::string zeros(1 << 20, '\0');
  const auto feed = [&](const char* bytes, std::size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      data.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(raw.data(), raw.size(), Z_NO_FLUSH);
  for (std::uint64_t left = zerosafter; left > 0;) {
    const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    feed(zeros.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Ends the stream; without it the data would be incomplete.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  std::string ihdr = be32(width) + be32(height);
  ihdr += {static_cast<char>(depth), static_cast<char>(colourtype), 0, 0, 0};
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
  if (!plte.empty()) png += chunk("PLTE", plte);
  return png + chunk("IDAT", data) + chunk("IEND", "");
}

}  // namespace gktest
