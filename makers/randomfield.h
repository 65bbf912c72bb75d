// SPDX-License-Identifier: MIT
// gridrand's field: the tile numbers 0..82 that the standard generator gives
// after srand(57), one a cell in file order. They are the same on every
// run, so the build draws them once (randomcells) and gridrand writes them.
#pragma once

namespace gridkit {

inline constexpr unsigned random_seed = 57;
inline constexpr int random_tiles = 83;

}  // namespace gridkit
