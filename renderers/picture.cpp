#include "picture.h"

namespace gridkit {

namespace {
// One buffer for the one picture a run writes: few, large writes.
char outbuf[1 << 16];
constexpr char msg_write_failed[] = "Failed to write BMP file %s\n";
}  // namespace

void drawband(std::span<std::uint8_t, tileband_bytes> row, const fieldgrid& field, const tileset& tiles, std::size_t r,
              std::size_t j) {
  for (std::size_t c = 0; c < field_side; ++c) fetchtilerow(tiles, field[cellindex(r, c)], j, &row[tilerow_bytes * c]);
}

std::FILE* createpicture(namebuf& path, const char* name) {
  std::FILE* out = formname(path, name, ".bmp") ? std::fopen(path, "wb") : nullptr;
  if (out == nullptr) die("Failed to open BMP file\n");
  std::setvbuf(out, outbuf, _IOFBF, sizeof outbuf);
  return out;
}

void putrow(std::FILE* out, std::span<const std::uint8_t> row, const char* path) {
  if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) diewith(status_close_failed, msg_write_failed, path);
}

void finishpicture(std::FILE* out, const char* path) {
  if (!fshut(out)) diewith(status_close_failed, msg_write_failed, path);
}

}  // namespace gridkit
