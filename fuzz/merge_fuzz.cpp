// SPDX-License-Identifier: MIT
// The three-way merges of fields and libraries against a model: the input
// draws a base and two random edits of it, the model follows the edits
// (which cells and bitmaps each side wrote), and the merge, which sees only
// the three files, must give the model's file and conflicts. The first byte
// picks fields or libraries.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "field.h"
#include "fuzzing.h"
#include "merge3.h"
#include "parts.h"

using namespace gridkit;

namespace {

// The input as a stream of choices; past its end every choice is 0.
struct choices {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() { return size > 0 ? (--size, *data++) : 0; }
  std::size_t upto(std::size_t n) { return n == 0 ? 0 : (next() | std::size_t{next()} << 8) % n; }
  std::string bytes(std::size_t max) {
    std::string s(upto(max + 1), '\0');
    for (char& c : s) c = static_cast<char>(next());
    return s;
  }
};

// A side's edit of a field: cells written (a cell may be written twice;
// the last write stands) and maybe a new tail.
struct fieldedit {
  std::string field;
  std::set<std::size_t> written;
};
fieldedit editfield(choices& in, const std::string& base) {
  fieldedit e{base, {}};
  for (std::size_t n = in.upto(64); n > 0; --n) {
    // Cells near each other or the same as the other side's, often.
    const std::size_t cell = in.next() % 2 == 0 ? in.upto(field_cells) : in.upto(16);
    e.field[cell] = static_cast<char>(in.next() % 4 == 0 ? base[cell] : in.next() % 8);
    e.written.insert(cell);
  }
  if (in.next() % 4 == 0) e.field = e.field.substr(0, field_cells) + in.bytes(8);
  return e;
}

void fieldcase(choices& in) {
  std::string base(field_cells, '\0');
  for (char& c : base) c = static_cast<char>(in.next() % 4);
  base += in.bytes(8);
  const fieldedit a = editfield(in, base), b = editfield(in, base);

  // The model: a cell one side wrote anew is that side's, unless the other
  // also wrote it anew, to another tile; the tail likewise.
  std::string want = base.substr(0, field_cells);
  std::vector<std::size_t> conflicts;
  for (std::size_t i = 0; i < field_cells; ++i) {
    const bool byours = a.written.count(i) > 0 && a.field[i] != base[i];
    const bool bytheirs = b.written.count(i) > 0 && b.field[i] != base[i];
    if (byours) want[i] = a.field[i];
    if (bytheirs && !byours) want[i] = b.field[i];
    if (byours && bytheirs && a.field[i] != b.field[i]) conflicts.push_back(i);
  }
  const std::string basetail = base.substr(field_cells), atail = a.field.substr(field_cells),
                    btail = b.field.substr(field_cells);
  const bool tailconflict = atail != basetail && btail != basetail && atail != btail;
  want += atail != basetail ? atail : btail;

  fieldmerge m;
  mergefields(base, a.field, b.field, m);
  FUZZ_CHECK(m.bytes == want);
  FUZZ_CHECK(m.tail == tailconflict);
  FUZZ_CHECK(m.cells.size() == conflicts.size());
  for (std::size_t k = 0; k < conflicts.size(); ++k) {
    const cellconflict& c = m.cells[k];
    FUZZ_CHECK(c.cell == conflicts[k]);
    FUZZ_CHECK(c.base == static_cast<std::uint8_t>(base[c.cell]) &&
               c.ours == static_cast<std::uint8_t>(a.field[c.cell]) &&
               c.theirs == static_cast<std::uint8_t>(b.field[c.cell]));
  }
}

// A bitmap part: the entry's two bytes and a short record.
std::string bitmappart(choices& in) { return in.bytes(2).append(2, '\0').substr(0, 2) + in.bytes(40); }

// A side's edit of a library: bitmaps rewritten, then maybe some added at
// the end or taken off it, and maybe new bytes around them.
struct libraryedit {
  libraryparts lib;
  std::set<std::size_t> written;
  bool counted = false;  // the number of bitmaps changed
};
libraryedit editlibrary(choices& in, const libraryparts& base) {
  libraryedit e{base, {}, false};
  for (std::size_t n = base.bitmaps.empty() ? 0 : in.upto(6); n > 0; --n) {
    const std::size_t i = in.upto(base.bitmaps.size());
    e.lib.bitmaps[i] = in.next() % 4 == 0 ? base.bitmaps[i] : bitmappart(in);
    e.written.insert(i);
  }
  const std::uint8_t shape = in.next() % 4;
  if (shape == 1)
    for (std::size_t n = 1 + in.upto(3); n > 0; --n) e.lib.bitmaps.push_back(bitmappart(in));
  if (shape == 2 && !base.bitmaps.empty()) e.lib.bitmaps.resize(in.upto(base.bitmaps.size()));
  e.counted = e.lib.bitmaps.size() != base.bitmaps.size();
  if (in.next() % 4 == 0) e.lib.gap = in.bytes(4);
  if (in.next() % 4 == 0) e.lib.after = in.bytes(4);
  return e;
}

// The library as joined and split again: what the merge sees.
libraryparts throughbytes(const libraryparts& parts) {
  libraryparts back;
  FUZZ_CHECK(splitlibrary(joinlibrary(parts), back) == nullptr);
  FUZZ_CHECK(back.bitmaps == parts.bitmaps && back.gap == (parts.bitmaps.empty() ? "" : parts.gap));
  return back;
}

void librarycase(choices& in) {
  libraryparts base;
  for (std::size_t n = 1 + in.upto(12); n > 0; --n) base.bitmaps.push_back(bitmappart(in));
  base.gap = in.bytes(4);
  base.after = in.bytes(4);
  base = throughbytes(base);
  const libraryedit a = editlibrary(in, base), b = editlibrary(in, base);
  const libraryparts ours = throughbytes(a.lib), theirs = throughbytes(b.lib);

  librarymerge m;
  const bool merged = mergelibraries(base, ours, theirs, m);
  FUZZ_CHECK(merged == !(a.counted && b.counted));
  if (!merged) return;

  // The model, bitmap by bitmap as the edits wrote them; past the bitmaps
  // both keep, the side that changed their number.
  const libraryedit& changer = a.counted ? a : b;
  const libraryedit& keeper = a.counted ? b : a;
  const std::size_t nb = base.bitmaps.size(), nc = changer.lib.bitmaps.size();
  std::vector<std::string> want;
  std::vector<std::uint32_t> conflicts;
  const auto anew = [&base](const libraryedit& e, std::size_t i) {
    return e.written.count(i) > 0 && e.lib.bitmaps[i] != base.bitmaps[i];
  };
  for (std::size_t i = 0; i < std::min(nb, nc); ++i) {
    const bool byours = anew(a, i), bytheirs = anew(b, i);
    want.push_back(byours ? a.lib.bitmaps[i] : bytheirs ? b.lib.bitmaps[i] : base.bitmaps[i]);
    if (byours && bytheirs && a.lib.bitmaps[i] != b.lib.bitmaps[i]) conflicts.push_back(static_cast<std::uint32_t>(i));
  }
  for (std::size_t i = nb; i < nc; ++i) want.push_back(changer.lib.bitmaps[i]);
  bool keptrun = false;
  for (std::size_t i = nc; i < nb; ++i)
    if (anew(keeper, i)) {
      conflicts.push_back(static_cast<std::uint32_t>(i));
      keptrun = true;
    }
  if (keptrun && &keeper == &a)
    for (std::size_t i = nc; i < nb; ++i) want.push_back(a.lib.bitmaps[i]);

  FUZZ_CHECK(m.parts.bitmaps == want);
  const auto whole = [](const std::string& o, const std::string& x, const std::string& y) { return x != o ? x : y; };
  FUZZ_CHECK(m.parts.after == whole(base.after, ours.after, theirs.after));
  FUZZ_CHECK(m.after == (ours.after != base.after && theirs.after != base.after && ours.after != theirs.after));
  FUZZ_CHECK(m.bitmaps.size() == conflicts.size());
  for (std::size_t k = 0; k < conflicts.size(); ++k) FUZZ_CHECK(m.bitmaps[k].index == conflicts[k]);
  // The merged library is a library, and reads back as merged.
  libraryparts back;
  FUZZ_CHECK(splitlibrary(joinlibrary(m.parts), back) == nullptr);
  FUZZ_CHECK(back.bitmaps == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quiet();
  choices in{data, size};
  if (in.next() % 2 == 0)
    fieldcase(in);
  else
    librarycase(in);
  return 0;
}
