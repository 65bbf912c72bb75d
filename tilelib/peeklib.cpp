// peeklib NAME: writes every bitmap of NAME.tlb as a BMP file of its own,
// named after the first four characters of NAME and the bitmap's index.
#include <cstdio>

#include "bmp.h"
#include "tlbr.h"
#include "tool.h"

using namespace gridkit;

namespace {

// Writes one decoded bitmap; a file that cannot be made or written costs only
// this bitmap its picture.
void writepicture(const char* path, const tlbrlibrary& lib, tlbrbitmap& bm) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    say("Failed to open BMP file\n");
    return;
  }
  decodebitmap(lib, bm);
  const std::size_t size = imagesize(bm);
  writebmphead(out, bm.width, bm.height, static_cast<std::uint32_t>(size), library_palette);
  std::fwrite(bm.image.data(), 1, size, out);
  if (!fshut(out)) say("Failed to write BMP file %s\n", path);
}

tlbrlibrary lib;
tlbrbitmap bm;

}  // namespace

int main(int argc, char** argv) {
  // 1. Exactly one argument, short enough to take an extension.
  if (argc != 2) die("Usage: PEEKLIB <file name>\n");
  const char* name = argv[1];
  checkname(name);

  // 2. Open the library.
  namebuf path;
  formname(path, name, ".tlb");
  std::FILE* in = openinput(path);
  if (in == nullptr) die("Failed to open .TLB file\n");

  // 3. Header and offset table.
  if (!opentlbr(in, lib)) return status_error;

  // 4. The output names begin with the first four characters of NAME.
  char prefix[5];
  std::snprintf(prefix, sizeof prefix, "%s", name);

  // 5. Every bitmap in order: a picture for each that can be decoded.
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) die("Short file\n");
    std::snprintf(path, sizeof path, "%s%02X.bmp", prefix, static_cast<unsigned>(i));
    if (status == bitmapstatus::passed) writepicture(path, lib, bm);
    logbitmap(lib, i, bm);
  }

  // 6. The status is the library's close.
  closetlbr(lib);
  return std::fclose(in) == 0 ? status_ok : status_close_failed;
}
