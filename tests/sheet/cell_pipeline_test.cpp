// Cells prepared ahead by reader threads: pages pixel for pixel those drawn cell by cell, for
// every kind of cell (shadow, transparency, texts with and without a grid, frames, enlarged and
// reduced pictures, other filters and backgrounds), failures and aborts in their turn, and the
// byte budget of pictures held at once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/sw_exception.h"
#include "imageio/image_io.h"
#include "sheet/cell_pipeline.h"
#include "sheet/contact_sheet.h"
#include "tests/sheet/sheet_fakes.h"

namespace sw {
namespace {

using test::FakeHost;
using test::FakeSource;
using test::ThreadedFakeSource;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TContactSheetArgs PageArgs() {
  TContactSheetArgs a;
  a.PrintWidth = 1280;
  a.PrintHeight = 720;
  a.Columns = 5;
  a.Rows = 4;
  a.HorizSpace = a.VertSpace = 6;
  a.MarginLeft = a.MarginTop = a.MarginRight = a.MarginBottom = 12;
  return a;
}

// The page must stay 24-bit, since SamePixels compares three bytes per pixel. Two pages under
// comparison need the same background and font before rendering, or they differ for reasons
// unrelated to the cells.
std::unique_ptr<TBitmap> BlankPage(TColor background) {
  auto page = std::make_unique<TBitmap>();
  page->SetPixelFormat(pf24bit);
  page->SetSize(1280, 720);
  TCanvas& c = page->Canvas();
  c.Brush.Color = background;
  c.FillRect({0, 0, 1280, 720});
  c.Font.FileName = kDejaVu;
  c.Font.Height = -15;
  return page;
}

// Pictures of several sizes and kinds: gradients, some with a partly transparent disc.
const std::vector<std::unique_ptr<TSWBitmap>>& Pictures() {
  // Built once, on first use, and then shared by the tests. FillPictures hands out copies, so a
  // source can own and drop its pictures without touching these.
  static const std::vector<std::unique_ptr<TSWBitmap>> pictures = [] {
    // Measured against cells of about 246 by 169, 900 x 300 and 130 x 400 have to shrink, while 40
    // x 30 and 7 x 5 have room to grow.
    const int sizes[][2] = {{240, 130}, {40, 30}, {900, 300}, {130, 400}, {7, 5}};
    std::vector<std::unique_ptr<TSWBitmap>> made;
    for (int i = 0; i < 27; ++i) {
      const int w = sizes[i % 5][0], h = sizes[i % 5][1];
      auto bmp = std::make_unique<TSWBitmap>(w, h, sw24RGB);
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x)
          row[x] = TRGB{std::uint8_t(x * 255 / w), std::uint8_t(y * 255 / h), std::uint8_t(9 * i)};
      }
      // Picks 1, 5, 9, 13, 17, 21 and 25. Since 4 and 5 share no factor, these seven pictures
      // cover all five sizes.
      if (i % 4 == 1) {
        TSWBitmap& a = *bmp->AlphaChannel();
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Alpha is 240 at the centre and falls with distance, measured in units of the longer
            // side, to 0 from 0.6 on. The corner of a 40 x 30 picture lies at 25 / 40 = 0.625,
            // giving -10, which the clamp turns into 0; a cast to a byte without it would wrap.
            const double d = std::hypot(x - w / 2.0, y - h / 2.0) / std::max(w, h);
            a.ScanLine(y)[x] = std::uint8_t(std::clamp(int(400 * (0.6 - d)), 0, 255));
          }
        a.SetFull(false);
      }
      made.push_back(std::move(bmp));
    }
    return made;
  }();
  return pictures;
}

