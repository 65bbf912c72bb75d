// SPDX-License-Identifier: MIT
// mkdata FONTSOURCE OUTDIR: makes the kit's sample data, "terrain.tlb",
// "kavro.fon" and "zmap.txt", from the glyph drawings in FONTSOURCE and the
// terrain families drawn below. The build runs it; see data/README.md.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font.h"
#include "glyphcodes.h"
#include "objecttypes.h"
#include "textfield.h"
#include "tile.h"
#include "tlbrwrite.h"

using namespace gridkit;

namespace {

// Terrain palette indexes by name.
enum colour : std::uint8_t {
  black = 0,
  white = 1,
  darkred = 2,
  red = 3,
  yellow = 4,
  green = 5,
  blue = 6,
  deepblue = 7,
  darkgrey = 8,
  grey = 9,
  brightgreen = 10,
  brown = 11,
  lightgreen = 12,
  teal = 13,
  cyan = 14,
};

constexpr int side = 16;
using tile = std::array<std::uint8_t, side * side>;  // row 0 at the top

std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
  return h;
}

struct painter {
  tile px;
  std::uint32_t n;  // the tile number seeds every choice

  bool chance(int x, int y, int salt, int percent) const {
    return static_cast<int>(hash(n * 31 + static_cast<std::uint32_t>(salt), static_cast<std::uint32_t>(x),
                                 static_cast<std::uint32_t>(y)) %
                            100) < percent;
  }
  int pick(int salt, int range) const {
    return static_cast<int>(hash(n, 977, static_cast<std::uint32_t>(salt)) % static_cast<std::uint32_t>(range));
  }
  void fill(colour c) { px.fill(c); }
  void set(int x, int y, colour c) {
    if (x >= 0 && x < side && y >= 0 && y < side) px[static_cast<std::size_t>(y * side + x)] = c;
  }
  colour at(int x, int y) const { return static_cast<colour>(px[static_cast<std::size_t>(y * side + x)]); }
  void speckle(colour c, int percent, int salt) {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (chance(x, y, salt, percent)) set(x, y, c);
  }
  // An ellipse centred at (cx, cy) in half pixels, radii rx, ry in pixels.
  template <class F>
  void blob(int cx2, int cy2, int rx, int ry, F paint) {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const double dx = (2 * x + 1 - cx2) / (2.0 * rx), dy = (2 * y + 1 - cy2) / (2.0 * ry);
        const double d = dx * dx + dy * dy;
        if (d <= 1.0) paint(x, y, d);
      }
  }
  void rect(int x0, int y0, int x1, int y1, colour c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  }
};

// Families, one per object type of the overview. Every feature but the
// makers' two tiles sits on one shared meadow, so that neighbours of any
// family meet on grass and a random field reads as countryside.
void grass(painter& p) {
  p.fill(green);
  p.speckle(lightgreen, 12, 1);
  p.speckle(teal, 6, 2);
}

void tree(painter& p, int cx2, int cy2, int r) {
  p.rect(cx2 / 2 - 1, cy2 / 2 + r - 2, cx2 / 2, cy2 / 2 + r, brown);
  p.blob(cx2, cy2, r, r, [&](int x, int y, double d) {
    colour c = d > 0.65 ? teal : lightgreen;
    if (d < 0.3 && 2 * x < cx2 && 2 * y < cy2) c = brightgreen;
    p.set(x, y, c);
  });
}

// A rounded patch of another ground on the meadow, a little off centre.
template <class F>
void patch(painter& p, int rx, int ry, F paint) {
  p.blob(16 + p.pick(30, 5) - 2, 16 + p.pick(31, 5) - 2, rx, ry, paint);
}

void ground(painter& p, bool calm) {  // pale open ground: sand, gravel, snow
  if (calm) {                         // the makers' background: edge to edge, quiet
    p.fill(white);
    p.speckle(grey, 4, 3);
    return;
  }
  grass(p);
  patch(p, 6 + p.pick(1, 2), 5 + p.pick(2, 2), [&](int x, int y, double d) {
    p.set(x, y, d > 0.8 ? grey : p.chance(x, y, 4, 12) ? grey : white);
  });
}

void vegetation(painter& p) {
  grass(p);
  switch (p.pick(2, 5)) {
    case 0:
      break;  // open meadow
    case 1:   // flowers
      p.speckle(yellow, 4, 5);
      p.speckle(white, 3, 6);
      break;
    case 2:  // a bush
      p.blob(8 + 2 * p.pick(3, 9), 10 + 2 * p.pick(4, 7), 3, 3,
             [&](int x, int y, double d) { p.set(x, y, d > 0.6 ? teal : brightgreen); });
      break;
    default:  // a tree
      tree(p, 12 + 2 * p.pick(5, 5), 11 + 2 * p.pick(6, 3), 4 + p.pick(7, 2));
  }
}

