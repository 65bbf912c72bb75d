// SPDX-License-Identifier: MIT
#include "pngwrite.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace gridkit {

namespace {
// libpng reports failures through longjmp: nothing here owns memory that a
// jump out would leak but the libpng structures, which the caller frees.
bool writeimage(png_structp png, png_infop info, const packedimage& image, const palette& colours, std::FILE* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, image.width, image.height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, bmp_palette_entries> entries;
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = {colours[i].red, colours[i].green, colours[i].blue};
  png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // Stored deflate blocks: the pictures are small (the terrain sheet is 33
  // KB so, 15 KB at zlib's fastest level) and compressing them cost a run
  // twice what the rest of it does; libdeflate's fastest level, tried, still
  // cost 1.4 M instructions for the same 15 KB.
  png_set_compression_level(png, Z_NO_COMPRESSION);
  png_write_info(png, info);
  // PNG packs 4-bit pixels as the kit does: the rows go in as they are.
  const std::size_t rowbytes = (image.width + 1) / 2;
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.rows.data() + rowbytes * y));
  png_write_end(png, nullptr);
  return true;
}

// The tool says what failed in its own words: libpng prints nothing.
void quieterror(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietwarning(png_structp, png_const_charp) {}
}  // namespace

bool writepng(std::FILE* out, const packedimage& image, const palette& colours) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quieterror, quietwarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  const bool ok = info != nullptr && writeimage(png, info, image, colours, out);
  png_destroy_write_struct(&png, &info);
  return ok && std::ferror(out) == 0;
}

void ewritepng(outfile& out, const char* path, const packedimage& image, const palette& colours) {
  if (!openoutput(out, path)) die("Failed to create %s: %s\n", path, outputreason(out));
  if (!writepng(out.stream, image, colours)) {
    const int err = errno;
    dropoutput(out);
    diewith(status_write_failed, "Failed to write %s: %s\n", path, std::strerror(err != 0 ? err : EIO));
  }
}

}  // namespace gridkit
