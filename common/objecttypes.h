// SPDX-License-Identifier: MIT
// The object type of each tile number, as the overview colours it: the
// types are 0..6, each drawn in the overview palette's colour of that index.
#pragma once

#include <array>
#include <cstdint>

namespace gridkit {

// The object type (an overview colour, 0..6) of tiles 0..95.
inline constexpr std::array<std::uint8_t, 96> Object_Types{
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,  //
    2, 2, 2, 2, 2, 0, 4, 0, 0, 1, 1, 1, 1, 6, 6, 6,  //
    6, 5, 5, 5, 5, 0, 2, 2, 5, 5, 5, 5, 4, 1, 0, 0,  //
    3, 3, 6, 5, 3, 6, 6, 6, 4, 1, 1, 1, 6, 4, 6, 0,  //
};
// Tiles the table does not know: black, a colour no object type has.
inline constexpr std::uint8_t unknown_type = 8;

// What each object type is, by its number (the sample terrain draws each as
// such a family); unknown_type is "none".
inline constexpr const char* objecttype_names[] = {"open",      "vegetation", "water", "hazard", "forest",
                                                   "structure", "gold",       "",      "none"};

constexpr std::uint8_t objecttype(std::uint8_t tile) {
  return tile < Object_Types.size() ? Object_Types[tile] : unknown_type;
}

}  // namespace gridkit
