// SPDX-License-Identifier: MIT
#include "field.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"
#include "tool.h"

namespace gridkit {

bool readfieldrows(std::FILE* in, fieldgrid& grid) {
  for (std::size_t r = 0; r < field_side; ++r) {
    std::size_t got = std::fread(grid.data() + cellindex(r, 0), 1, field_side, in);
    if (got != field_side) {
      std::fprintf(stderr, "Error reading field data (%d/%d)\n", static_cast<int>(got), static_cast<int>(r));
      return false;
    }
  }
  return true;
}

bool readfield(const char* name, fieldgrid& grid) {
  namebuf path;
  std::FILE* in = formname(path, name, field_ext) ? openinput(path) : nullptr;
  if (in == nullptr) {
    std::fputs("Failed to open field file\n", stderr);
    return false;
  }
  if (!readfieldrows(in, grid)) return false;
  std::fclose(in);
  return true;
}

void ereadfieldnamed(const char* name, fieldgrid& grid) {
  namebuf path;
  eformname(path, name, field_ext);
  std::FILE* in = openinput(path);
  if (in == nullptr) die("Failed to open %s: %s\n", path, inputreason(errno));
  if (!readfieldrows(in, grid)) std::exit(status_error);
  std::fclose(in);
}

void eopenfieldout(outfile& out, const char* path, const char* failmsg) {
  if (openrawoutput(out, path, outkind::field)) return;
  // The makers' own line gives no reason; for a link refused for another
  // user's sake, which nothing else would explain, it gets one.
  if (out.error == error_foreignlink && std::strstr(failmsg, "%s: %s") == nullptr) {
    char line[2 * outpath_max];
    std::snprintf(line, sizeof line, failmsg, path);
    line[std::strcspn(line, "\n")] = '\0';
    die("%s: %s\n", line, outputreason(out));
  }
  diewith(status_error, failmsg, path, outputreason(out));
}

void ewritefield(outfile& out, const fieldgrid& grid, const char* failmsg) {
  // One write for the whole grid: written in place, a run killed meanwhile
  // leaves the old grid or the new one, not rows of each.
  writeoutput(out, grid.data(), grid.size());
  if (!commitoutput(out)) diewith(status_write_failed, failmsg, out.path, outputreason(out));
}

}  // namespace gridkit
