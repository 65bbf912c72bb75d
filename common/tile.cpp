#include "tile.h"

namespace gridkit {

void readtiles(std::FILE* in, tileset& tiles) {
  tiles.size = 0;
  while (tiles.size < tiles.bytes.size()) {
    std::size_t got = std::fread(tiles.bytes.data() + tiles.size, 1, tiles.bytes.size() - tiles.size, in);
    if (got == 0) break;
    tiles.size += got;
  }
}

}  // namespace gridkit
