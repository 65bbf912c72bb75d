// SPDX-License-Identifier: MIT
#include "pngfixture.h"

#include <png.h>

namespace gktest {

rgbpicture readpng(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  rgbpicture out;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.width = image.width, out.height = image.height;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  return out;
}

}  // namespace gktest
