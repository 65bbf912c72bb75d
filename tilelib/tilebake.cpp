// tilebake: turns "terrain.tlb" into the tile file "terrain.dat", one packed
// image after another. Arguments are ignored.
#include <cstdio>

#include "output.h"
#include "tile.h"
#include "tlbr.h"
#include "tool.h"

using namespace gridkit;

namespace {
// The file names are upper case in the messages, as they always were:
// scripts match on them.
constexpr char msg_write_failed[] = "Failed to write TERRAIN.DAT output file\n";
tlbrlibrary lib;
tlbrbitmap bm;
outfile out;
char outbuf[tilefile_addressable];  // a whole tile file in one write
constexpr toolinfo about{"tilebake", "",
                         "Bakes the terrain library terrain.tlb into the tile file terrain.dat that the\n"
                         "renderers read: the decoded image of every bitmap, one after another.\n"
                         "Arguments are ignored. Logs the library's header and each bitmap.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Open the library.
  std::FILE* in = openinput("terrain.tlb");
  if (in == nullptr) die("Failed to open TERRAIN.TLB file\n");

  // 3. Header and offset table, before the tile file is touched.
  if (!opentlbr(in, lib)) return status_error;

  // 4. The tile file, unfinished until the last bitmap: a library cut short
  //    leaves an older tile file as it was.
  if (!openoutput(out, tilefile_name, outbuf, sizeof outbuf)) die("Failed to open TERRAIN.DAT output file\n");

  // 5. Append every bitmap that can be decoded.
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) die("Short file\n");
    if (status == bitmapstatus::passed) {
      decodebitmap(lib, bm);
      const std::size_t size = imagesize(bm);
      if (std::fwrite(bm.image.data(), 1, size, out.stream) != size) die("%s", msg_write_failed);
    }
    logbitmap(lib, i, bm);
  }

  // 6. The tile file in place.
  closetlbr(lib);
  if (!commitoutput(out)) die("%s", msg_write_failed);

  // 7. The status is the library's close, as it always was.
  return std::fclose(in) == 0 ? status_ok : status_write_failed;
}
