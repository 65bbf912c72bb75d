// SPDX-License-Identifier: MIT
// readfield's rows over arbitrary bytes.
#include "field.h"
#include "fuzzing.h"

using namespace gridkit;

// Reads the input as a stream through readfieldrows, which must succeed exactly when field_cells
// bytes or more are there, each cell then equal to its byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quiet();
  static fieldgrid grid;
  std::FILE* in = fuzzing::memfile(data, size);
  const bool whole = readfieldrows(in, grid);
  std::fclose(in);
  FUZZ_CHECK(whole == (size >= field_cells));
  if (whole)
    for (std::size_t i = 0; i < field_cells; ++i) FUZZ_CHECK(grid[i] == data[i]);
  return 0;
}
