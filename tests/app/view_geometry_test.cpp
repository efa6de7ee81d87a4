#include "app/view_geometry.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

// Three cells of 100 x 100, 4 apart, in an area 170 wide: left edge (170 - 100) / 2 = 35, tops
// at 4, 108 and 212, content 4 + 3 * 104 = 316 high.
TGridLayout ThreeCells() {
  TGridLayout g;
  g.Count = 3;
  g.AreaWidth = 170;
  return g;
}

TEST(GridLayout, CellsFollowTheColumnRule) {
  const TGridLayout g = ThreeCells();
  EXPECT_EQ(g.ContentHeight(), 316);
  EXPECT_EQ(g.CellRect(0), Rect(35, 4, 135, 104));
  EXPECT_EQ(g.CellRect(2), Rect(35, 212, 135, 312));
  EXPECT_TRUE(g.CellRect(-1).IsEmpty());
  EXPECT_TRUE(g.CellRect(3).IsEmpty());

  TGridLayout narrow = g;
  narrow.AreaWidth = 60;  // never left of the gap
  EXPECT_EQ(narrow.CellRect(0).Left, 4);
  TGridLayout empty;
  EXPECT_EQ(empty.ContentHeight(), 0);
}

TEST(GridLayout, HitTesting) {
  const TGridLayout g = ThreeCells();
  struct Case {
    int x, y, idx;
  };
  const Case cases[] = {
      {35, 4, 0},    {134, 103, 0}, {135, 50, -1},  // right edge is outside
      {34, 50, -1},  {80, 104, -1},                 // gap under cell 0
      {80, 107, -1}, {80, 108, 1},  {80, 311, 2},  {80, 312, -1}, {80, 2, -1}, {80, 500, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(g.CellAt(c.x, c.y), c.idx) << c.x << "," << c.y;
}

TEST(GridLayout, CellsInABandAndRows) {
  const TGridLayout g = ThreeCells();
  struct Case {
    int top, bottom, first, last;
  };
  const Case cases[] = {
      {0, 100, 0, 0},   {0, 105, 0, 0},    // 104..108 is the gap
      {0, 109, 0, 1},   {104, 108, 1, 0},  // only the gap: none
      {103, 213, 0, 2}, {200, 400, 1, 2}, {312, 400, 3, 2}, {50, 50, 0, -1},
  };
  for (const Case& c : cases) {
    int first = -7, last = -7;
    g.CellsIn(c.top, c.bottom, first, last);
    if (c.last < c.first) {
      EXPECT_LT(last, first) << c.top << ".." << c.bottom;
    } else {
      EXPECT_EQ(first, c.first) << c.top << ".." << c.bottom;
      EXPECT_EQ(last, c.last) << c.top << ".." << c.bottom;
    }
  }
  EXPECT_EQ(g.RowsIn(0), 0);
  EXPECT_EQ(g.RowsIn(104), 1);
  EXPECT_EQ(g.RowsIn(105), 2);
}

TEST(GridLayout, ScrollingShowsACellAndItsFrameGap) {
  const TGridLayout g = ThreeCells();
  // Viewport of 150: cell 2 (212..312) needs the top at 312 + 4 - 150 = 166.
  EXPECT_EQ(g.ScrollToShow(2, 0, 150), 166);
  EXPECT_EQ(g.ScrollToShow(0, 166, 150), 0);
  EXPECT_EQ(g.ScrollToShow(1, 104, 150), 104);  // 104..254 already shows 104..212
  EXPECT_EQ(g.ScrollToShow(9, 42, 150), 42);
}

TEST(FitPicture, LargePicturesShrinkWithTheirAspectSmallOnesKeepTheirSize) {
  struct Case {
    int w, h;
    TRect area, expected;
  };
  const Case cases[] = {
      {800, 600, Rect(0, 0, 400, 400), Rect(0, 50, 400, 350)},      // width limits
      {600, 800, Rect(0, 0, 400, 400), Rect(50, 0, 350, 400)},      // height limits
      {100, 50, Rect(10, 20, 410, 420), Rect(160, 195, 260, 245)},  // small: own size, centred
      {400, 400, Rect(0, 0, 400, 400), Rect(0, 0, 400, 400)},
      {1000, 1, Rect(0, 0, 100, 100), Rect(0, 49, 100, 50)},  // never thinner than 1 pixel
      {3, 2, Rect(0, 0, 2, 2), Rect(0, 0, 2, 1)},             // 2 * 2 / 3 rounds to 1
      {0, 10, Rect(0, 0, 10, 10), TRect{}},
      {10, 10, TRect{}, TRect{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPictureRect(c.w, c.h, c.area), c.expected) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace sw
