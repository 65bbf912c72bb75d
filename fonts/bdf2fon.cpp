// SPDX-License-Identifier: MIT
// bdf2fon: writes the BDF font kavro.bdf back as the glyph font kavro.fon,
// and as the charfile zmap.txt where its encodings say other than the
// charfile does. Each glyph goes to the place its name glyphN or the
// character it is encoded as gives it, its box placed in the 8 x 12 cell.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bdf.h"
#include "glyphplaces.h"
#include "output.h"
#include "tool.h"

using namespace gridkit;

namespace {

constexpr toolinfo about{"bdf2fon", "",
                         "Writes the BDF font kavro.bdf back as the glyph font kavro.fon, each glyph at\n"
                         "the place its character has in gridnote's panel or the charfile zmap.txt (or\n"
                         "its name glyphN gives), and zmap.txt where the encodings say other than the\n"
                         "charfile does.\n"};

constexpr char msg_create_failed[] = "Failed to create %s: %s\n";
constexpr char msg_write_failed[] = "Failed to write %s: %s\n";

bdffont font;
std::array<int, fon_glyphs_max> placed;  // the BDF glyph at each glyph index, -1 for none
std::array<std::size_t, 256> encodedat;  // the BDF glyph that each character is encoded by, + 1

[[noreturn]] void refuse(std::size_t line, const std::string& glyph, const std::string& why) {
  if (glyph.empty()) die("%s:%zu: %s; nothing is written\n", bdf_file, line, why.c_str());
  die("%s:%zu: glyph %s: %s; nothing is written\n", bdf_file, line, glyph.c_str(), why.c_str());
}


// A character given to two glyphs is refused.
void claim(std::size_t k, int c) {
  const bdfglyph& g = font.glyphs[k];
  if (encodedat[static_cast<std::size_t>(c)] != 0) {
    const bdfglyph& first = font.glyphs[encodedat[static_cast<std::size_t>(c)] - 1];
    refuse(g.line, g.name,
           "ENCODING " + std::to_string(c) + " again: glyph " + first.name + " at line " + std::to_string(first.line) +
               " is encoded so");
  }
  encodedat[static_cast<std::size_t>(c)] = k + 1;
}

// Glyph k's place: its name glyphN gives it, else its character's glyph in
// the panel or the charfile. A glyphN encoded as a character other than N
// is to draw it: gridtext's charfile then says so.
int place(std::size_t k, const std::string& charfile, std::vector<std::pair<int, int>>& drawn) {
  const bdfglyph& g = font.glyphs[k];
  const int named = namedindex(g.name), c = g.encoding;
  if (named != no_glyph_index) {
    if (named >= static_cast<int>(fon_glyphs_max))
      refuse(g.line, g.name, "past the last glyph a font of 64 KiB holds, " + std::to_string(fon_glyphs_max - 1));
    if (c <= 0 || c > 0xFF || c == named) return named;  // unencoded, as a font editor renumbers it
    claim(k, c);
    const int p = panelglyph(c);
    if (p == named) return named;  // where the panel draws it
    if (p != no_glyph_index)
      refuse(g.line, g.name,
             "ENCODING " + std::to_string(c) + ": the panel draws that character with glyph " + std::to_string(p) +
                 ", always");
    if (named >= static_cast<int>(charfile_glyphs))
      refuse(g.line, g.name,
             "ENCODING " + std::to_string(c) +
                 ": only glyphs 0 to 127 draw a character the panel has none for (the charfile's)");
    drawn.emplace_back(named, c);
    return named;
  }
  if (c < 0 && g.index >= 0 && g.index < static_cast<int>(fon_glyphs_max)) return g.index;
  if (c < 0) refuse(g.line, g.name, "no character (ENCODING -1) and no name glyphN to place it by");
  if (c > 0xFF) refuse(g.line, g.name, "ENCODING " + std::to_string(c) + ": not a character of the font, 0 to 255");
  claim(k, c);
  int at = panelglyph(c);
  if (at == no_glyph_index) at = charfileglyph(charfile, c);
  if (at == no_glyph_index)
    refuse(g.line, g.name,
           "ENCODING " + std::to_string(c) +
               ": neither the panel nor the charfile draws that character (name the glyph glyphN to "
               "give it glyph N)");
  return at;
}

// The charfile that makes each glyph drawn as its encoding says: its code
// there, and no lower glyph with the same code.
void redraw(std::string& charfile, const std::vector<std::pair<int, int>>& drawn) {
  for (const auto& [g, c] : drawn) {
    if (charfile.size() <= static_cast<std::size_t>(g)) charfile.resize(static_cast<std::size_t>(g) + 1, '\0');
    for (int lower = 0; lower < g; ++lower)
      if (static_cast<unsigned char>(charfile[static_cast<std::size_t>(lower)]) == c)
        charfile[static_cast<std::size_t>(lower)] = '\0';
    charfile[static_cast<std::size_t>(g)] = static_cast<char>(c);
  }
}

// Every glyph to its place, none twice; the number of glyphs the font
// then holds: every one the tools read, every one its length covers, and
// every one below the last, none missing.
std::size_t placeall(const std::string& charfile, std::vector<std::pair<int, int>>& drawn) {
  placed.fill(-1);
  std::size_t count = glyphs_max;
  if (font.fontbytes > 0)
    count = std::max(count, (static_cast<std::size_t>(font.fontbytes) + glyph_rows - 1) / glyph_rows);
  for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
    const std::size_t at = static_cast<std::size_t>(place(k, charfile, drawn));
    if (placed[at] >= 0) {
      const bdfglyph& first = font.glyphs[static_cast<std::size_t>(placed[at])];
      refuse(font.glyphs[k].line, font.glyphs[k].name,
             "glyph " + std::to_string(at) + " again: glyph " + first.name + " at line " + std::to_string(first.line) +
                 " goes there");
    }
    placed[at] = static_cast<int>(k);
    count = std::max(count, at + 1);
  }
  for (std::size_t g = 0; g < count; ++g)
    if (placed[g] < 0)
      refuse(font.endline, "",
             "glyph " + std::to_string(g) + " (" + glyphname(glyphcharacter(charfile, g), g) + ") is missing");
  return count;
}

