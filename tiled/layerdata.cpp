// SPDX-License-Identifier: MIT
// A tile layer's data decoded to its gids. Binary data is the layer's
// cells in order, row 0 first, each a 4-byte little-endian gid:
//
//   offset 4 * i    gid of cell i (row i / 64, column i % 64)   16384 bytes in all
//
// base64 text, perhaps of those bytes compressed by zlib, gzip or zstd;
// CSV is the same gids as decimal numbers between commas.
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "base64.h"
#include "le.h"
#include "mapread.h"
#include "tool.h"

namespace gridkit {

namespace {

bool countfail(mapfail& fail, std::size_t cells) {
  return refuse(fail,
                "layer data holds " + std::to_string(cells) + " cells; a field has " + std::to_string(field_cells));
}

bool csvgids(const std::string& text, std::vector<std::uint32_t>& gids, mapfail& fail) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string_view item(text.data() + at, comma - at);
    const auto first = item.find_first_not_of(" \t\r\n");
    item = first == std::string_view::npos ? std::string_view()
                                           : item.substr(first, item.find_last_not_of(" \t\r\n") - first + 1);
    if (!(item.empty() && comma == text.size() && !gids.empty())) {  // a last comma ends nothing
      std::uint32_t g = 0;
      if (!wholenumber(item, g)) {
        std::string quoted(1, '"');  // built a piece at a time: GCC 12 warns of the one-line form
        quoted.append(item.substr(0, 20)).push_back('"');
        return refuse(fail, notatile(quoted, gids.size()));
      }
      gids.push_back(g);
    }
    at = comma + 1;
  }
  return true;
}

// Decompresses into out, never more than layer_bytes + 1 bytes: a layer
// that would grow larger is the wrong length, whatever else it holds.
bool inflateto(const std::vector<unsigned char>& in, bool gzip, std::vector<unsigned char>& out) {
  z_stream z{};
  const int made = inflateInit2(&z, gzip ? 15 + 16 : 15);
  if (made == Z_MEM_ERROR) dieoutofmemory();
  if (made != Z_OK) return false;
  out.resize(layer_bytes + 1);
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  if (r == Z_MEM_ERROR) dieoutofmemory();
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return r == Z_STREAM_END || z.avail_out == 0;  // full: longer than any layer, told by its length
}

bool unzstdto(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  ZSTD_DStream* z = ZSTD_createDStream();
  if (z == nullptr) dieoutofmemory();
  out.resize(layer_bytes + 1);
  ZSTD_inBuffer src{in.data(), in.size(), 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  std::size_t r = 1;
  while (r != 0 && dst.pos < dst.size) {
    r = ZSTD_decompressStream(z, &dst, &src);
    if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) dieoutofmemory();
    if (ZSTD_isError(r) || (r != 0 && src.pos == src.size && dst.pos < dst.size)) {
      ZSTD_freeDStream(z);
      return false;
    }
  }
  ZSTD_freeDStream(z);
  out.resize(dst.pos);
  return true;
}

bool binarygids(const maplayer& l, std::vector<std::uint32_t>& gids, mapfail& fail) {
  if (l.compression != "" && l.compression != "zlib" && l.compression != "gzip" && l.compression != "zstd") {
    return refuse(fail, "unknown layer compression \"" + l.compression + "\"");
  }
  std::string decoded;
  if (!unbase64(l.text, decoded, " \t\r\n")) return refuse(fail, "layer data is not valid base64");
  std::vector<unsigned char> packed(decoded.begin(), decoded.end());
  std::vector<unsigned char> bytes;
  bool ok = true;
  if (l.compression.empty())
    bytes = std::move(packed);
  else if (l.compression == "zstd")
    ok = unzstdto(packed, bytes);
  else
    ok = inflateto(packed, l.compression == "gzip", bytes);
  if (!ok) {
    return refuse(fail, "layer data does not decompress (" + l.compression + ")");
  }
  if (bytes.size() != layer_bytes) {
    return refuse(fail, bytes.size() > layer_bytes ? "layer data holds more than " + std::to_string(field_cells) +
                                                         " cells; a field has " + std::to_string(field_cells)
                                                   : "layer data holds " + std::to_string(bytes.size()) +
                                                         " bytes; a field's layer has " + std::to_string(layer_bytes));
  }
  gids.resize(field_cells);
  for (std::size_t i = 0; i < field_cells; ++i) gids[i] = get32(bytes.data() + gid_bytes * i);
  return true;
}

}  // namespace

bool layergids(const maplayer& l, std::vector<std::uint32_t>& gids, mapfail& fail) {
  if (l.encoding.empty()) {
    gids = l.gids;
  } else if (l.encoding == "csv") {
    if (!csvgids(l.text, gids, fail)) return false;
  } else if (l.encoding == "base64") {
    if (!binarygids(l, gids, fail)) return false;
  } else {
    return refuse(fail, "unknown layer encoding \"" + l.encoding + "\"");
  }
  const std::size_t cells = l.encoding.empty() ? l.cells : gids.size();
  return cells == field_cells || countfail(fail, cells);
}

}  // namespace gridkit
