// packlib NAME FILE...: packs pictures into the library NAME.tlb, bitmap i
// from FILE i. The library appears whole or not at all.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bmpread.h"
#include "le.h"
#include "output.h"
#include "tlbrwrite.h"
#include "tool.h"

using namespace gridkit;

namespace {

// Larger files are no bitmap of at most 16 x 4095 pixels.
constexpr std::size_t picture_file_max = 1 << 22;

// Reads a picture whole into bytes, a buffer sized from the file and kept
// from picture to picture, so that nothing is cleared that is read over.
void ereadpicture(const char* path, std::vector<std::uint8_t>& bytes) {
  const int fd = openinputfd(path);
  if (fd < 0) die("Failed to open picture %s\n", path);
  struct stat st;
  const std::size_t want =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) < picture_file_max
          ? static_cast<std::size_t>(st.st_size) + 1  // one more, to see the end
          : picture_file_max;
  if (bytes.capacity() < want) bytes.reserve(want);
  bytes.resize(bytes.capacity() < picture_file_max ? bytes.capacity() : picture_file_max);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      close(fd);
      die("Failed to read picture %s\n", path);
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
}

void erefuse(bmpverdict v, const bmpinfo& info, const char* path) {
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

// Writes the library beside its final name and renames it over it.
void ereplacelibrary(const char* path, const std::vector<std::uint8_t>& bytes) {
  outfile out;
  if (!openreplacement(out, path)) die("Failed to create library file %s\n", path);
  std::fwrite(bytes.data(), 1, bytes.size(), out.stream);
  if (!commitoutput(out)) diewith(status_write_failed, "Failed to write library file %s\n", path);
}

}  // namespace

int main(int argc, char** argv) {
  // 1. A library name and at least one picture.
  if (argc < 3) die("Usage: PACKLIB <file name> <picture>...\n");
  echeckname(argv[1]);
  namebuf path;
  formcheckedname(path, argv[1], ".tlb");

  // 2. Every picture becomes a record; one that cannot be taken ends the run
  //    before anything is written.
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<std::uint8_t> file;
  std::size_t total = 0;
  indexedpicture picture;
  for (int i = 2; i < argc; ++i) {
    ereadpicture(argv[i], file);
    bmpinfo info;
    erefuse(parsebmp(file, library_picture_sizes, picture, info), info, argv[i]);
    records.push_back(encoderecord(picture));
    total += records.back().size();
    if (total > library_records_max)
      die("Too many pictures: the records pass %zu bytes at %s\n", library_records_max, argv[i]);
  }

  // 3. The library in one piece, replacing NAME.tlb only once complete.
  const std::vector<std::uint8_t> library = encodelibrary(records);
  ereplacelibrary(path, library);

  // 4. What the library holds, logged as the reader logs it.
  logheader(static_cast<std::int32_t>(library.size()), static_cast<std::uint32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint8_t* r = records[i].data();
    logsizes(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(records[i].size()), get16(r), get16(r + 2));
  }

  return status_ok;
}
