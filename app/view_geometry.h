#pragma once
// The geometry of the two picture widgets, free of Qt so that it can be checked by itself: the
// one-column grid of thumbnail cells (where each cell lies in the scrollable area, which cells a
// viewport shows, which cell a point hits) and the place of one picture fitted into an area.

#include "platform/types.h"

namespace sw {

// Cells of CellWidth x CellHeight in one column, Gap pixels apart and Gap from the top, centred
// across an area AreaWidth wide (never left of Gap). Coordinates are those of the scrollable
// area: y grows downwards from its top.
struct TGridLayout {
  int Count = 0;
  int CellWidth = 100;
  int CellHeight = 100;
  int Gap = 4;
  int AreaWidth = 0;

  int Pitch() const { return CellHeight + Gap; }
  // Height of the whole scrollable area: every cell with a gap above it and one below the last.
  int ContentHeight() const;
  int CellLeft() const;
  // The cell of entry idx; an empty rectangle outside 0 .. Count - 1.
  TRect CellRect(int idx) const;
  // The entry whose cell holds the point, or -1 (gaps and the space beside the cells hit none).
  int CellAt(int x, int y) const;
  // The first and last entry whose cells meet the band top .. bottom (bottom exclusive);
  // last < first when none does.
  void CellsIn(int top, int bottom, int& first, int& last) const;
  // Rows of cells that fit in a viewport of that height, a partly shown row counted.
  int RowsIn(int viewportHeight) const;
  // The scroll position that brings cell idx wholly into a viewport of that height starting at
  // top, moving as little as possible.
  int ScrollToShow(int idx, int top, int viewportHeight) const;
};

// Where a picture of width x height goes in area: as large as fits with its aspect kept, but
// never larger than its own size, centred. Empty for an empty picture or area.
TRect FitPictureRect(int width, int height, const TRect& area);

}  // namespace sw
