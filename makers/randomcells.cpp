// SPDX-License-Identifier: MIT
// randomcells OUT: run by the build. Writes the header OUT with gridrand's
// field as the standard generator draws it, so that gridrand writes the
// cells rather than draws them on every run.
#include <cstdio>
#include <cstdlib>

#include "field.h"
#include "randomfield.h"

using namespace gridkit;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: randomcells OUT\n", stderr);
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Made by randomcells: the standard generator's tile numbers after srand(%u).\n"
               "#pragma once\n#include \"field.h\"\nnamespace gridkit {\n"
               "inline constexpr fieldgrid random_cells = {\n",
               random_seed);
  std::srand(random_seed);
  for (std::size_t i = 0; i < field_cells; ++i)
    std::fprintf(out, "%d,%s", std::rand() % random_tiles, (i + 1) % field_side == 0 ? "\n" : "");
  std::fputs("};\n}  // namespace gridkit\n", out);
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
