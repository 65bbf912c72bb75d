// SPDX-License-Identifier: MIT
// peeklib NAME: writes every bitmap of NAME.tlb as a BMP file of its own in
// NAME's folder, named after the first four characters of NAME's last part
// and the bitmap's index.
#include <cstdio>
#include <cstring>

#include "bmp.h"
#include "output.h"
#include "tlbr.h"
#include "tlbrlog.h"
#include "tool.h"

using namespace gridkit;

namespace {

tlbrlibrary lib;
tlbrbitmap bm;
outfile out;
std::uint8_t picture[bmp_head_size + image_buffer_size];  // a whole picture in one write

// Writes one decoded bitmap, whole or not at all; a file that cannot be made
// or written costs only this bitmap its picture. True when it got there.
bool writepicture(const char* path) {
  if (!openrawoutput(out, path)) {
    say("Failed to open BMP file\n");
    return false;
  }
  const std::size_t size = imagesize(bm);
  const bmphead head = makebmphead(bm.width, bm.height, static_cast<std::uint32_t>(size), library_palette);
  std::memcpy(picture, head.data(), head.size());
  decodebitmap(lib, bm, picture + head.size());
  writeoutput(out, picture, head.size() + size);
  if (commitoutput(out)) return true;
  say("Failed to write BMP file %s: %s\n", path, outputreason(out));
  return false;
}

constexpr toolinfo about{"peeklib", "NAME",
                         "Writes every bitmap of the tile library NAME.tlb as a 16-colour BMP picture\n"
                         "of its own, in the library palette, beside the library: the first four\n"
                         "characters of NAME's last part and the bitmap's index in hex\n"
                         "(terrain -> terr00.bmp ...). Logs the library's header and each bitmap.\n"};
}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows.
  ehelporversion(argc, argv, about);

  // 2. Exactly one argument, short enough to take an extension. The usage
  //    line and the messages spell names in upper case, as they always did.
  if (argc != 2) die("Usage: PEEKLIB <file name>\n");
  const char* name = argv[1];
  echeckname(name);

  // 3. The library, its header and offset table.
  std::FILE* in = eopenlibrary(name, lib);

  // 4. The pictures go beside the library, in NAME's own folder, named from
  //    the first four characters of NAME's last part.
  const std::size_t folder = folderlength(name);
  pictureprefix prefix;
  makepictureprefix(prefix, name);
  char picname[outpath_max];
  std::memcpy(picname, name, folder);
  const std::size_t prefixed = folder + std::strlen(prefix);
  std::memcpy(picname + folder, prefix, prefixed - folder);

  // 5. Every bitmap in order: a picture for each that can be decoded.
  std::uint32_t tried = 0, failed = 0;
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const bitmapstatus status = readbitmap(lib, i, bm);
    if (status == bitmapstatus::cutshort) die("%s", msg_short);
    picturename(picname + prefixed, i);
    if (status == bitmapstatus::passed) {
      ++tried;
      if (!writepicture(picname)) ++failed;
    }
    logbitmap(lib, i, bm);
  }
  closetlbr(lib);

  // 6. Pictures that did not get there make the run a failure.
  if (failed > 0)
    die("Failed to write %lu of %lu pictures\n", static_cast<unsigned long>(failed), static_cast<unsigned long>(tried));

  // 7. Otherwise the status is the library's close, as it always was.
  return std::fclose(in) == 0 ? status_ok : status_write_failed;
}
