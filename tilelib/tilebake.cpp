// tilebake: turns "terrain.tlb" into the tile file "terrain.dat", one packed
// image after another. Arguments are ignored.
#include <cstdio>

#include "tile.h"
#include "tlbr.h"
#include "tool.h"

using namespace gridkit;

namespace {
constexpr char msg_write_failed[] = "Failed to write TERRAIN.DAT output file\n";
tlbrlibrary lib;
tlbrbitmap bm;
char outbuf[tilefile_addressable];  // a whole tile file in one write
}  // namespace

int main() {
  // 1. Open the library.
  std::FILE* in = openinput("terrain.tlb");
  if (in == nullptr) die("Failed to open TERRAIN.TLB file\n");

  // 2. Header and offset table, before the tile file is touched.
  if (!opentlbr(in, lib)) return status_error;

  // 3. Create the tile file.
  std::FILE* out = std::fopen(tilefile_name, "wb");
  if (out == nullptr) die("Failed to open TERRAIN.DAT output file\n");
  std::setvbuf(out, outbuf, _IOFBF, sizeof outbuf);
  singlethreaded(out);

  // 4. Append every bitmap that can be decoded.
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) die("Short file\n");
    if (status == bitmapstatus::passed) {
      decodebitmap(lib, bm);
      const std::size_t size = imagesize(bm);
      if (std::fwrite(bm.image.data(), 1, size, out) != size) die("%s", msg_write_failed);
    }
    logbitmap(lib, i, bm);
  }

  // 5. Tile file first, then the library, whose close is the status.
  closetlbr(lib);
  if (!fshut(out)) die("%s", msg_write_failed);
  return std::fclose(in) == 0 ? status_ok : status_close_failed;
}
