// SPDX-License-Identifier: MIT
// mkdata FONTSOURCE OUTDIR: makes the kit's sample data, "terrain.tlb",
// "terrain.tsx", "world.fld", "kavro.fon" and "zmap.txt", from the glyph
// drawings in FONTSOURCE, the terrain drawn in terrainart.cpp and the world
// grown in world.cpp. The build runs it; see data/README.md.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font.h"
#include "glyphcodes.h"
#include "terrain.h"
#include "textfield.h"
#include "tile.h"
#include "tlbrwrite.h"

using namespace gridkit;

namespace {

constexpr std::uint32_t world_seed = 2026;  // another seed grows another island

[[noreturn]] void fail(const char* what, const std::string& where) {
  std::fprintf(stderr, "mkdata: %s %s\n", what, where.c_str());
  std::exit(1);
}

void save(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) fail("cannot write", path);
}

// Glyph drawings: ": hex hex ..." then 8 rows of 5-column glyphs side by side.
void drawfont(const char* source, glyphtable& font) {
  std::FILE* in = std::fopen(source, "r");
  if (in == nullptr) fail("cannot read", source);
  font.bytes.fill(0);
  // Drawn row d goes to the 12-row cell rows that gridtext keeps; the rows it
  // drops repeat the drawn row above them, and rows below the last kept one
  // stay paper.
  constexpr std::array<int, glyph_rows> cellrow_of = [] {
    std::array<int, glyph_rows> of{};
    int drawn = -1;
    for (std::size_t r = 0; r < glyph_rows; ++r) {
      for (std::size_t d = 0; d < chargen_rows; ++d)
        if (chargen_keptrows[d] == r) drawn = static_cast<int>(d);
      of[r] = r > chargen_keptrows.back() ? -1 : drawn;
    }
    return of;
  }();
  std::vector<unsigned> codes;
  int row = 8;
  char line[256];
  std::array<std::array<std::uint8_t, 8>, 256> drawn{};
  std::array<bool, 256> have{};
  while (std::fgets(line, sizeof line, in)) {
    // Comments are "# ..." lines; glyph rows never have a space second.
    if (line[0] == '\n' || (line[0] == '#' && (line[1] == ' ' || line[1] == '\n'))) continue;
    if (line[0] == ':') {
      codes.clear();
      for (char* p = line + 1;;) {
        char* end;
        unsigned long c = std::strtoul(p, &end, 16);
        if (end == p) break;
        codes.push_back(static_cast<unsigned>(c));
        p = end;
      }
      row = 0;
      continue;
    }
    if (row >= 8) fail("stray row in", source);
    for (std::size_t g = 0; g < codes.size(); ++g) {
      std::uint8_t bits = 0;
      for (int x = 0; x < 5; ++x)
        if (line[g * 6 + static_cast<std::size_t>(x)] == '#') bits |= static_cast<std::uint8_t>(0x40 >> x);
      drawn[codes[g]][static_cast<std::size_t>(row)] = bits;
      have[codes[g]] = true;
    }
    ++row;
  }
  std::fclose(in);
  for (std::size_t k = 0; k + 1 < fontspec.size(); ++k) {
    const unsigned code = fontspec[k];
    if (code == 0xB1) {  // the medium shade: a true checkerboard, all twelve rows
      for (std::size_t r = 0; r < glyph_rows; ++r) font.bytes[glyph_rows * k + r] = r % 2 ? 0x55 : 0xAA;
      continue;
    }
    if (!have[code]) fail("no glyph drawn for code", std::to_string(code));
    for (std::size_t r = 0; r < glyph_rows; ++r)
      font.bytes[glyph_rows * k + r] = cellrow_of[r] < 0 ? 0 : drawn[code][static_cast<std::size_t>(cellrow_of[r])];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mkdata FONTSOURCE OUTDIR\n", stderr);
    return 1;
  }
  const std::string out = argv[2];

  // 1. The terrain library, and its tileset for Tiled.
  std::vector<std::vector<std::uint8_t>> records;
  for (unsigned n = 0; n < tiles_addressable; ++n) {
    const sample::tile t = sample::drawtile(n);
    indexedpicture pic{sample::side, sample::side, std::vector<std::uint8_t>(t.begin(), t.end())};
    records.push_back(encoderecord(pic));
  }
  const auto lib = encodelibrary(records);
  save(out + "/terrain.tlb", lib.data(), lib.size());
  const std::string tsx = sample::terraintileset();
  save(out + "/terrain.tsx", tsx.data(), tsx.size());

  // 2. The world drawn with it.
  const fieldgrid world = sample::makeworld(world_seed);
  save(out + "/world.fld", world.data(), world.size());

  // 3. The font, and the charfile, which names the same characters as the
  //    panel's table.
  static glyphtable font;
  drawfont(argv[1], font);
  save(out + "/kavro.fon", font.bytes.data(), glyph_rows * glyphs_max);
  save(out + "/zmap.txt", fontspec.data(), 128);
  return 0;
}
