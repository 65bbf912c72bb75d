// SPDX-License-Identifier: MIT
// png2tlb's atlas reader over arbitrary bytes: an atlas is read or refused
// with the key that is wrong, and what it reads holds to its bounds.
#include <string_view>

#include "atlas.h"
#include "fuzzing.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > atlas_file_max) return 0;
  atlas a;
  std::string why;
  if (!readatlas({reinterpret_cast<const char*>(data), size}, a, why)) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  FUZZ_CHECK(a.width >= 1 && a.height >= 1 && a.count <= 65535);
  FUZZ_CHECK(a.table.empty() || a.table.size() == 2u * a.count);
  for (const frame& f : a.frames) FUZZ_CHECK(f.w >= 1 && f.h >= 1 && f.index < 65535);
  for (const recordextra& x : a.records) FUZZ_CHECK(x.head.empty() || x.head.size() == 4);
  // What it writes, it reads back the same.
  atlas again;
  FUZZ_CHECK(readatlas(atlastext(a, "ab"), again, why));
  FUZZ_CHECK(again.frames.size() == a.frames.size() && again.count == a.count && again.length == a.length);
  return 0;
}
