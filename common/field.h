// SPDX-License-Identifier: MIT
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

struct outfile;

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

// The same for the kit's own tools, ending the run on failure: a field that
// cannot be opened is named, with the reason.
enum class wording;
void ereadfieldnamed(const char* name, fieldgrid& grid);

// Begins the field file path for the makers and tmx2fld, as an output that
// appears whole (output.h): a new field is made 0600 less the umask, an
// older one passes on its bytes after the grid, its mode, owner, ACL and
// attributes; a symlink is followed, a device written through, a FIFO or
// socket refused. When it cannot be begun, prints failmsg with path and the
// system's reason and ends the run with status 1.
void eopenfieldout(outfile& out, const char* path, const char* failmsg);

// Writes the grid, then the older field's tail, and puts the field in
// place. A failure prints failmsg with path and the reason, status 255.
void ewritefield(outfile& out, const fieldgrid& grid, const char* failmsg);

}  // namespace gridkit
