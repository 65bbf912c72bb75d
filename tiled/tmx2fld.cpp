// SPDX-License-Identifier: MIT
// tmx2fld NAME: writes the field NAME.fld from the Tiled map NAME.tmx, or
// NAME.tmj or NAME.json when there is no NAME.tmx.
#include <unistd.h>

#include <string>
#include <vector>

#include "field.h"
#include "tmx.h"
#include "output.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"tmx2fld", "NAME",
                         "Writes the field NAME.fld from the Tiled map NAME.tmx (or NAME.tmj or NAME.json, Tiled's\n"
                         "JSON maps): one tile layer of 64 x 64 cells of the first tileset's tiles 0 to 255, in\n"
                         "any layer format Tiled writes. An existing field keeps any bytes after its grid.\n"};

fieldgrid field;

// The first of the map's names that opens, and its bytes; the run ends when
// none does or the file is too large to be a field's map.
std::string ereadmap(const char* name, std::string& path) {
  for (const char* ext : {".tmx", ".tmj", ".json"}) {
    path = std::string(name) + ext;
    const int fd = openinputfd(path.c_str());
    if (fd < 0) continue;
    std::string bytes;
    char buf[1 << 16];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && bytes.size() <= map_file_max)
      bytes.append(buf, static_cast<std::size_t>(n));
    close(fd);
    if (n < 0) die("Failed to read map file %s\n", path.c_str());
    if (bytes.size() > map_file_max) die("%s: larger than 8 MiB, no map of a field\n", path.c_str());
    return bytes;
  }
  die("Failed to open map file\n");
}

[[noreturn]] void erefuse(const std::string& path, const mapfail& fail) {
  if (fail.line > 0) die("%s:%lu:%lu: %s\n", path.c_str(), fail.line, fail.column, fail.message.c_str());
  die("%s: %s\n", path.c_str(), fail.message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, the map's name.
  if (argc != 2) die("Usage: tmx2fld <map name>\n");
  echeckname(argv[1]);

  // 3. The map, whole.
  std::string path;
  const std::string text = ereadmap(argv[1], path);

  // 4. Parsed as what its name says it is.
  mapdoc doc;
  mapfail fail;
  const bool xml = path.ends_with(".tmx");
  if (!(xml ? readtmx(text, doc, fail) : readtmj(text, doc, fail))) erefuse(path, fail);

  // 5. The field it holds; nothing is written for a map that holds none.
  if (!mapfield(doc, field, fail)) erefuse(path, fail);
  if (doc.objectlayers + doc.imagelayers > 0)
    say("%s: %d object and %d image layers ignored\n", path.c_str(), doc.objectlayers, doc.imagelayers);

  // 6. The field file as the makers write it: never truncated, the grid in one write.
  namebuf out;
  formcheckedname(out, argv[1], field_ext);
  outfile fld;
  eopenfieldout(fld, out, "Failed to create field file %s: %s\n");
  ewritefield(fld, field, "Failed to write field file %s: %s\n");
  return status_ok;
}
