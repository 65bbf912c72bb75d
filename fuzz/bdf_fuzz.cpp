// SPDX-License-Identifier: MIT
// The BDF line reader over arbitrary text: it ends, within its limits, and
// a font it reads comes back the same through the writer and the reader.
#include <string_view>

#include "bdf.h"
#include "fuzzing.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quiet();
  constexpr bdflimits limits{300, 65536, 256};
  static bdffont font, again;
  bdffault fault;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!readbdf(text, limits, font, fault)) {
    FUZZ_CHECK(!fault.reason.empty() && fault.line >= 1);
    return 0;
  }
  FUZZ_CHECK(font.glyphs.size() <= limits.glyphs);
  FUZZ_CHECK(font.charfile.size() <= limits.charfilebytes && font.fontbytes <= limits.fontbytes);
  for (const bdfglyph& g : font.glyphs) FUZZ_CHECK(!g.name.empty() && g.name.size() <= bdf_name_max);
  // What the writer makes of it reads back as the same glyphs.
  const std::string written = writebdf(font);
  FUZZ_CHECK(readbdf(written, limits, again, fault));
  FUZZ_CHECK(again.glyphs.size() == font.glyphs.size() && again.fontbytes == font.fontbytes &&
             again.hascharfile == font.hascharfile && again.charfile == font.charfile);
  for (std::size_t k = 0; k < font.glyphs.size(); ++k)
    FUZZ_CHECK(again.glyphs[k].name == font.glyphs[k].name && again.glyphs[k].encoding == font.glyphs[k].encoding &&
               again.glyphs[k].rows == font.glyphs[k].rows);
  return 0;
}
