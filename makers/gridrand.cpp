// SPDX-License-Identifier: MIT
// gridrand NAME PAT: writes NAME.fld with the tile numbers 0..82 that the
// standard generator gives after srand(57), drawn once by the build
// (see randomfield.h). PAT is required, never used.
#include "field.h"
#include "output.h"
#include "randomcells.h"
#include "tool.h"

using namespace gridkit;

namespace {
outfile out;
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
  formcheckedname(path, argv[1], field_ext);
  eopenfieldout(out, path, "Failed to create field file %s\n");

  // 4. The same numbers on every run, in file order, in one write; the
  //    status says whether it and the close went through.
  ewritefield(out, random_cells, "Failed to write field file %s: %s\n");
  return status_ok;
}
