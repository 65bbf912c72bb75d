// packlib NAME FILE...: packs pictures into the library NAME.tlb, bitmap i
// from FILE i. The library appears whole or not at all: it is written beside
// its final name and renamed over it once complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bmpread.h"
#include "tlbrwrite.h"
#include "tool.h"

using namespace gridkit;

namespace {

// Larger files are no bitmap of at most 16 x 4095 pixels.
constexpr std::size_t picture_file_max = 1 << 22;

std::vector<std::uint8_t> readwhole(const char* path) {
  std::FILE* in = openinput(path);
  if (in == nullptr) die("Failed to open picture %s\n", path);
  std::vector<std::uint8_t> bytes(picture_file_max);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) die("Failed to read picture %s\n", path);
  bytes.resize(got);
  return bytes;
}

void refuse(bmpverdict v, const bmpinfo& info, const char* path) {
  switch (v) {
    case bmpverdict::ok:
      return;
    case bmpverdict::notbmp:
      die("Not a BMP picture: %s\n", path);
    case bmpverdict::header:
      die("Unsupported BMP header in %s\n", path);
    case bmpverdict::compressed:
      die("Compressed BMP not supported: %s\n", path);
    case bmpverdict::depth:
      die("Picture %s has %u bits per pixel; 4 or 8 are supported\n", path, info.bits);
    case bmpverdict::width:
      die("Picture %s is %d pixels wide; 1 to 16 are supported\n", path, static_cast<int>(info.width));
    case bmpverdict::height:
      die("Picture %s has %d rows; too many for a library bitmap\n", path, static_cast<int>(info.height));
    case bmpverdict::cutshort:
      die("Picture %s is cut short\n", path);
    case bmpverdict::colour:
      die("Picture %s has pixel value %u; at most 15 is supported\n", path, info.badpixel);
  }
}

// Writes bytes to a new file beside path and renames it over path.
void replacefile(const char* path, const std::vector<std::uint8_t>& bytes) {
  char temp[namebuf_size + 8];
  std::snprintf(temp, sizeof temp, "%s.XXXXXX", path);
  const int fd = mkstemp(temp);
  if (fd < 0) die("Failed to create library file %s\n", path);
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* out = fdopen(fd, "wb");
  bool ok = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  ok = out != nullptr && fshut(out) && ok;
  if (!ok || std::rename(temp, path) != 0) {
    std::remove(temp);
    diewith(status_close_failed, "Failed to write library file %s\n", path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // 1. A library name and at least one picture.
  if (argc < 3) die("Usage: PACKLIB <file name> <picture>...\n");
  checkname(argv[1]);
  namebuf path;
  formname(path, argv[1], ".tlb");

  // 2. Every picture becomes a record; one that cannot be taken ends the run
  //    before anything is written.
  std::vector<std::vector<std::uint8_t>> records;
  std::size_t total = 0;
  indexedpicture picture;
  for (int i = 2; i < argc; ++i) {
    const std::vector<std::uint8_t> file = readwhole(argv[i]);
    bmpinfo info;
    refuse(parsebmp(file, picture, info), info, argv[i]);
    records.push_back(encoderecord(picture));
    total += records.back().size();
    if (total > library_records_max) die("Too many pictures: the records pass 65535 bytes at %s\n", argv[i]);
  }

  // 3. The library in one piece, replacing NAME.tlb only once complete.
  const std::vector<std::uint8_t> library = encodelibrary(records);
  replacefile(path, library);

  // 4. What the library holds, logged as the reader logs it.
  logheader(static_cast<std::int32_t>(library.size()), static_cast<std::uint32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    logsizes(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(r.size()),
             static_cast<std::uint16_t>(r[0] | r[1] << 8), static_cast<std::uint16_t>(r[2] | r[3] << 8));
  }

  return status_ok;
}
