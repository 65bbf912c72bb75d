// SPDX-License-Identifier: MIT
// tmx2fld NAME: writes the field NAME.fld from the Tiled map NAME.tmx,
// NAME.tmj or NAME.json, whichever exists, or from the map named in full.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "field.h"
#include "output.h"
#include "tmx.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"tmx2fld", "NAME | MAP [FIELD | --file FILE]",
                         "Writes the field NAME.fld from the Tiled map NAME.tmx, NAME.tmj or NAME.json\n"
                         "(Tiled's JSON maps), whichever one exists, or from MAP named in full (tmx2fld\n"
                         "NAME.tmj): one tile layer of 64 x 64 cells of the first tileset's tiles 0 to\n"
                         "255, in any layer format Tiled writes; with FIELD, the field FIELD.fld; with\n"
                         "--file FILE, the field FILE as named. An existing field keeps any bytes after\n"
                         "its grid.\n"};

fieldgrid field;

constexpr const char* map_exts[] = {".tmx", ".tmj", ".json"};

// The map a name means: NAME.tmx, NAME.tmj or NAME.json, the one of them
// that exists, or the file itself when the name ends in one of them. field
// gets the field's name, the map's without its extension.
std::string emapname(const char* arg, std::string& field) {
  const std::string_view a = arg;
  for (const char* ext : map_exts)
    if (a.size() > std::strlen(ext) && a.ends_with(ext)) {
      field = std::string(a.substr(0, a.size() - std::strlen(ext)));
      return std::string(a);
    }
  field = arg;
  std::vector<std::string> there;
  for (const char* ext : map_exts) {
    struct stat st;
    if (stat((field + ext).c_str(), &st) == 0) there.push_back(field + ext);
  }
  if (there.size() > 1) {
    std::string list = there[0];
    for (std::size_t k = 1; k < there.size(); ++k) list += (k + 1 < there.size() ? ", " : " and ") + there[k];
    die("%s: %s %s exist; name the map to read, as in tmx2fld %s\n", arg, list.c_str(),
        there.size() == 2 ? "both" : "all", there.back().c_str());
  }
  if (there.empty())
    die("Failed to open map file %s.tmx, %s.tmj or %s.json: %s\n", arg, arg, arg, std::strerror(ENOENT));
  return there.front();
}

[[noreturn]] void erefuse(const std::string& path, const mapfail& fail) {
  if (fail.line > 0) die("%s:%lu:%lu: %s\n", path.c_str(), fail.line, fail.column, fail.message.c_str());
  die("%s: %s\n", path.c_str(), fail.message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. The map or its name, and the field's name when it is not the map's,
  //    or with --file the field's file as named, whatever its extension
  //    (the Tiled extension saves a field through a map of another name,
  //    to the file Tiled names).
  const bool asnamed = argc == 4 && std::string_view(argv[2]) == "--file";
  if (argc != 2 && argc != 3 && !asnamed) die("Usage: tmx2fld <map name> [<field name> | --file <field file>]\n");
  std::string name;
  const std::string path = emapname(argv[1], name);
  if (argc == 3) name = argv[2];
  if (asnamed) name = argv[3];
  echeckname(name.c_str());

  // 3. The map, whole.
  const std::string text = ereadinput(path.c_str(), map_file_max,
                                      {"Failed to open map file %s: %s\n", "Failed to read map file %s: %s\n",
                                       "%s: larger than 8 MiB, no map of a field\n"});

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
  eformname(out, name.c_str(), asnamed ? "" : field_ext);
  outfile fld;
  eopenfieldout(fld, out, "Failed to create field file %s: %s\n");
  ewritefield(fld, field, "Failed to write field file %s: %s\n");
  return status_ok;
}