// The font's bytes: as long as it was, and longer only where ink lies past
// that.
std::string fontbytes(std::size_t count) {
  std::string fon(glyph_rows * count, '\0');
  for (std::size_t g = 0; g < count; ++g) {
    const glyphrows& rows = font.glyphs[static_cast<std::size_t>(placed[g])].rows;
    std::copy(rows.begin(), rows.end(), fon.begin() + static_cast<std::ptrdiff_t>(glyph_rows * g));
  }
  std::size_t length = font.fontbytes < 0 ? fon.size() : static_cast<std::size_t>(font.fontbytes);
  for (std::size_t at = length; at < fon.size(); ++at)
    if (fon[at] != 0) length = at + 1;
  fon.resize(length);
  return fon;
}

}  // namespace

int main(int argc, char** argv) {
  // 1. --help and --version, whatever follows; no other argument.
  ehelporversion(argc, argv, about);
  if (argc != 1) die("Usage: bdf2fon\n");

  // 2. The BDF font, whole, read line by line: any fault ends the run
  //    before a file is written.
  const std::string text = ereadinput(
      bdf_file, bdf_bytes_max,
      {"Failed to open %s: %s\n", "Failed to read %s: %s\n", "%s: larger than 16 MiB, no font of 8 x 12 glyphs\n"});
  bdffault fault;
  if (!readbdf(text, {fon_glyphs_max, static_cast<long>(fon_bytes_max), charfile_bytes_max}, font, fault))
    refuse(fault.line, fault.glyph, fault.reason);

  // 3. The charfile the font recorded, else the one there is.
  std::string charfile, present;
  const bool haspresent = ereadcharfile(present);
  bool hascharfile = font.hascharfile || haspresent;
  charfile = font.hascharfile ? font.charfile : present;

  // 4. Every glyph to its place, none twice and none missing.
  std::vector<std::pair<int, int>> drawn;
  const std::size_t count = placeall(charfile, drawn);

  // 5. The font's bytes.
  const std::string fon = fontbytes(count);

  // 6. The charfile, where the encodings change it.
  if (!drawn.empty()) hascharfile = true;
  redraw(charfile, drawn);

  // 7. The font, then the charfile where it is new or other than it was.
  ewritewhole(fontfile_name, fon, msg_create_failed, msg_write_failed);
  if (hascharfile && (!haspresent || charfile != present))
    ewritewhole(charfile_file, charfile, msg_create_failed, msg_write_failed);
  return status_ok;
}
