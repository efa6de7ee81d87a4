// Page arithmetic: the main window's 1920 x 1080 page worked through by hand, the placement of
// texts and images, the images of a page, progress shares, page counts and page file names.

#include <gtest/gtest.h>

#include <string>

#include "bitmap/sw_exception.h"
#include "sheet/sheet_layout.h"

namespace sw {
namespace {

// The window's job: 6 x 6 cells, spacing 6, margins 12, pixels as units.
TSheetPageFrame WindowFrame() {
  TSheetPageFrame f;
  f.PrintWidth = 1920;
  f.PrintHeight = 1080;
  f.Columns = 6;
  f.Rows = 6;
  f.HorizSpace = 6;
  f.VertSpace = 6;
  f.MarginLeft = f.MarginTop = f.MarginRight = f.MarginBottom = 12;
  return f;
}

TEST(SheetLayout, WorkedExampleOfTheWindowPage) {
  const TSheetGrid grid = MakeSheetGrid(WindowFrame(), 0);
  // (1920 - 12 - 12 - 5 * 6) / 6 and (1080 - 12 - 0 - 12 - 5 * 6) / 6.
  EXPECT_DOUBLE_EQ(grid.CellWidth, 311.0);
  EXPECT_DOUBLE_EQ(grid.CellHeight, 171.0);
  // The step from cell to cell is the cell plus the spacing: 311 + 6 = 317 across and 171 + 6 =
  // 177 down, which puts column 2, row 1 at (646, 189).
  const TPagePoint origin = CellOrigin(grid, 2, 1);
  EXPECT_DOUBLE_EQ(origin.X, 2 * 317 + 12);
  EXPECT_DOUBLE_EQ(origin.Y, 1 * 177 + 12);
  // The smaller ratio of cell to thumbnail wins: 311 / 100 = 3.11 against 171 / 100 = 1.71.
  const double scale = TextScale(grid.CellWidth, grid.CellHeight, 100, 100, {1, 1});
  EXPECT_DOUBLE_EQ(scale, 1.71);
  EXPECT_EQ(ScaledFontHeight(-12, scale), -21);  // Round(-20.52)
  // The sign of the height survives scaling, and both signs round to the same size.
  EXPECT_EQ(ScaledFontHeight(12, scale), 21);
}

TEST(SheetLayout, HeadingBandMovesCellsDownAndShrinksThem) {
  const TSheetGrid grid = MakeSheetGrid(WindowFrame(), 60);
  // The band comes out of the height shared by the rows: 966 / 6 = 161 instead of 171. The width
  // does not change.
  EXPECT_DOUBLE_EQ(grid.CellHeight, (1080 - 12 - 60 - 12 - 5 * 6) / 6.0);
  EXPECT_DOUBLE_EQ(grid.CellWidth, 311.0);
  // 2 x 167 + 12 + 60 = 406: the band is added once, above the first row, not once per row.
  EXPECT_DOUBLE_EQ(CellOrigin(grid, 0, 2).Y, 2 * (grid.CellHeight + 6) + 12 + 60);
}

TEST(SheetLayout, DpiChangesOnlyTheUnit) {
  // The same page at 300 dpi in inches: the device values come out the same.
  TSheetPageFrame f = WindowFrame();
  const TSheetUnits inch{300, 300};
  f.PrintWidth /= 300.0, f.PrintHeight /= 300.0;
  f.HorizSpace /= 300.0, f.VertSpace /= 300.0;
  f.MarginLeft /= 300.0, f.MarginTop /= 300.0, f.MarginRight /= 300.0, f.MarginBottom /= 300.0;
  const TSheetGrid grid = MakeSheetGrid(f, 0);
  const TPagePoint origin = CellOrigin(grid, 2, 1);
  // Dividing by 300 and multiplying back is inexact, so a value just under 646 may lose a whole
  // pixel when made an integer; hence the tolerance of 1.
  EXPECT_NEAR(inch.X(origin.X), 646, 1);
  EXPECT_NEAR(inch.Y(origin.Y), 189, 1);
  // The thumbnail size stays in pixels, so the cell has to be converted from inches before the two
  // are compared.
  EXPECT_NEAR(TextScale(grid.CellWidth, grid.CellHeight, 100, 100, inch), 1.71, 1e-9);
  EXPECT_EQ(inch.TextWidth(grid.CellWidth), 311);
}

TEST(SheetLayout, TruncAndRound) {
  struct Case {
    double value;
    int trunc, round;
  };
  // Truncation goes toward zero and rounding takes halves to the even neighbour, so 2.5 gives 2
  // but 3.5 gives 4. Values beyond the int range stop at its limits. The lowest int is written as
  // a subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {{2.5, 2, 2},
                        {3.5, 3, 4},
                        {-2.5, -2, -2},
                        {-20.52, -20, -21},
                        {0.49, 0, 0},
                        {-0.7, 0, -1},
                        {1e300, 2147483647, 2147483647},
                        {-1e300, -2147483647 - 1, -2147483647 - 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(TruncToInt(c.value), c.trunc) << c.value;
    EXPECT_EQ(RoundToInt(c.value), c.round) << c.value;
  }
  // NaN fails every ordered comparison, so range checks alone would let it through to a cast whose
  // result is undefined.
  EXPECT_EQ(TruncToInt(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(SheetLayout, TextPositionsInACell) {
  const TSheetUnits px{1, 1};
  // The origin of column 2, row 1 on the window's page. The centred position of 751.5 below is cut
  // to 751, where rounding would give 752.
  const TPagePoint origin{646, 189};
  // Centred: (311 - 100) / 2 + 646 = 751.5.
  EXPECT_EQ(CellTextX(px, 311, 100, origin), 751);
  EXPECT_EQ(TopTextY(px, origin), 189);
  // On the bottom: 189 + 171 - 19.
  EXPECT_EQ(BottomTextY(px, 171, 19, origin), 341);
  // Just above a bottom text 19 high.
  EXPECT_EQ(InfoTextY(px, 171, 15, 19, origin), 189 + 171 - 15 - 19);
  // At 2 pixels per unit the page values are halved, the pixels the same.
  const TSheetUnits two{2, 2};
  // 646 / 2 and 189 / 2. Text sizes are pixels in both cases, so 100 and 19 are not halved.
  const TPagePoint half{323, 94.5};
  EXPECT_EQ(CellTextX(two, 155.5, 100, half), 751);
  EXPECT_EQ(BottomTextY(two, 85.5, 19, half), 341);
}

TEST(SheetLayout, SmallImageIsEnlargedIntoTheRoomAboveTheText) {
  // 50 x 50 in a 311 x 171 cell above a 19-pixel bottom text: room 152, scale 152 / 50.
  const TImagePlacement p = FitImageInCell(50, 50, {1, 1}, 311, 171 - 19, 0, {12, 12});
  // The height limits the scale: 152 / 50 = 3.04 is less than 311 / 50 = 6.22. The image fills the
  // room from top to bottom, so Y stays at the cell's top and only X is centred, at 91.5.
  EXPECT_DOUBLE_EQ(p.Width, 152);
  EXPECT_DOUBLE_EQ(p.Height, 152);
  EXPECT_DOUBLE_EQ(p.X, (311 - 152) / 2.0 + 12);
  EXPECT_DOUBLE_EQ(p.Y, 12);
}

TEST(SheetLayout, WideImageIsFittedToTheCellWidth) {
  const TImagePlacement p = FitImageInCell(4000, 1000, {1, 1}, 311, 171, 0, {12, 12});
  // Here the width limits: 311 / 4000 = 0.07775 is less than 171 / 1000, and 1000 x 0.07775 gives
  // the height of 77.75.
  EXPECT_DOUBLE_EQ(p.Width, 311);
  EXPECT_DOUBLE_EQ(p.Height, 77.75);
  EXPECT_DOUBLE_EQ(p.X, 12);
  EXPECT_DOUBLE_EQ(p.Y, (171 - 77.75) / 2 + 12);
  // With a top text the room starts below it.
  const TImagePlacement q = FitImageInCell(4000, 1000, {1, 1}, 311, 150, 21, {12, 12});
  // The image is centred in the 150 left under the text, then moved down by the 21 the text takes:
  // 36.125 + 12 + 21 = 69.125.
  EXPECT_DOUBLE_EQ(q.Y, (150 - 77.75) / 2 + 12 + 21);
}

TEST(SheetLayout, FramesLieOnePixelOutside) {
  const TSheetUnits px{1, 1};
  // Right is 646 + 311 + 1 and bottom is 189 + 171 + 1.
  EXPECT_EQ(CellFrame(px, {646, 189}, 311, 171), (TRect{645, 188, 958, 361}));
  // The halves are dropped: 91.5 - 1 gives 90 and 91.5 + 152 + 1 gives 244.
  EXPECT_EQ(ImageFrame(px, {91.5, 12, 152, 152}), (TRect{90, 11, 244, 165}));
}

TEST(SheetLayout, HeadingText) {
  struct Case {
    const char* heading;
    int page;
    const char* expected;
  };
  // Page indexes start at 0 and the printed numbers at 1. The first page just loses its marker.
  // Markers are three signs long and taken from the left, so "####" keeps its last sign and "##"
  // is ordinary text.
  const Case cases[] = {
      {"Holiday###", 0, "Holiday"},
      {"Holiday###", 1, "Holiday Page 2"},
      {"###/###", 2, " Page 3/ Page 3"},
      {"No marker", 5, "No marker"},
      {"", 3, ""},
      {"####", 1, " Page 2#"},
      {"##", 1, "##"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeadingText(c.heading, c.page), c.expected) << c.heading;
  // 5 % of a 1080-pixel page, and of an 11-inch page at 300 dpi.
  EXPECT_EQ(HeadingFontHeight({1, 1}, 1080, 5), 54);
  EXPECT_EQ(HeadingFontHeight({300, 300}, 11, 5), 165);
  // Centred between the side margins: (1896 - 400) / 2 + 12.
  EXPECT_EQ(HeadingX({1, 1}, 1896, 400, 12), 760);
}

TEST(SheetLayout, ImagesOfAPage) {
  struct Case {
    int page, total;
    bool single;
    int first, count;
  };
  // With single false the range runs from the page's first image to the end of the list: page 1 of
  // 100 starts at 36 and holds 64. A negative page counts as page 0. Page 1000000000 times 36
  // cells exceeds a 32-bit int, yet must give an empty page.
  const Case cases[] = {
      {0, 37, true, 0, 36},  {1, 37, true, 36, 1},        {2, 37, true, 72, 0},
      {-1, 10, true, 0, 10}, {0, 100, false, 0, 100},     {1, 100, false, 36, 64},
      {0, 0, true, 0, 0},    {1000000000, 5, true, 5, 0},
  };
  for (const Case& c : cases) {
    const TPageImages p = PageImages(c.page, 6, 6, c.total, c.single);
    EXPECT_EQ(p.Count, c.count) << c.page << " of " << c.total;
    // The start of an empty page is not compared, as it has no image to point at.
    if (c.count > 0) {
      EXPECT_EQ(p.First, c.first) << c.page << " of " << c.total;
    }
  }
}

TEST(SheetLayout, ProgressIsTheShareDrawnBefore) {
  // Trunc(k / n x 100) for every k of a few counts, against the real-valued rule.
  for (int n : {1, 3, 7, 36, 100, 1000}) {
    // k stops below n, so the share never reaches 100 here; the highest is 999 of 1000, which
    // gives 99.
    for (int k = 0; k < n; ++k) {
      // Multiplying before dividing keeps the product exact, so only the division can round.
      long double exact = static_cast<long double>(k) * 100 / n;
      EXPECT_EQ(ProgressPercent(k, n), static_cast<int>(exact)) << k << "/" << n;
    }
  }
  EXPECT_EQ(ProgressPercent(3, 36), 8);
  EXPECT_EQ(ProgressPercent(29, 100), 29);  // 0.29 * 100 is 28.999... in doubles
  EXPECT_EQ(ProgressPercent(1, 2), 50);
}

TEST(SheetLayout, PageCount) {
  struct Case {
    int count, columns, rows, pages;
  };
  // A partly filled last page counts as a page: 73 images on 36 cells need 3, and 10 on 6 cells
  // need 2.
  const Case cases[] = {{37, 6, 6, 2}, {36, 6, 6, 1}, {0, 6, 6, 0}, {1, 6, 6, 1},
                        {73, 6, 6, 3}, {5, 1, 1, 5},  {10, 3, 2, 2}};
  for (const Case& c : cases) EXPECT_EQ(PageCount(c.count, c.columns, c.rows), c.pages) << c.count;
  EXPECT_THROW(PageCount(10, 0, 6), ESWException);
  // A grid without cells is refused even when there are no images to place.
  EXPECT_THROW(PageCount(0, 6, 0), ESWException);
}

TEST(SheetLayout, PageFileNames) {
  struct Case {
    const char* name;
    int page;
    const char* expected;
  };
  // The number is the page index plus 1 and goes before the last dot of the file name. Dots in
  // folder names do not count, so "/out.d/sheet" gets its number at the end. A leading dot does
  // count, which turns "/tmp/.jpg" into "/tmp/_10.jpg".
  const Case cases[] = {
      {"ContactSheet.jpg", 0, "ContactSheet.jpg"},
      {"ContactSheet.jpg", 1, "ContactSheet_2.jpg"},
      {"ContactSheet.jpg", 2, "ContactSheet_3.jpg"},
      {"/out/sheet", 0, "/out/sheet"},
      {"/out/sheet", 1, "/out/sheet_2"},
      {"/out.d/sheet", 2, "/out.d/sheet_3"},
      {"/a/b.c/sheet.tar.png", 1, "/a/b.c/sheet.tar_2.png"},
      {"page.", 1, "page_2."},
      {"/tmp/.jpg", 9, "/tmp/_10.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageFileName(c.name, c.page), c.expected) << c.name;
}

}  // namespace
}  // namespace sw
