// SPDX-License-Identifier: MIT
// png2tlb's atlas reader over arbitrary bytes: an atlas (frames a list or
// an object, skipped runs, entries) is read or refused with the key that
// is wrong, and what it reads holds to its bounds.
#include <string_view>
#include <vector>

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
  for (const recordextra& x : a.records) {
    FUZZ_CHECK(x.head.empty() || x.head.size() == 4);
    FUZZ_CHECK(x.entries.empty() || entryrunsgood(x.entries));
  }
  for (const skippedrecord& s : a.skipped) FUZZ_CHECK(s.count >= 1 && s.index + std::size_t{s.count} <= 65535);
  // What it writes, it reads back the same.
  atlas again;
  FUZZ_CHECK(readatlas(atlastext(a, "ab"), again, why));
  FUZZ_CHECK(again.frames.size() == a.frames.size() && again.count == a.count && again.length == a.length);
  FUZZ_CHECK(again.skipped.size() == a.skipped.size() && again.records.size() == a.records.size() &&
             again.colours == a.colours);
  // Runs read back give an entry a pixel, within the pixels they cover.
  std::vector<std::uint8_t> entries;
  for (const recordextra& x : a.records)
    if (!x.entries.empty() && readentryruns(x.entries, 4096, entries))
      for (const std::uint8_t e : entries) FUZZ_CHECK(e < 16 || e == entry_none);
  return 0;
}
