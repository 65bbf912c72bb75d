// SPDX-License-Identifier: MIT
// gridrand NAME PAT: writes NAME.fld with the tile numbers 0..82 that the
// standard generator gives after srand(57), drawn on every run. PAT is
// required, never used.
#include <cstdlib>

#include "field.h"
#include "output.h"
#include "tool.h"

using namespace gridkit;

namespace {
constexpr unsigned random_seed = 57;
constexpr int random_tiles = 83;  // the numbers drawn are 0 to 82

outfile out;
fieldgrid cells;
constexpr toolinfo about{"gridrand", "NAME PAT",
                         "Writes the field NAME.fld filled with the same pseudo-random tile numbers\n"
                         "0 to 82 on every run; PAT is required and not used. An existing field keeps\n"
                         "any bytes after its grid.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly two arguments, the field name short enough for its extension.
  if (argc != 3) die("Usage: %s <field> <pat>\n", progname(argc, argv, "gridrand"));
  echeckname(argv[1]);

  // 3. The field file, neither truncated nor replaced: a stored field may
  //    carry bytes after the grid, and they stay.
  namebuf path;
  eformname(path, argv[1], field_ext);
  eopenfieldout(out, path, "Failed to create field file %s\n");

  // 4. The generator seeded with the same value on every run, its numbers
  //    drawn in file order.
  std::srand(random_seed);
  for (std::uint8_t& cell : cells) cell = static_cast<std::uint8_t>(std::rand() % random_tiles);

  // 5. The field in one write; the status says whether it and the close
  //    went through.
  ewritefield(out, cells, "Failed to write field file %s: %s\n");
  return status_ok;
}
