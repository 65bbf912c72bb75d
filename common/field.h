// Field file: a 64 x 64 map of tile numbers, no header.
//
//   offset   size  content
//   64 * r   64    field row r (0..63): the tile numbers of columns 0..63
//
// Exactly 4096 bytes; bytes after them are never read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace gridkit {

inline constexpr std::size_t field_side = 64;
inline constexpr std::size_t field_cells = field_side * field_side;

using fieldgrid = std::array<std::uint8_t, field_cells>;

constexpr std::size_t cellindex(std::size_t row, std::size_t col) { return field_side * row + col; }

inline constexpr char field_ext[] = ".fld";

// Reads the 64 rows of an open field stream, one read a row; on a short row
// prints "Error reading field data (count/row)" and returns false.
bool readfieldrows(std::FILE* in, fieldgrid& grid);

// Reads "<name>.fld" whole and closes it. On failure the message is printed;
// after a short row the file is left for the exit to close.
bool readfield(const char* name, fieldgrid& grid);

// Writes the grid to an open descriptor in one write (going on after a short
// one), then closes it. A failed write or close prints failmsg with path and
// ends the run with status 255.
void ewritefield(int fd, const fieldgrid& grid, const char* path, const char* failmsg);

// Opens a field file for the makers: write-only, created 0600 when missing,
// never truncated. The open's failure prints failmsg with path, status 1.
int eopenfieldout(const char* path, const char* failmsg);

}  // namespace gridkit
