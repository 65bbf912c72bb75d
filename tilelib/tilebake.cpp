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
}  // namespace

int main() {
  // 1. Open the library.
  std::FILE* in = openinput("terrain.tlb");
  if (in == nullptr) die("Failed to open TERRAIN.TLB file\n");

  // 2. Header and offset table, before the tile file is touched.
  if (!opentlbr(in, lib)) return status_error;

  // 3. The tile file, unfinished until the last bitmap: a library cut short
  //    leaves an older tile file as it was.
  if (!openoutput(out, tilefile_name, outbuf, sizeof outbuf)) die("Failed to open TERRAIN.DAT output file\n");

  // 4. Append every bitmap that can be decoded.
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

  // 5. The tile file in place.
  closetlbr(lib);
  if (!commitoutput(out)) die("%s", msg_write_failed);

  // 6. The status is the library's close, as it always was.
  return std::fclose(in) == 0 ? status_ok : status_write_failed;
}
