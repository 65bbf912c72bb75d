// SPDX-License-Identifier: MIT
// fld2txt FILE: a field as text on standard output, for git's textconv: a
// line of column numbers, then its 64 rows of tile numbers, one a line, so
// that a changed cell is one changed number in the line of its row.
#include <cstdio>
#include <string>

#include "field.h"
#include "parts.h"
#include "textout.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"fld2txt", "FILE",
                         "Writes the field FILE (any name) as text on standard output, for git's textconv:\n"
                         "a line of column numbers, then the 64 rows of tile numbers, row 0 first, each\n"
                         "line led by its row number, then the bytes after the cells in hex.\n"
                         "A file too short for a field is shown in hex.\n"};

// Columns in groups of eight, so that a number's column can be counted.
constexpr std::size_t group = 8;

// One line of 64 numbers after its lead, the cells of a row or, with no
// row, the column numbers.
void numbers(const char* lead, const std::uint8_t* row) {
  text("%s", lead);
  for (std::size_t c = 0; c < field_side; ++c)
    text(c % group == 0 && c > 0 ? "  %3u" : " %3u", row != nullptr ? row[c] : static_cast<unsigned>(c));
  text("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the file as git names it.
  if (argc != 2) die("Usage: fld2txt <field file>\n");
  const std::string field = ereadgitfile(argv[1], status_error);
  starttext();

  // 3. A file too short for the cells is all tail.
  if (field.size() < field_cells) {
    text("not a field: %zu bytes, fewer than %zu\n", field.size(), field_cells);
    hexlines(field, "");
    eendtext();
    return status_ok;
  }

  // 4. The column numbers, the rows, and the tail.
  numbers("column:", nullptr);
  const auto* grid = reinterpret_cast<const std::uint8_t*>(field.data());
  for (std::size_t r = 0; r < field_side; ++r) {
    char lead[16];
    std::snprintf(lead, sizeof lead, "row %2zu:", r);
    numbers(lead, grid + cellindex(r, 0));
  }
  if (field.size() > field_cells) {
    text("tail: %zu bytes\n", field.size() - field_cells);
    hexlines(std::string_view(field).substr(field_cells), "tail ");
  }
  eendtext();
  return status_ok;
}
