// SPDX-License-Identifier: MIT
#include "pngread.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>

namespace gridkit {

namespace {

// A picture read through libpng's progressive reader: the file is handed
// over a block at a time, and the reading stops at its last row, so that
// whatever the data's stream carries beyond the pixels is never inflated
// (a picture costs its size and its pixels).
struct reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string* why;
  std::FILE* in;
  std::size_t pixels_max;
  pngpicture* picture;
  std::vector<png_bytep> rows;
  std::uint32_t rowsleft = 0;  // rows of every pass still to come
  bool started = false;        // the header was read and the rows made
  ~reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

extern "C" void onpngerror(png_structp png, png_const_charp message) {
  auto* r = static_cast<reader*>(png_get_error_ptr(png));
  if (r->why->empty()) *r->why = message;
  png_longjmp(png, 1);
}
extern "C" void onpngwarning(png_structp, png_const_charp) {}

// The transforms: a palette picture as its indexes, a byte a pixel; any
// other as RGBA, 16-bit samples rounded to the nearest 8-bit value.
void settransforms(reader& r, int colour, int depth) {
  if (r.picture->indexed) {
    if (depth < 8) png_set_packing(r.png);
    png_set_check_for_invalid_index(r.png, 0);  // checked after, as an error rather than a warning
    return;
  }
  if (depth == 16) png_set_scale_16(r.png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
  if ((colour & PNG_COLOR_MASK_ALPHA) == 0) png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
}

// A palette picture's entries, with transparency (tRNS) as alpha.
void keeppalette(reader& r) {
  png_colorp plte = nullptr;
  int count = 0;
  png_get_PLTE(r.png, r.info, &plte, &count);
  png_bytep trans = nullptr;
  int ntrans = 0;
  png_get_tRNS(r.png, r.info, &trans, &ntrans, nullptr);
  for (int k = 0; k < count; ++k) {
    r.picture->palette.push_back({plte[k].red, plte[k].green, plte[k].blue});
    r.picture->entries[static_cast<std::size_t>(k)] = {plte[k].red, plte[k].green, plte[k].blue,
                                                       k < ntrans ? trans[k] : png_byte{255}};
  }
  for (int k = 0; k < ntrans && k < count; ++k) r.picture->opaque = r.picture->opaque && trans[k] == 255;
}

// The header is read: the size bounded before any pixel, then the rows made.
extern "C" void oninfo(png_structp png, png_infop info) {
  auto& r = *static_cast<reader*>(png_get_progressive_ptr(png));
  pngpicture& p = *r.picture;
  p.width = png_get_image_width(png, info);
  p.height = png_get_image_height(png, info);
  if (std::size_t{p.width} * p.height > r.pixels_max) {
    *r.why = "too large (" + std::to_string(p.width) + " x " + std::to_string(p.height) + ")";
    png_longjmp(png, 1);
  }
  const int colour = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  p.indexed = colour == PNG_COLOR_TYPE_PALETTE;
  if (p.indexed) keeppalette(r);
  settransforms(r, colour, depth);
  r.rowsleft = static_cast<std::uint32_t>(png_set_interlace_handling(png)) * p.height;
  png_read_update_info(png, info);
  std::vector<std::uint8_t>& into = p.indexed ? p.indexes : p.rgba;
  const std::size_t rowbytes = (p.indexed ? 1u : 4u) * std::size_t{p.width};
  into.assign(rowbytes * p.height, 0);
  r.rows.resize(p.height);
  for (std::uint32_t y = 0; y < p.height; ++y) r.rows[y] = into.data() + rowbytes * y;
  r.started = true;
}

extern "C" void onrow(png_structp png, png_bytep row, png_uint_32 y, int) {
  auto& r = *static_cast<reader*>(png_get_progressive_ptr(png));
  if (row != nullptr && y < r.rows.size()) png_progressive_combine_row(png, r.rows[y], row);
  if (r.rowsleft > 0) --r.rowsleft;
}

}  // namespace

bool paletteis(const pngpicture& picture, const palette& p, const std::vector<bool>& used) {
  for (std::size_t e = 0; e < used.size(); ++e)
    if (used[e] && (e >= p.size() || e >= picture.palette.size() || picture.palette[e][0] != p[e].red ||
                    picture.palette[e][1] != p[e].green || picture.palette[e][2] != p[e].blue))
      return false;
  return true;
}

std::size_t firstdifferent(const pngpicture& picture, const packedimage& image, const palette& colours,
                           std::uint32_t cell) {
  if (picture.width != image.width || picture.height != image.height) return 0;
  std::vector<bool> used(picture.palette.size(), false);
  for (const std::uint8_t v : picture.indexes) used[v] = true;
  const bool byindex =
      picture.indexed && (paletteis(picture, terrain_palette, used) || paletteis(picture, library_palette, used));
  const std::size_t rowbytes = (image.width + 1) / 2;
  const auto same = [&](std::size_t x, std::size_t y) {
    const std::uint8_t b = image.rows[rowbytes * y + x / 2];
    const std::uint8_t v = x % 2 == 0 ? b >> 4 : b & 0x0F;
    const std::size_t at = std::size_t{image.width} * y + x;
    const std::uint8_t* px = picture.pixel(at);
    const rgb& c = colours[v];
    return byindex ? picture.indexes[at] == v : px[0] == c.red && px[1] == c.green && px[2] == c.blue && px[3] == 255;
  };
  for (std::size_t cy = 0; cy < image.height; cy += cell)
    for (std::size_t cx = 0; cx < image.width; cx += cell)
      for (std::size_t y = cy; y < std::min<std::size_t>(cy + cell, image.height); ++y)
        for (std::size_t x = cx; x < std::min<std::size_t>(cx + cell, image.width); ++x)
          if (!same(x, y)) return std::size_t{image.width} * y + x;
  return npos_pixel;
}

bool readpng(std::FILE* in, std::size_t pixels_max, pngpicture& picture, std::string& why) {
  unsigned char sig[8];
  if (std::fread(sig, 1, sizeof sig, in) != sizeof sig || png_sig_cmp(sig, 0, sizeof sig) != 0) {
    why = "not a PNG picture";
    return false;
  }
  picture = {};
  why.clear();
  reader r;
  r.why = &why;
  r.in = in;
  r.pixels_max = pixels_max;
  r.picture = &picture;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onpngerror, onpngwarning);
  if (r.png == nullptr || (r.info = png_create_info_struct(r.png)) == nullptr) {
    why = "out of memory";
    return false;
  }
  // libpng's errors jump back here: every object that needs a destructor is
  // made before, and none in between.
  std::array<unsigned char, 65536> block;
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_progressive_read_fn(r.png, &r, oninfo, onrow, nullptr);
  png_set_user_limits(r.png, 1u << 20, 1u << 20);
  // Only the pixels, the palette and transparency matter: every other chunk
  // is passed over unread, and none may make libpng allocate what its
  // length claims (an sPLT chunk claiming 1.5 GB once did).
  static constexpr png_byte ignored[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
      "sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, ignored, sizeof ignored / 5);
  png_set_chunk_malloc_max(r.png, 1u << 20);
  png_process_data(r.png, r.info, sig, sizeof sig);
  while (!r.started || r.rowsleft > 0) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got == 0) {
      why = std::ferror(in) ? "cannot be read" : "cut short";
      return false;
    }
    png_process_data(r.png, r.info, block.data(), got);
  }
  if (picture.indexed) {
    std::uint8_t highest = 0;
    for (const std::uint8_t v : picture.indexes) highest = std::max(highest, v);
    if (!picture.indexes.empty() && highest >= picture.palette.size()) return why = "a pixel beyond its palette", false;
    return true;
  }
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.opaque = picture.opaque && picture.rgba[i] == 255;
  return true;
}

}  // namespace gridkit
