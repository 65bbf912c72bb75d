// SPDX-License-Identifier: MIT
// tilebake: turns "terrain.tlb" into the tile file "terrain.dat", one packed
// image after another. Arguments are ignored.
#include <cstdio>

#include "output.h"
#include "tile.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tool.h"

using namespace gridkit;

namespace {
// The file names are upper case in the messages, as they always were:
// scripts match on them.
constexpr char msg_write_failed[] = "Failed to write TERRAIN.DAT output file: %s\n";
tlbrlibrary lib;
tlbrbitmap bm;
outfile out;
// The tile file goes out in large writes, a sample library's in one, and
// every image is decoded straight into its place there.
struct pending {
  std::uint8_t bytes[tilefile_addressable];
  std::size_t used = 0;
} outbuf;
static_assert(sizeof outbuf.bytes >= image_buffer_size, "any image fits");

// Room for size more bytes, after writing out what the buffer holds when
// they do not fit.
std::uint8_t* room(std::size_t size) {
  if (outbuf.used + size > sizeof outbuf.bytes) {
    writeoutput(out, outbuf.bytes, outbuf.used);
    outbuf.used = 0;
  }
  return outbuf.bytes + outbuf.used;
}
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
  if (!openrawoutput(out, tilefile_name)) die("Failed to open TERRAIN.DAT output file\n");

  // 5. Append every bitmap that can be decoded.
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) die("%s", msg_short);
    if (status == bitmapstatus::passed) {
      const std::size_t size = imagesize(bm);
      decodebitmap(lib, bm, room(size));
      outbuf.used += size;
      if (out.failed) die(msg_write_failed, outputreason(out));
    }
    logbitmap(lib, i, bm);
  }

  // 6. The tile file in place.
  closetlbr(lib);
  writeoutput(out, outbuf.bytes, outbuf.used);
  if (!commitoutput(out)) die(msg_write_failed, outputreason(out));

  // 7. The status is the library's close, as it always was.
  return std::fclose(in) == 0 ? status_ok : status_write_failed;
}
