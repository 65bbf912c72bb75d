// SPDX-License-Identifier: MIT
// tmx2fld's JSON map reader over arbitrary bytes: it parses or refuses, and a
// refusal always says what is wrong.
#include <string_view>

#include "fuzzing.h"
#include "tmx.h"

using namespace gridkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > map_file_max) return 0;
  mapdoc doc;
  mapfail fail;
  if (!readtmj({reinterpret_cast<const char*>(data), size}, doc, fail)) {
    FUZZ_CHECK(!fail.message.empty());
    return 0;
  }
  fieldgrid field;
  if (!mapfield(doc, field, fail)) FUZZ_CHECK(!fail.message.empty());
  return 0;
}
