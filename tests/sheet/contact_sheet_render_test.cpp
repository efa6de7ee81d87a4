// The renderer on a 1920 x 1080 page of the window's layout (6 x 6 cells of 311 x 171, spacing 6,
// margins 12), drawing solid-colour pictures from a fake source: pixels at points computed from
// the layout rules, the order and pairing of image requests, progress, abort, failures, headings
// and multi-page rendering.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/sw_exception.h"
#include "platform/graphics.h"
#include "sheet/contact_sheet.h"
#include "tests/sheet/sheet_fakes.h"

namespace sw {
namespace {

using test::FakeHost;
using test::FakeSource;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Margins and gaps leave 1866 by 1026 pixels, which divide evenly into six cells of 311 x 171.
// Whole cells let the tests name exact pixels. Text and shadow are off here, and tests that need
// them turn them on.
TContactSheetArgs WindowArgs() {
  TContactSheetArgs a;
  a.PrintWidth = 1920;
  a.PrintHeight = 1080;
  a.Columns = a.Rows = 6;
  a.HorizSpace = a.VertSpace = 6;
  a.MarginLeft = a.MarginTop = a.MarginRight = a.MarginBottom = 12;
  a.ShowText = false;
  a.DropShadow = false;
  return a;
}

// A white page with the canvas brush in the page colour, as the output entry points leave it.
std::unique_ptr<TBitmap> BlankPage(int w = 1920, int h = 1080) {
  auto page = std::make_unique<TBitmap>();
  page->SetPixelFormat(pf24bit);
  page->SetSize(w, h);
  TCanvas& c = page->Canvas();
  c.Brush.Color = clWhite;
  c.Brush.Style = bsSolid;
  c.FillRect({0, 0, w, h});
  c.Font.FileName = kDejaVu;
  return page;
}

TColor At(TBitmap& page, int x, int y) {
  return page.Canvas().GetPixel(x, y);
}

// All three channels must be below 128, so black text counts while a strong single colour does
// not. Tests that search a region containing a picture rely on the picture having at least one
// bright channel.
bool IsDark(TColor c) {
  return GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
}

// The rows and columns of dark pixels inside a rectangle.
struct Ink {
  // Starts inside out so that the first dark pixel sets all four values. Right and Bottom are the
  // last dark pixel itself, not one past it as in TRect.
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  bool Any() const { return Right >= 0; }
};
// Scans the rectangle up to but not including its right and bottom edges. It should lie within the
// page, as it is not clipped here.
Ink FindInk(TBitmap& page, const TRect& r) {
  Ink ink;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (IsDark(At(page, x, y))) {
        ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x);
        ink.Top = std::min(ink.Top, y), ink.Bottom = std::max(ink.Bottom, y);
      }
  return ink;
}

// The step is the cell width plus the gap, 311 + 6. Column 5 starts at 1597 and its last pixel is
// 1907.
int CellX(int col) {
  return 12 + col * 317;
}
// The step is 171 + 6, so row 5 starts at 897 and its last pixel is 1067.
int CellY(int row) {
  return 12 + row * 177;
}

TEST(ContactSheetRender, FullPageOfCellSizedPicturesTilesTheGrid) {
  FakeSource source(36, 311, 171);
  FakeHost host;
  auto page = BlankPage();
  RenderContactSheet(source, host, page->Canvas(), WindowArgs());

  for (int i = 0; i < 36; ++i) {
    // x1 and y1 are the last pixels inside the cell, hence 310 and 170 rather than the full size.
    // Reading one pixel further lands in the gap or margin.
    const int x0 = CellX(i % 6), y0 = CellY(i / 6), x1 = x0 + 310, y1 = y0 + 170;
    const TColor c = FakeSource::Colour(i);
    SCOPED_TRACE("cell " + std::to_string(i));
    EXPECT_EQ(At(*page, x0, y0), c);
    EXPECT_EQ(At(*page, x1, y1), c);
    EXPECT_EQ(At(*page, (x0 + x1) / 2, (y0 + y1) / 2), c);
    // Gaps and margins around the cell stay white.
    EXPECT_EQ(At(*page, x0 - 1, y0 + 80), clWhite);
    EXPECT_EQ(At(*page, x1 + 1, y0 + 80), clWhite);
    EXPECT_EQ(At(*page, x0 + 100, y0 - 1), clWhite);
    EXPECT_EQ(At(*page, x0 + 100, y1 + 1), clWhite);
  }
  // The right and bottom margins: the last cell ends at 1907 and 1067.
  EXPECT_EQ(At(*page, 1907, 1067), FakeSource::Colour(35));
  for (int x = 1908; x < 1920; ++x) EXPECT_EQ(At(*page, x, 500), clWhite);
  for (int y = 1068; y < 1080; ++y) EXPECT_EQ(At(*page, 500, y), clWhite);

  std::vector<int> order(36);
  for (int i = 0; i < 36; ++i) order[i] = i;
  // Requests and releases are both compared with the plain ascending order, which also rules out a
  // picture requested twice or released twice.
  EXPECT_EQ(source.Requests, order);
  EXPECT_EQ(source.Released, order);
  EXPECT_EQ(source.Out, 0);
  // A single page asks for its pictures without full resolution; the multi-page test below expects
  // the opposite.
  EXPECT_FALSE(source.LastFullResolution);
  ASSERT_EQ(source.Pages.size(), 1u);
  EXPECT_EQ(source.Pages[0], order);
  EXPECT_EQ(source.PagesEnded, 1);
}

TEST(ContactSheetRender, ProgressAfterEachCellThenTheFinish) {
  FakeSource source(36, 20, 20);
  FakeHost host;
  auto page = BlankPage();
  RenderContactSheet(source, host, page->Canvas(), WindowArgs());
  ASSERT_EQ(host.Percents.size(), 37u);
  // The share uses the index of the cell just drawn and whole-number division, so the first cell
  // reports 0 and the last 35 * 100 / 36 = 97. The 100 is a separate report, which makes 37 in
  // total.
  for (int k = 0; k < 36; ++k) EXPECT_EQ(host.Percents[k], k * 100 / 36) << k;
  EXPECT_EQ(host.Percents[3], 8);
  EXPECT_EQ(host.Percents.back(), 100);
  EXPECT_EQ(host.Events.back(), "finish");
  EXPECT_EQ(host.Events[host.Events.size() - 2], "progress 100");
  for (std::size_t k = 0; k < 36; ++k) EXPECT_EQ(host.TasksSeen[k], swtPrinting);
  // The task is back to unknown once rendering ends, so a host does not go on showing that it
  // prints.
  EXPECT_EQ(host.Task, swtUnknown);
}

TEST(ContactSheetRender, SelectedImagesAreDrawnInTheGridsOrder) {
  FakeSource source(41, 311, 171, /*grid=*/true);
  // The chosen pictures are far apart in the list but take the first three cells side by side; the
  // fourth cell has to stay white.
  source.Selection = {2, 7, 40};  // the grid answers its selection ascending
  FakeHost host;
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  args.PrintSelected = true;
  RenderContactSheet(source, host, page->Canvas(), args);
  EXPECT_EQ(source.Requests, (std::vector<int>{2, 7, 40}));
  ASSERT_EQ(source.Pages.size(), 1u);
  EXPECT_EQ(source.Pages[0], (std::vector<int>{2, 7, 40}));
  EXPECT_EQ(At(*page, CellX(0) + 50, CellY(0) + 50), FakeSource::Colour(2));
  EXPECT_EQ(At(*page, CellX(1) + 50, CellY(0) + 50), FakeSource::Colour(7));
  EXPECT_EQ(At(*page, CellX(2) + 50, CellY(0) + 50), FakeSource::Colour(40));
  EXPECT_EQ(At(*page, CellX(3) + 50, CellY(0) + 50), clWhite);
  // The share is of the three selected pictures, not of the 41 in the source: 100 / 3 = 33 and 200
  // / 3 = 66.
  EXPECT_EQ(host.Percents, (std::vector<int>{0, 33, 66, 100}));

  // Without a grid there is no selection: every image is drawn.
  FakeSource plain(3, 10, 10);
  plain.Selection = {1};
  FakeHost host2;
  // The arguments still ask for the selection, so it is the missing grid alone that makes the
  // difference.
  RenderContactSheet(plain, host2, BlankPage()->Canvas(), args);
  EXPECT_EQ(plain.Requests, (std::vector<int>{0, 1, 2}));
}

TEST(ContactSheetRender, SmallPictureIsEnlargedAboveItsBottomText) {
  FakeSource source(1, 50, 50);
  source.Texts[0][swtpBottom] = "photo.jpg";
  FakeHost host;
  auto page = BlankPage();
  page->Canvas().Font.Height = 19;  // a line cell of 19 pixels; without a grid it is kept
  // The numbers below depend on this line height. If the installed font measures differently, the
  // test stops here instead of failing on pixels that are hard to explain.
  ASSERT_EQ(page->Canvas().TextHeight("photo.jpg"), 19);
  TContactSheetArgs args = WindowArgs();
  args.ShowText = true;
  RenderContactSheet(source, host, page->Canvas(), args);

  // Room 171 - 19 = 152, so 152 x 152 at x (311 - 152) / 2 + 12 = 91.5, y 12.
  const TColor c = FakeSource::Colour(0);
  // The left edge 91.5 is cut to 91, so 152 columns run from 91 to 242 and the rows from 12 to
  // 163.
  EXPECT_EQ(At(*page, 91, 12), c);
  EXPECT_EQ(At(*page, 242, 163), c);
  EXPECT_EQ(At(*page, 90, 100), clWhite);
  EXPECT_EQ(At(*page, 243, 100), clWhite);
  EXPECT_EQ(At(*page, 150, 11), clWhite);
  // Compared with the picture's colour and not with white, because a letter may cover this point.
  EXPECT_NE(At(*page, 150, 164), c);
  // The text lies in the band 164 .. 182 on the bottom of the cell, centred across it.
  const Ink ink = FindInk(*page, {12, 12, 12 + 311, 12 + 177});
  ASSERT_TRUE(ink.Any());
  EXPECT_GE(ink.Top, 164);
  EXPECT_LE(ink.Bottom, 182);
  const int width = page->Canvas().TextWidth("photo.jpg");
  const int x = int((311 - width) / 2.0 + 12);
  EXPECT_GE(ink.Left, x);
  EXPECT_LE(ink.Right, x + width);
}

// Width limits the size: 4000 shrinks to 311, and 1000 by the same factor to 77.75. Centring that
// in 171 leaves 46.625 above, which with the margin gives 58.625.
TEST(ContactSheetRender, WidePictureIsFittedOnePixelIn) {
  FakeSource source(1, 4000, 1000);
  FakeHost host;
  auto page = BlankPage();
  RenderContactSheet(source, host, page->Canvas(), WindowArgs());
  // 311 x 77.75 units at (12, 58.625): a 311 x 77 rectangle at (12, 58), fitted to 308 x 77
  // one pixel in: columns 13 .. 320, rows 58 .. 134.
  const TColor c = FakeSource::Colour(0);
  EXPECT_EQ(At(*page, 12, 90), clWhite);
  EXPECT_EQ(At(*page, 13, 90), c);
  EXPECT_EQ(At(*page, 320, 90), c);
  EXPECT_EQ(At(*page, 321, 90), clWhite);
  EXPECT_EQ(At(*page, 100, 57), clWhite);
  EXPECT_EQ(At(*page, 100, 58), c);
  EXPECT_EQ(At(*page, 100, 134), c);
  EXPECT_EQ(At(*page, 100, 135), clWhite);
}

TEST(ContactSheetRender, ShadowLiesTowardsTheBottomRightOfThePicture) {
  FakeSource source(1, 100, 100);
  // Pure red replaces the source's own colour, so the picture can be told from the gray of the
  // shadow by comparing channels.
  source.Pictures[0] = std::make_unique<TSWBitmap>(100, 100, TColor(0x0000FF));
  FakeHost host;
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  args.DropShadow = true;
  RenderContactSheet(source, host, page->Canvas(), args);
  // The 121 x 121 shadowed picture fills the cell height: 171 x 171 at (82, 12), scale
  // 171 / 121; the picture itself covers 10 .. 109 of it.
  const double s = 171.0 / 121.0;
  const auto px = [&](double u) { return 82 + int(u * s); };
  const auto py = [&](double v) { return 12 + int(v * s); };
  EXPECT_EQ(At(*page, px(60), py(60)), TColor(0x0000FF));
  EXPECT_EQ(At(*page, 82, 12), clWhite);
  EXPECT_EQ(At(*page, 81, 100), clWhite);
  EXPECT_EQ(At(*page, 253, 100), clWhite);
  // The four points lie 2.5 units outside the picture, which covers 10 to 110 both ways: 112.5 is
  // as far beyond one edge as 7.5 is before the other. An even shadow would give equal values, so
  // a darker right and bottom prove the offset. In pixels, 112.5 becomes 82 + 158 = 240.
  const TColor right = At(*page, px(112.5), py(60)), left = At(*page, px(7.5), py(60));
  const TColor below = At(*page, px(60), py(112.5)), above = At(*page, px(60), py(7.5));
  EXPECT_LT(GetRValue(right), GetRValue(left));
  EXPECT_LT(GetGValue(below), GetGValue(above));
  EXPECT_EQ(GetRValue(right), GetBValue(right));  // gray
  // Sets a least strength; a shadow hardly darker than the page would pass the comparisons above.
  EXPECT_LT(GetRValue(right), 200);
}

TEST(ContactSheetRender, GridTextIsScaledShortenedAndCentred) {
  FakeSource source(8, 311, 300, /*grid=*/true);
  for (int i = 0; i < 8; ++i) source.Texts[i][swtpBottom] = "name" + std::to_string(i) + ".jpg";
  // Picture 7 falls in column 1 of row 1, with neighbours on both sides that a name running over
  // would reach.
  source.Texts[7][swtpBottom] =
      "a_very_long_file_name_that_cannot_possibly_fit_in_a_single_cell_of_the_sheet.jpg";
  for (TFont& f : source.Fonts) f.FileName = kDejaVu, f.Height = -12;
  FakeHost host;
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  args.ShowText = true;
  RenderContactSheet(source, host, page->Canvas(), args);
  // The product is -20.52 and is rounded to the nearest whole number, not cut to -20. The canvas
  // keeps the scaled font after rendering, which is what this reads.
  EXPECT_EQ(page->Canvas().Font.Height, -21);  // Round(-12 x 1.71)

  // Measures text with the same face and height on a canvas of its own. Nothing is drawn there, so
  // four by four pixels are enough.
  TBitmap probe;
  probe.SetPixelFormat(pf24bit);
  probe.SetSize(4, 4);
  probe.Canvas().Font.FileName = kDejaVu;
  probe.Canvas().Font.Height = -21;
  const int cy = probe.Canvas().TextHeight("name1.jpg");
  // Cell (1, 0): the text cell sits on the bottom of the cell, centred.
  const int x0 = CellX(1), y0 = CellY(0);
  const int cx = probe.Canvas().TextWidth("name1.jpg");
  const Ink ink = FindInk(*page, {x0, y0, x0 + 311, y0 + 171});
  ASSERT_TRUE(ink.Any());
  EXPECT_GE(ink.Top, y0 + 171 - cy);
  EXPECT_LE(ink.Bottom, y0 + 170);
  const int tx = int((311 - cx) / 2.0 + x0);
  EXPECT_GE(ink.Left, tx);
  EXPECT_LE(ink.Right, tx + cx);
  // The long name ends in "..." and stays inside its cell (column 1, row 1).
  const Ink longInk = FindInk(*page, {CellX(1) - 6, CellY(1), CellX(1) + 311 + 6, CellY(1) + 171});
  ASSERT_TRUE(longInk.Any());
  EXPECT_GE(longInk.Left, CellX(1));
  EXPECT_LE(longInk.Right, CellX(1) + 310);
  // The tall picture fills the room above the text: rows y0 .. y0 + 171 - cy - 1.
  const TColor c = FakeSource::Colour(1);
  // The column at x0 + 155 is the middle of the cell. The picture is centred, so this column
  // crosses it however narrow the room above the text makes it.
  EXPECT_EQ(At(*page, x0 + 155, y0), c);
  EXPECT_EQ(At(*page, x0 + 155, y0 + 171 - cy - 1), c);
  EXPECT_NE(At(*page, x0 + 155, y0 + 171 - cy), c);
}

TEST(ContactSheetRender, HeadingCarriesThePageNumberAndPushesTheCellsDown) {
  FakeSource source(40, 311, 171);
  FakeHost host;
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  args.Heading = "Sheet###";
  // Pages count from 0 here, while the heading shows them from 1. With 36 cells to a page, page 1
  // begins at picture 36 and has four pictures left.
  args.iPageNo = 1;
  RenderContactSheet(source, host, page->Canvas(), args);
  EXPECT_EQ(host.Events.front(), "page 1 Sheet Page 2");
  EXPECT_EQ(source.Requests, (std::vector<int>{36, 37, 38, 39}));

  // The probe must use the same face, bold style and height as the heading, since the band and
  // thus the place of the cells follow from this measurement.
  TBitmap probe;
  probe.SetPixelFormat(pf24bit);
  probe.SetSize(4, 4);
  probe.Canvas().Font.FileName = kDejaVu;
  probe.Canvas().Font.Style = fsBold;
  probe.Canvas().Font.Height = 54;  // 5 % of 1080
  const TSize extent = probe.Canvas().TextExtent("Sheet Page 2");
  // The band is the text height plus 6, the same as the vertical gap set in the arguments.
  const double band = extent.cy + 6.0;
  // The heading: centred between the margins, on the top margin.
  const Ink ink = FindInk(*page, {0, 0, 1920, 12 + extent.cy});
  ASSERT_TRUE(ink.Any());
  const int hx = int((1896 - extent.cx) / 2.0 + 12);
  EXPECT_GE(ink.Left, hx);
  EXPECT_LE(ink.Right, hx + extent.cx);
  EXPECT_GE(ink.Top, 12);
  // Cells start below the band and are lower by a sixth of it.
  const double cellHeight = (1080 - 12 - band - 12 - 30) / 6;
  const double scale = std::min(311 / 311.0, cellHeight / 171);
  // The height decides the scale, so the picture fills its cell and the first term comes to about
  // zero. With a text 54 high the band would be 60, the cells 966 / 6 = 161 high and the top 12 +
  // 60 = 72.
  const int top = int((cellHeight - 171 * scale) / 2 + 12 + band);
  EXPECT_EQ(At(*page, 150, top - 1), clWhite);
  // Read one row below the computed top, which leaves a pixel for rounding at the edge.
  EXPECT_EQ(At(*page, 150, top + 1), FakeSource::Colour(36));
  EXPECT_GT(top, 12 + extent.cy);
}

TEST(ContactSheetRender, HeadingHandlerMayChangeTheText) {
  FakeSource source(1, 10, 10);
  FakeHost host;
  // The handler receives the heading and font by reference, and what it leaves there is what
  // counts: an empty text must also free the band that the original would have taken.
  host.OnPrintPage = [](std::string& heading, TFont& font) {
    heading = "";
    font.Color = clWhite;
  };
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  args.Heading = "Sheet";
  RenderContactSheet(source, host, page->Canvas(), args);
  // The host notes the heading before the handler changes it, so the event still carries the
  // original text.
  EXPECT_EQ(host.Events.front(), "page 0 Sheet");
  EXPECT_FALSE(FindInk(*page, {0, 0, 1920, 12}).Any());
  // No band: the cell starts on the top margin (a 10 x 10 picture grows to 171 x 171).
  EXPECT_EQ(At(*page, 12 + 70 + 5, 12), FakeSource::Colour(0));
}

TEST(ContactSheetRender, PageBeyondTheLastIsBlank) {
  FakeSource source(37, 311, 171);
  FakeHost host;
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  // Thirty-seven pictures fill page 0 and one cell of page 1, so page 5 has nothing to draw. The
  // run still completes normally, with 100 and the finish.
  args.iPageNo = 5;
  RenderContactSheet(source, host, page->Canvas(), args);
  EXPECT_TRUE(source.Requests.empty());
  EXPECT_EQ(host.Percents, std::vector<int>{100});
  EXPECT_EQ(host.Events.back(), "finish");
  // Looks at every 7th row and 13th column, far closer together than a cell is wide or high, so a
  // drawn cell-sized picture could not slip between the points. The first coloured one ends the
  // test.
  for (int y = 0; y < 1080; y += 7)
    for (int x = 0; x < 1920; x += 13) ASSERT_EQ(At(*page, x, y), clWhite) << x << "," << y;
}

TEST(ContactSheetRender, AbortStopsAfterTheCurrentCell) {
  FakeSource source(36, 311, 171);
  FakeHost host;
  host.OnProgress = [&](int) {
    // The third report belongs to cell 2, which is already drawn by then, so three pictures are
    // requested and the fourth cell stays white.
    if (host.Percents.size() == 3) host.Abort = true;
  };
  auto page = BlankPage();
  RenderContactSheet(source, host, page->Canvas(), WindowArgs());
  EXPECT_EQ(source.Requests, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(host.Percents, (std::vector<int>{0, 2, 5, 100}));
  EXPECT_EQ(At(*page, CellX(2) + 10, CellY(0) + 10), FakeSource::Colour(2));
  EXPECT_EQ(At(*page, CellX(3) + 10, CellY(0) + 10), clWhite);
  // The page is closed on the source even after an abort.
  EXPECT_EQ(source.PagesEnded, 1);
  // The next render clears the flag first.
  host.OnProgress = nullptr;
  FakeSource again(2, 10, 10);
  RenderContactSheet(again, host, BlankPage()->Canvas(), WindowArgs());
  EXPECT_EQ(again.Requests.size(), 2u);
  // The flag was still set from the first run, so two requests and a cleared flag show that the
  // abort does not carry over.
  EXPECT_FALSE(host.Abort);
}

// One picture that cannot be had costs its cell the picture, not the page its cells.
TEST(ContactSheetRender, AMissingPictureLeavesItsCellEmptyAndTheRestIsDrawn) {
  FakeSource source(10, 311, 171);
  source.Missing[3] = true;
  FakeHost host;
  auto page = BlankPage();
  RenderContactSheet(source, host, page->Canvas(), WindowArgs());
  EXPECT_EQ(source.Unavailable, (std::vector<int>{3}));
  // Picture 3 was never handed out, so it must not be released either; the others are released in
  // order.
  EXPECT_EQ(source.Released, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(source.Out, 0);
  EXPECT_EQ(source.PagesEnded, 1);
  EXPECT_EQ(host.Percents.back(), 100);
  EXPECT_EQ(host.Events.back(), "finish");
  EXPECT_EQ(host.Task, swtUnknown);
  EXPECT_EQ(At(*page, CellX(2) + 10, CellY(0) + 10), FakeSource::Colour(2));
  // The empty cell keeps its place: picture 4 is still in column 4 and does not move up.
  EXPECT_EQ(At(*page, CellX(3) + 10, CellY(0) + 10), clWhite);
  EXPECT_EQ(At(*page, CellX(4) + 10, CellY(0) + 10), FakeSource::Colour(4));
}

TEST(ContactSheetRender, FramesAroundCellsAndImages) {
  FakeSource source(9, 311, 171);
  // Smaller than its cell on purpose of the check below: a picture that fills the cell, like 8,
  // has its own frame on the same pixels as the cell's.
  source.Pictures[7] = std::make_unique<TSWBitmap>(50, 50, TColor(0x00FF00));
  FakeHost host;
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  args.CellBorder = true;
  args.ImageBorder = true;
  args.BorderColor = {TColor(0xFF0000)};  // blue
  RenderContactSheet(source, host, page->Canvas(), args);
  const TColor blue = 0xFF0000;
  // Cell (2, 1) at (646, 189): the frame runs one pixel outside it.
  EXPECT_EQ(At(*page, 645, 250), blue);
  EXPECT_EQ(At(*page, 957, 250), blue);
  EXPECT_EQ(At(*page, 700, 188), blue);
  EXPECT_EQ(At(*page, 700, 360), blue);
  EXPECT_EQ(At(*page, 646, 250), FakeSource::Colour(8));
  EXPECT_EQ(At(*page, 644, 250), clWhite);
  // Picture 7 (50 x 50, cell (1, 1)) grows to 171 x 171 at x 317 + 12 + 70: its own frame.
  const int x = CellX(1) + 70, y = CellY(1);
  EXPECT_EQ(At(*page, x, y + 80), TColor(0x00FF00));
  EXPECT_EQ(At(*page, x + 170, y + 80), TColor(0x00FF00));
  EXPECT_EQ(At(*page, x - 1, y + 80), blue);
  EXPECT_EQ(At(*page, x + 171, y + 80), blue);
  EXPECT_EQ(At(*page, x + 172, y + 80), clWhite);
}

TEST(ContactSheetRender, MultiPageStartsNewPagesWithTheirHeadings) {
  FakeSource source(40, 30, 30);
  FakeHost host;
  auto page = BlankPage();
  TContactSheetArgs args = WindowArgs();
  // Six cells to a page and 40 pictures make seven pages, the last with four pictures.
  args.SinglePage = false;
  args.Columns = 3;
  args.Rows = 2;
  args.Heading = "P###";
  RenderContactSheet(source, host, page->Canvas(), args);
  EXPECT_TRUE(source.LastFullResolution);
  EXPECT_EQ(source.Requests.size(), 40u);
  std::vector<std::string> pages;
  for (const std::string& e : host.Events)
    if (e.rfind("page", 0) == 0 || e == "new page") pages.push_back(e);
  // A new page is started between two pages, six times for seven, and not before the first. The
  // page number stays out of the first heading.
  const std::vector<std::string> expected = {
      "page 0 P",        "new page",        "page 1 P Page 2", "new page",        "page 2 P Page 3",
      "new page",        "page 3 P Page 4", "new page",        "page 4 P Page 5", "new page",
      "page 5 P Page 6", "new page",        "page 6 P Page 7"};
  EXPECT_EQ(pages, expected);
  ASSERT_EQ(source.Pages.size(), 7u);
  EXPECT_EQ(source.Pages[6], (std::vector<int>{36, 37, 38, 39}));
  EXPECT_EQ(source.PagesEnded, 7);
  // One report per picture and a single closing 100 for the whole run, not one for each page.
  EXPECT_EQ(host.Percents.size(), 41u);
}

// The bad grid is refused before the source or host hears anything, so there is no page to close
// and no finish to wait for.
TEST(ContactSheetRender, GridWithoutCellsFailsBeforeDrawing) {
  FakeSource source(3, 10, 10);
  FakeHost host;
  TContactSheetArgs args = WindowArgs();
  args.Columns = 0;
  EXPECT_THROW(RenderContactSheet(source, host, BlankPage()->Canvas(), args), ESWException);
  EXPECT_TRUE(source.Requests.empty());
  EXPECT_TRUE(host.Events.empty());
}

}  // namespace
}  // namespace sw