// The source may hold at most the 27 pictures made above, because the index is not checked. Texts
// vary by index so that the combinations occur: 0 has all three, 1 just the name, 2 name and info,
// 3 top and name.
void FillPictures(FakeSource& source) {
  for (std::size_t i = 0; i < source.Pictures.size(); ++i) {
    source.Pictures[i] = std::make_unique<TSWBitmap>(*Pictures()[i]);
    source.Texts[i] = {i % 3 == 0 ? "top " + std::to_string(i) : "",
                       "picture_" + std::to_string(i) + "_with_a_rather_long_name.png",
                       i % 2 == 0 ? "info" : ""};
  }
  for (TFont& f : source.Fonts) f.FileName = kDejaVu, f.Height = -11;
  // Colours hold red in the low byte, so this is a dark red. A text drawn with another text's font
  // would show up in the pixels.
  source.Fonts[swtpInfo].Color = TColor(0x2020C0);
}

// Compares row by row and just the pixel bytes, so padding at the end of a row cannot cause a
// difference. The size is taken from the first page; the second must be at least as large.
bool SamePixels(TBitmap& a, TBitmap& b) {
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3) != 0)
      return false;
  return true;
}

struct Variant {
  const char* name;
  std::function<void(TContactSheetArgs&, FakeHost&)> change;
  bool grid = false;
};

TEST(CellPipeline, PagesAreThoseDrawnCellByCell) {
  const Variant variants[] = {
      {"window", [](TContactSheetArgs&, FakeHost&) {}},
      {"grid texts", [](TContactSheetArgs&, FakeHost&) {}, true},
      {"no shadow", [](TContactSheetArgs& a, FakeHost&) { a.DropShadow = false; }},
      {"no text", [](TContactSheetArgs& a, FakeHost&) { a.ShowText = false; }, true},
      {"frames",
       [](TContactSheetArgs& a, FakeHost&) {
         a.CellBorder = a.ImageBorder = true;
         a.BorderColor = {TColor(0x00AA00)};
       }},
      {"grey page",
       [](TContactSheetArgs& a, FakeHost&) { a.BackgroundColor = {TColor(0x707070)}; }},
      {"heading", [](TContactSheetArgs& a, FakeHost&) { a.Heading = "Sheet ###"; }},
      {"unfiltered", [](TContactSheetArgs&, FakeHost& h) { h.Filter = rfNone; }},
      {"free aspect", [](TContactSheetArgs&, FakeHost& h) { h.MaintainAR = false; }},
      {"second page", [](TContactSheetArgs& a, FakeHost&) { a.iPageNo = 1; }, true},
  };
  // Each variant gets fresh arguments, hosts, sources and pages, so nothing drawn or counted for
  // one leaks into the next.
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TContactSheetArgs args = PageArgs();
    FakeHost sequentialHost, parallelHost;
    v.change(args, sequentialHost);
    // The change runs a second time on the same arguments so that the second host gets it too.
    // This works because the changes assign fixed values; one that added to a value would be
    // applied twice.
    v.change(args, parallelHost);
    FakeSource sequential(27, 1, 1, v.grid);
    ThreadedFakeSource parallel(27, 1, 1, 4, v.grid);
    FillPictures(sequential);
    FillPictures(parallel);
    auto one = BlankPage(args.BackgroundColor.Value), two = BlankPage(args.BackgroundColor.Value);
    RenderContactSheet(sequential, sequentialHost, one->Canvas(), args);
    RenderContactSheet(parallel, parallelHost, two->Canvas(), args);
    EXPECT_TRUE(SamePixels(*one, *two));
    // Equal event lists mean that drawing ahead must not reorder or drop what the host is told,
    // even though cells may be ready out of turn.
    EXPECT_EQ(sequentialHost.Events, parallelHost.Events);
    EXPECT_EQ(parallel.Out, 0);
    EXPECT_EQ(parallel.Held, 0);
    // Needed before the loop below, which would pass without checking anything if no reader thread
    // had run.
    EXPECT_FALSE(parallel.ReaderThreads.empty());
    for (std::thread::id id : parallel.ReaderThreads) EXPECT_NE(id, std::this_thread::get_id());
  }
}

