// SPDX-License-Identifier: MIT
// png2tlb's sheet reader over arbitrary bytes: every PNG libpng reads comes
// out whole, in bounds, or is refused with a reason; none is decoded past
// its bound, nor its data's stream inflated past its last row.
#include "fuzzing.h"
#include "pngread.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t pixels_max = 1u << 20;  // smaller than the tools', for the fuzzer's memory
  std::FILE* in = fuzzing::memfile(data, size);
  if (in == nullptr) return 0;
  pngpicture p;
  std::string why;
  const bool read = readpng(in, pixels_max, p, why);
  std::fclose(in);
  if (!read) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  const std::size_t pixels = std::size_t{p.width} * p.height;
  FUZZ_CHECK(pixels <= pixels_max);
  FUZZ_CHECK((p.indexed ? p.indexes.size() : p.rgba.size() / 4) == pixels);
  if (p.indexed)
    for (std::uint8_t v : p.indexes) FUZZ_CHECK(v < p.palette.size());
  if (p.opaque)
    for (std::size_t at = 0; at < pixels; ++at) FUZZ_CHECK(p.pixel(at)[3] == 255);
  return 0;
}
