// SPDX-License-Identifier: MIT
// Writing 16-colour pictures as indexed PNG files through libpng: bit depth
// 4, a 16-entry palette, no gamma, colour-profile or time chunks (so that
// every viewer shows the palette's exact colours, and the same picture gives
// the same bytes), no filter, deflate's stored blocks (no compression).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "bmp.h"
#include "output.h"

namespace gridkit {

// A picture of 4-bit colour indexes, top row first, packed as the kit packs
// them: two pixels a byte, the left one in the high nibble, (width + 1) / 2
// bytes a row.
struct packedimage {
  std::uint32_t width, height;
  std::span<const std::uint8_t> rows;  // height rows
};

// Writes the picture to an open stream; false when libpng fails or the
// stream refuses (its error flag tells the caller's close too).
bool writepng(std::FILE* out, const packedimage& image, const palette& colours);

// The kit's one way to write a picture file: path opened as an output and
// the picture written to it, the run ended with "Failed to create %s: %s"
// (status 1) or "Failed to write %s: %s" (status 255) when it cannot be;
// the caller commits (or holds) it.
void ewritepng(outfile& out, const char* path, const packedimage& image, const palette& colours);

}  // namespace gridkit