// The rectangle and filter worked out for drawing ahead against what the front end's image
// printing draws on a canvas.
TEST(CellPipeline, PrintRectIsWhereTheFrontEndDraws) {
  struct Case {
    int w, h;
    TImagePlacement place;
    bool maintainAR;
    TRect rect;
    TResampleFilter filter;
  };
  // In the first case the place is cut to 311 x 77 at (12, 58). A ratio of 4 : 1 makes that 308 x
  // 77, and half of the 3 spare pixels, cut to 1, moves the left edge to 13. The second case is
  // the one that enlarges, and there the requested rfFastLinear gives way to rfNone. The last fits
  // 30 x 90 into 90 x 90, so it starts at 5 + 30 = 35.
  const Case cases[] = {
      {4000, 1000, {12, 58.625, 311, 77.75}, true, {13, 58, 321, 135}, rfFastLinear},
      {50, 50, {91.5, 12, 152, 152}, true, {91, 12, 243, 164}, rfNone},
      {4000, 1000, {12, 58.625, 311, 77.75}, false, {12, 58, 323, 135}, rfFastLinear},
      {300, 100, {40.7, 10.2, 150.9, 50.3}, true, {40, 10, 190, 60}, rfFastLinear},
      {100, 300, {5, 5, 90, 90}, true, {35, 5, 65, 95}, rfFastLinear},
  };
  for (const Case& c : cases) {
    const TPrintRect r = PrintRect(c.w, c.h, {1, 1}, c.place, c.maintainAR, rfFastLinear);
    EXPECT_EQ(r.Rect, c.rect) << c.w << "x" << c.h;
    EXPECT_EQ(r.Filter, c.filter) << c.w << "x" << c.h;
    // The front end paints exactly that rectangle.
    TSWBitmap image(c.w, c.h, TColor(0x0000FF));
    auto page = BlankPage(clWhite);
    TImageIO io;
    io.PrintImagePosEx(image, page->Canvas(), 1, 1, c.place.X, c.place.Y, c.place.Width,
                       c.place.Height, 1.0, c.maintainAR);
    // Starts inside out, so the first painted pixel sets all four sides. If nothing is painted it
    // stays that way and the comparison fails. Right and Bottom are one past the last pixel, as in
    // the expected rectangles.
    TRect painted{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x)
        if (page->Canvas().GetPixel(x, y) != clWhite) {
          painted.Left = std::min(painted.Left, x), painted.Top = std::min(painted.Top, y);
          painted.Right = std::max(painted.Right, x + 1);
          painted.Bottom = std::max(painted.Bottom, y + 1);
        }
    EXPECT_EQ(painted, c.rect) << c.w << "x" << c.h;
  }
}

TEST(CellPipeline, AMissingPictureIsDrawnEmptyAsInItsTurn) {
  FakeSource reference(20, 60, 40);
  ThreadedFakeSource source(20, 60, 40, 4);
  reference.Missing[3] = source.Missing[3] = true;
  FakeHost host, referenceHost;
  auto page = BlankPage(clWhite), expected = BlankPage(clWhite);
  RenderContactSheet(source, host, page->Canvas(), PageArgs());
  RenderContactSheet(reference, referenceHost, expected->Canvas(), PageArgs());
  EXPECT_TRUE(SamePixels(*page, *expected));
  // The failure is reported once and for that picture alone, although several readers are at work.
  EXPECT_EQ(source.Unavailable, (std::vector<int>{3}));
  EXPECT_EQ(host.Percents, referenceHost.Percents);
  EXPECT_EQ(host.Events.back(), "finish");
  EXPECT_EQ(source.Out, 0);
  EXPECT_EQ(source.Held, 0);
}

TEST(CellPipeline, AbortLeavesTheLaterCellsUndrawn) {
  FakeSource reference(20, 60, 40);
  ThreadedFakeSource source(20, 60, 40, 4);
  FakeHost host, referenceHost;
  for (FakeHost* h : {&host, &referenceHost}) {
    // The pointer is captured by value because the loop variable is gone by the time the handler
    // runs.
    h->OnProgress = [h](int) {
      if (h->Percents.size() == 3) h->Abort = true;
    };
  }
  auto page = BlankPage(clWhite), expected = BlankPage(clWhite);
  RenderContactSheet(source, host, page->Canvas(), PageArgs());
  RenderContactSheet(reference, referenceHost, expected->Canvas(), PageArgs());
  // The host has already noted the current value when the handler is called, so the abort comes
  // with the third report, 2 * 100 / 20 = 10. The closing 100 is still sent.
  EXPECT_EQ(host.Percents, (std::vector<int>{0, 5, 10, 100}));
  EXPECT_TRUE(SamePixels(*page, *expected));
  // Readers may have fetched pictures for cells beyond the abort; those have to be given back as
  // well.
  EXPECT_EQ(source.Out, 0);
  EXPECT_EQ(source.Held, 0);
}

