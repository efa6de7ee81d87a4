/*
 * Works out where thumbnail cells and a fitted picture lie, with plain integer arithmetic and no
 * state beyond the struct's fields. The pitch, one cell plus one gap, turns an index into a y
 * position and a y position back into an index. Hit testing, the band query and scrolling all take
 * their edges from CellRect, so a change of layout there must stay in step with the divisions by
 * the pitch. FitPictureRect stands apart and uses only its arguments.
 */
#include "app/view_geometry.h"

#include <algorithm>
#include <cstdint>

namespace sw {

int TGridLayout::ContentHeight() const {
  return Count <= 0 ? 0 : Gap + Count * Pitch();
}

int TGridLayout::CellLeft() const {
  return std::max(Gap, (AreaWidth - CellWidth) / 2);
}

TRect TGridLayout::CellRect(int idx) const {
  if (idx < 0 || idx >= Count) return {};
  const int left = CellLeft();
  const int top = Gap + idx * Pitch();
  return Rect(left, top, left + CellWidth, top + CellHeight);
}

int TGridLayout::CellAt(int x, int y) const {
  // Division truncates towards zero, so without the y < Gap test a point in the top gap would give
  // index 0 and count as a hit, since only the bottom edge is checked below.
  if (Pitch() <= 0 || y < Gap) return -1;
  const int idx = (y - Gap) / Pitch();
  const TRect r = CellRect(idx);
  if (r.IsEmpty() || x < r.Left || x >= r.Right || y >= r.Bottom) return -1;
  return idx;
}

void TGridLayout::CellsIn(int top, int bottom, int& first, int& last) const {
  first = 0;
  last = -1;
  if (Count <= 0 || Pitch() <= 0 || bottom <= top) return;
  // A cell starting at Gap + i * Pitch meets the band when it starts before bottom and ends
  // after top.
  first = std::max(0, (top - Gap - CellHeight) / Pitch());
  while (first < Count && CellRect(first).Bottom <= top) ++first;
  // The band's last row is bottom - 1. With the default sizes cell 1 starts at 108: bottom 109
  // gives 104 / 104 = 1, bottom 108 gives 103 / 104 = 0.
  last = std::min(Count - 1, std::max(0, (bottom - 1 - Gap) / Pitch()));
  while (last >= first && CellRect(last).Top >= bottom) --last;
}

int TGridLayout::RowsIn(int viewportHeight) const {
  if (viewportHeight <= 0 || Pitch() <= 0) return 0;
  return (viewportHeight + Pitch() - 1) / Pitch();
}

int TGridLayout::ScrollToShow(int idx, int top, int viewportHeight) const {
  const TRect r = CellRect(idx);
  if (r.IsEmpty()) return top;
  // The selection frame lies in the gap around the cell, so the gap is shown too.
  const int wantTop = r.Top - Gap;
  const int wantBottom = r.Bottom + Gap;
  if (wantTop < top) return std::max(0, wantTop);
  // With default sizes cell 3 ends at 416, so a 300-pixel viewport at 0 moves to 420 - 300 = 120.
  if (wantBottom > top + viewportHeight) return std::max(0, wantBottom - viewportHeight);
  return top;
}

TRect FitPictureRect(int width, int height, const TRect& area) {
  const int areaW = area.Width();
  const int areaH = area.Height();
  if (width <= 0 || height <= 0 || areaW <= 0 || areaH <= 0) return {};
  int w = width;
  int h = height;
  if (w > areaW || h > areaH) {
    // Compare width/areaW with height/areaH without rounding.
    if (std::int64_t(width) * areaH >= std::int64_t(height) * areaW) {
      w = areaW;
      // Adding width / 2 rounds to nearest: 4000 x 3000 in 100 x 100 gives 302000 / 4000 = 75. The
      // minimum of 1 keeps a very flat picture from vanishing.
      h = static_cast<int>(
          std::max<std::int64_t>(1, (std::int64_t(height) * areaW + width / 2) / width));
    } else {
      h = areaH;
      w = static_cast<int>(
          std::max<std::int64_t>(1, (std::int64_t(width) * areaH + height / 2) / height));
    }
  }
  const int left = area.Left + (areaW - w) / 2;
  const int top = area.Top + (areaH - h) / 2;
  return Rect(left, top, left + w, top + h);
}

}  // namespace sw
