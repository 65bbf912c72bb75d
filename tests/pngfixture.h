// SPDX-License-Identifier: MIT
// PNG pictures decoded the tests' own way, through libpng's simplified API.
#pragma once

#include <string>

#include "harness.h"

namespace gktest {

// A picture as 8-bit RGB, top row first; width 0 when it cannot be read.
struct rgbpicture {
  unsigned width = 0, height = 0;
  std::string rgb;
};
rgbpicture readpng(const fs::path& p);

}  // namespace gktest