TEST(CellPipeline, BudgetKeepsLargePicturesOneAtATime) {
  ThreadedFakeSource source(16, 50, 50, 6);
  // The first picture is small, so all six threads start; every other one takes most of the
  // budget, so no two of those are held at once.
  const std::int64_t budget = TCellPipeline::DefaultBudget;
  // Two large pictures would need 6/5 of the budget, while one of them and the single byte of
  // picture 0 fit together.
  source.Bytes = [budget](int idx) { return idx == 0 ? std::int64_t{1} : budget * 3 / 5; };
  FakeHost host;
  RenderContactSheet(source, host, BlankPage(clWhite)->Canvas(), PageArgs());
  // Two at once can therefore be just picture 0 and one large picture.
  EXPECT_LE(source.MaxHeld, 2);
  EXPECT_EQ(source.Requests.size(), 16u);
  EXPECT_EQ(source.Out, 0);
}

}  // namespace
}  // namespace sw

namespace sw {
namespace {

// The cells of the next page are prepared ahead with the page's layout; a next page whose own
// layout differs gets its cells prepared again with it.
TEST(CellPipeline, JobReadersPrepareTheNextPageWithItsOwnLayout) {
  ThreadedFakeSource source(12, 1, 1, 3);
  FillPictures(source);
  TCellLayout wide;
  wide.Grid.CellWidth = 300;
  wide.Grid.CellHeight = 200;
  wide.PageFont.FileName = kDejaVu;
  TCellLayout narrow = wide;
  narrow.Grid.CellWidth = 120;
  // Makes six jobs whose origins are 10 apart, so a plan mixed up with its neighbour's has a
  // different X.
  const auto cells = [](int from) {
    std::vector<TCellJob> jobs;
    for (int i = from; i < from + 6; ++i) jobs.push_back({i, {double(i * 10), 5}});
    return jobs;
  };
  // The reference is worked out on the calling thread with a fresh scratch, independent of what
  // the readers keep between cells.
  const auto expected = [&](const TCellLayout& layout, const TCellJob& job) {
    TCellScratch scratch;
    return PrepareCellAhead(source, layout, job.Index, job.Origin, scratch).Placement;
  };
  // The readers live for one pass, so the narrow layout starts from new ones. Their end at the
  // close of the pass also comes before the final check that no picture is still out.
  for (const TCellLayout* second : {&wide, &narrow}) {
    TJobReaders readers;
    // The returned number stands for the page's first cell, and the following cells are taken by
    // counting on from it. The second list names the cells to prepare ahead for the next page.
    const int first = readers.Page(source, wide, cells(0), cells(6), 3, {});
    for (int k = 0; k < 6; ++k) {
      const TCellPlan plan = readers.Take(first + k);
      EXPECT_EQ(plan.Index, k);
      EXPECT_EQ(plan.Placement.Width, expected(wide, cells(0)[k]).Width);
    }
    const int next = readers.Page(source, *second, cells(6), {}, 3, {});
    for (int k = 0; k < 6; ++k) {
      const TCellPlan plan = readers.Take(next + k);
      EXPECT_EQ(plan.Index, 6 + k);
      // Width alone may not tell the layouts apart: a tall picture such as 8, 130 x 400, can be
      // limited by the cell height, which both share. Centring it in 300 or 120 still gives a
      // different X.
      EXPECT_EQ(plan.Placement.X, expected(*second, cells(6)[k]).X);
      EXPECT_EQ(plan.Placement.Width, expected(*second, cells(6)[k]).Width);
    }
  }
  EXPECT_EQ(source.Out, 0);
}

}  // namespace
}  // namespace sw
