// SPDX-License-Identifier: MIT
// What the map readers share: whole numbers as maps write them, refusals
// and the cells they name, and the decoding of a tile layer's data.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tmx.h"

namespace gridkit {

// A whole decimal number, nothing around it.
template <class T>
inline bool wholenumber(std::string_view s, T& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// A cell's place as a field counts it and as Tiled's status bar shows it,
// both from 0: "row r, column c (x c, y r)".
std::string cellplace(std::size_t at);

// A value in layer data that is no tile number, named with the cell it
// would have been.
std::string notatile(const std::string& what, std::size_t at);

// A refusal with no place in the file to point at: fills fail, false.
bool refuse(mapfail& fail, const std::string& message);

// The gids of a tile layer, as its encoding and compression say: the
// <tile> elements or JSON list the reader kept, CSV, or base64 of raw,
// zlib, gzip or zstd bytes. False with fail filled unless there are
// exactly as many as a field has cells.
bool layergids(const maplayer& layer, std::vector<std::uint32_t>& gids, mapfail& fail);

}  // namespace gridkit