void water(painter& p) {  // ponds and lakes
  grass(p);
  const int r = 5 + p.pick(8, 3);
  patch(p, r, r - p.pick(9, 2), [&](int x, int y, double d) {
    colour c = d > 0.8 ? deepblue : blue;
    if (c == blue && p.chance(x, y, 13, 8)) c = (x + y) % 3 == 0 ? cyan : deepblue;
    p.set(x, y, c);
  });
}

void hazard(painter& p) {  // lava vents
  grass(p);
  patch(p, 6, 5, [&](int x, int y, double d) {
    colour c = d > 0.85 ? darkgrey : d > 0.55 ? darkred : red;
    if (c == red && p.chance(x, y, 14, 18)) c = yellow;
    p.set(x, y, c);
  });
}

void forest(painter& p) {  // dense woods
  grass(p);
  const int trees[][3] = {{8, 8, 4}, {24, 9, 4}, {14, 22, 5}, {26, 25, 3}};
  for (const auto& t : trees) tree(p, t[0] + p.pick(15 + t[0], 3), t[1], t[2]);
}

void wall(painter& p, bool strong) {
  if (strong) {  // the makers' ink: heavy brickwork, edge to edge
    p.fill(darkgrey);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const int course = y / 4, offset = course % 2 == 0 ? 0 : 4;
        if (y % 4 == 3 || (x + offset) % 8 == 7)
          p.set(x, y, black);
        else if (y % 4 == 0)
          p.set(x, y, grey);
      }
    return;
  }
  grass(p);
  switch (p.pick(16, 3)) {
    case 0:  // a round tower
      patch(p, 5, 5, [&](int x, int y, double d) { p.set(x, y, d > 0.7 ? black : d < 0.3 ? grey : darkgrey); });
      break;
    case 1:  // a square keep
      p.rect(4, 4, 11, 11, darkgrey), p.rect(4, 4, 11, 4, grey), p.rect(4, 11, 11, 11, black);
      p.rect(7, 7, 8, 8, black);
      break;
    default:  // ruins
      p.rect(3, 3, 12, 4, darkgrey), p.rect(3, 3, 4, 12, darkgrey), p.rect(9, 10, 12, 11, darkgrey);
      p.rect(3, 3, 12, 3, grey);
  }
}

void fields(painter& p) {  // gold: ripe wheat and hay
  grass(p);
  const int stripe = p.pick(19, 3);
  patch(p, 7, 6, [&](int x, int y, double d) {
    p.set(x, y, d > 0.85 ? brown : (y + stripe) % 3 == 0 ? brown : yellow);
  });
}

void rock(painter& p) {  // tiles no object type names: bare rock and its veins
  p.fill(darkgrey);
  p.speckle(black, 20, 21);
  p.speckle(grey, 10, 22);
  const colour vein[] = {darkgrey, cyan, red, yellow, white};
  const colour v = vein[p.pick(23, 5)];
  if (v != darkgrey) p.speckle(v, 4, 24);
}

constexpr unsigned calm_ground = 53, strong_wall = 83;

tile terrain(unsigned n) {
  painter p{{}, n};
  if (n >= Object_Types.size()) {
    rock(p);
    return p.px;
  }
  switch (Object_Types[n]) {
    case 0:
      ground(p, n == calm_ground);
      break;
    case 1:
      vegetation(p);
      break;
    case 2:
      water(p);
      break;
    case 3:
      hazard(p);
      break;
    case 4:
      forest(p);
      break;
    case 5:
      wall(p, n == strong_wall);
      break;
    default:
      fields(p);
      break;
  }
  return p.px;
}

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

  std::vector<std::vector<std::uint8_t>> records;
  for (unsigned n = 0; n < tiles_addressable; ++n) {
    const tile t = terrain(n);
    indexedpicture pic{side, side, std::vector<std::uint8_t>(t.begin(), t.end())};
    records.push_back(encoderecord(pic));
  }
  const auto lib = encodelibrary(records);
  save(out + "/terrain.tlb", lib.data(), lib.size());

  static glyphtable font;
  drawfont(argv[1], font);
  save(out + "/kavro.fon", font.bytes.data(), glyph_rows * glyphs_max);

  // The charfile names the same characters as the panel's table.
  save(out + "/zmap.txt", fontspec.data(), 128);
  return 0;
}
