// SPDX-License-Identifier: MIT
#include "merge3.h"

#include <algorithm>

#include "field.h"

namespace gridkit {

void mergefields(std::string_view base, std::string_view ours, std::string_view theirs, fieldmerge& m) {
  m.cells.clear();
  m.bytes.assign(field_cells, '\0');
  for (std::size_t i = 0; i < field_cells; ++i)
    if (!mergepart(base[i], ours[i], theirs[i], m.bytes[i]))
      m.cells.push_back({i, static_cast<std::uint8_t>(base[i]), static_cast<std::uint8_t>(ours[i]),
                         static_cast<std::uint8_t>(theirs[i])});
  std::string_view tail;
  m.tail = !mergepart(base.substr(field_cells), ours.substr(field_cells), theirs.substr(field_cells), tail);
  m.bytes += tail;
}

namespace {

const std::string* bitmapof(const libraryparts& lib, std::size_t i) {
  return i < lib.bitmaps.size() ? &lib.bitmaps[i] : nullptr;
}

}  // namespace

bool mergelibraries(const libraryparts& base, const libraryparts& ours, const libraryparts& theirs, librarymerge& m) {
  m = {};
  const std::size_t nb = base.bitmaps.size(), na = ours.bitmaps.size(), nt = theirs.bitmaps.size();
  if (na != nb && nt != nb) {
    m.refused = "both sides changed the number of bitmaps (" + std::to_string(nb) + " -> " + std::to_string(na) +
                " in ours, " + std::to_string(nb) + " -> " + std::to_string(nt) + " in theirs)";
    return false;
  }
  // The bitmaps both sides still have, one by one.
  const std::size_t common = std::min({nb, na, nt});
  m.parts.bitmaps.resize(common);
  for (std::size_t i = 0; i < common; ++i)
    if (!mergepart(base.bitmaps[i], ours.bitmaps[i], theirs.bitmaps[i], m.parts.bitmaps[i]))
      m.bitmaps.push_back({static_cast<std::uint32_t>(i), &base.bitmaps[i], &ours.bitmaps[i], &theirs.bitmaps[i]});
  // Past them, the side that changed the number: bitmaps it added are kept;
  // a run it took off goes, unless the other side changed one of them.
  const libraryparts& changer = na != nb ? ours : theirs;
  const libraryparts& keeper = na != nb ? theirs : ours;
  const std::size_t nc = changer.bitmaps.size();
  if (nc > nb) m.parts.bitmaps.insert(m.parts.bitmaps.end(), changer.bitmaps.begin() + nb, changer.bitmaps.end());
  if (nc < nb) {
    const std::size_t before = m.bitmaps.size();
    for (std::size_t i = nc; i < nb; ++i)
      if (keeper.bitmaps[i] != base.bitmaps[i])
        m.bitmaps.push_back({static_cast<std::uint32_t>(i), &base.bitmaps[i], bitmapof(ours, i), bitmapof(theirs, i)});
    if (m.bitmaps.size() > before && &keeper == &ours)
      m.parts.bitmaps.insert(m.parts.bitmaps.end(), ours.bitmaps.begin() + nc, ours.bitmaps.end());
  }
  m.gap = !mergepart(base.gap, ours.gap, theirs.gap, m.parts.gap);
  m.after = !mergepart(base.after, ours.after, theirs.after, m.parts.after);
  // The header's length is a part of its own only without bitmaps.
  if (m.parts.bitmaps.empty())
    m.emptylength = !mergepart(base.emptylength, ours.emptylength, theirs.emptylength, m.parts.emptylength);
  return true;
}

}  // namespace gridkit
