// SPDX-License-Identifier: MIT
#include "glyphplaces.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>

#include "glyphcodes.h"
#include "tool.h"

namespace gridkit {

// Maps glyph indexes to character codes and back through two tables, fontspec and the charfile's
// bytes, and turns the results into glyph names and such names into indexes. In both tables the
// lowest index holding a code wins. The reverse lookups check themselves against the forward ones,
// so a later duplicate has no character. Where both tables give a glyph a character, the panel's
// is taken.
bool ereadcharfile(std::string& bytes) {
  struct stat st;
  // Only ENOENT counts as no charfile; after any other stat failure the read is still tried, so a
  // file out of reach is not taken for an absent one.
  if (stat(charfile_file, &st) != 0 && errno == ENOENT) return false;
  bytes =
      ereadinput(charfile_file, charfile_bytes_max,
                 {"Failed to open %s: %s\n", "Failed to read %s: %s\n", "%s: larger than 256 bytes, no charfile\n"});
  return true;
}

namespace {

// The names of the printable ASCII characters 0x20 to 0x7E, as font editors
// know them.
// clang-format off
constexpr std::array<const char*, 95> ascii_names = {  // eight a row from 0x20
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
};
// clang-format on

constexpr int first_printable = 0x20, last_printable = 0x7E;

}  // namespace

int panelglyph(int c) {
  if (c <= 0 || c > 0xFF) return no_glyph_index;  // a panel line never holds a zero byte
  for (std::size_t k = 0; k < fontspec.size(); ++k)
    if (fontspec[k] == c) return static_cast<int>(k);
  return no_glyph_index;
}

int panelcharacter(std::size_t g) {
  if (g >= fontspec.size()) return no_character;
  const int c = fontspec[g];
  // With one code at indexes 3 and 9, panelglyph gives 3, so glyph 9 gets no_character.
  return panelglyph(c) == static_cast<int>(g) ? c : no_character;
}

int charfileglyph(std::string_view charfile, int c) {
  if (c <= 0 || c > 0xFF) return no_glyph_index;  // a code 0 matches nothing
  // Bytes from 128 on are not searched, and a shorter charfile is searched only to its end.
  const std::size_t n = charfile.size() < charfile_glyphs ? charfile.size() : charfile_glyphs;
  for (std::size_t g = 0; g < n; ++g)
    if (static_cast<unsigned char>(charfile[g]) == c) return static_cast<int>(g);
  return no_glyph_index;
}

int charfilecharacter(std::string_view charfile, std::size_t g) {
  if (g >= charfile.size() || g >= charfile_glyphs) return no_character;
  const int c = static_cast<unsigned char>(charfile[g]);
  return charfileglyph(charfile, c) == static_cast<int>(g) ? c : no_character;
}

int glyphcharacter(std::string_view charfile, std::size_t g) {
  if (const int c = panelcharacter(g); c != no_character) return c;
  const int c = charfilecharacter(charfile, g);
  // A charfile code that the panel draws is dropped here, or two glyphs could be encoded as the
  // same character.
  return c != no_character && panelglyph(c) == no_glyph_index ? c : no_character;
}

std::string glyphname(int character, std::size_t g) {
  char name[24];
  // The table starts at 0x20, so 0x41 takes entry 33, "A".
  if (character >= first_printable && character <= last_printable)
    return ascii_names[static_cast<std::size_t>(character - first_printable)];
  if (character == no_character)
    std::snprintf(name, sizeof name, "glyph%zu", g);
  else
    std::snprintf(name, sizeof name, "uni%04X", static_cast<unsigned>(character));
  return name;
}

int namedindex(std::string_view name) {
  constexpr std::string_view prefix = "glyph";
  if (!name.starts_with(prefix)) return no_glyph_index;
  name.remove_prefix(prefix.size());
  // The digit test keeps out a minus sign, which from_chars would accept. "glyph0" passes but
  // "glyph07" does not, so an index has one spelling.
  if (name.empty() || name[0] < '0' || name[0] > '9' || (name[0] == '0' && name.size() > 1)) return no_glyph_index;
  int n = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  // Refuses trailing text such as "glyph12a"; an overflowing number still has all its digits
  // consumed and passes on.
  if (end != name.data() + name.size()) return no_glyph_index;
  // On overflow from_chars leaves n at 0, which would otherwise read as glyph 0.
  return ec == std::errc::result_out_of_range ? std::numeric_limits<int>::max() : n;  // too far, whatever it is
}

}  // namespace gridkit
