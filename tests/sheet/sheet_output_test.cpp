// Sheet output through a thumbnail view over folders of solid-colour pictures: the files of
// all pages and of one page, their format, size and JPEG quality (checked with Pillow), the
// failures, the events, abort in the middle of a job, drawing into a bitmap, and the pixels of
// a page at points computed from the layout rules.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_exception.h"
#include "sheet/contact_sheet_job.h"
#include "sheet/mio_sheet_site.h"
#include "tests/sheet/sheet_view_util.h"
#include "tests/support/sample_pages.h"

namespace sw {
namespace {

using namespace sw::test;

// Every progress report and finish of a component, in order.
struct EventLog {
  explicit EventLog(TImageMIO& mio) {
    mio.OnProgress = [this](TObject*, int per) { Events.push_back(std::to_string(per)); };
    mio.OnFinishWork = [this](TObject*) { Events.push_back("finish"); };
  }
  std::vector<std::string> Events;
};

// The reports a page of n cells gives: after each cell the share drawn before it, then the
// finish of the render.
void AppendPage(std::vector<std::string>& events, int n) {
  for (int k = 0; k < n; ++k) events.push_back(std::to_string(k * 100 / n));
  events.push_back("100");
  events.push_back("finish");
}

TEST(SheetOutput, ThirtySevenImagesGiveTwoPagesAtQualityEighty) {
  TTempDir in, out;
  const auto files = MakePictures(in, 37, 64, 48);
  auto view = ViewOf(files);
  TImageMIO& mio = view->MIO();
  EventLog log(mio);
  const std::string name = out.File("ContactSheet.jpg");
  PrintLikeTheWindow(mio, name);

  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"ContactSheet.jpg", "ContactSheet_2.jpg"}));
  EXPECT_EQ(PillowInfo(name), "JPEG 1920x1080 RGB q80");
  EXPECT_EQ(PillowInfo(out.File("ContactSheet_2.jpg")), "JPEG 1920x1080 RGB q80");

  // The second page holds picture 36 alone, in the top-left cell.
  const auto page2 = LoadPicture(out.File("ContactSheet_2.jpg"));
  EXPECT_TRUE(Near(page2->Pixels(12 + 155, 12 + 70), PictureColour(36), 12));
  EXPECT_TRUE(Near(page2->Pixels(12 + 317 + 155, 12 + 70), clWhite, 6));
  EXPECT_TRUE(Near(page2->Pixels(12 + 155, 12 + 177 + 70), clWhite, 6));
  const auto page1 = LoadPicture(name);
  EXPECT_TRUE(Near(page1->Pixels(12 + 5 * 317 + 155, 12 + 5 * 177 + 70), PictureColour(35), 12));

  // Page-level reports 0 and 50 after the saves, then the finish of the whole job.
  std::vector<std::string> expected;
  AppendPage(expected, 36);
  expected.push_back("0");
  AppendPage(expected, 1);
  expected.push_back("50");
  expected.push_back("100");
  expected.push_back("finish");
  EXPECT_EQ(log.Events, expected);
  EXPECT_EQ(mio.ProgressTask(), swtUnknown);
  EXPECT_EQ(view->CurrentTask(), swtUnknown);
}

// A background handed where a frame colour is meant does not compile.
static_assert(!std::is_assignable_v<TBorderColor&, TBackgroundColor>);
static_assert(!std::is_assignable_v<TBackgroundColor&, TBorderColor>);
static_assert(!std::is_assignable_v<THeadingColor&, TBackgroundColor>);
static_assert(!std::is_convertible_v<TColor, TBorderColor>);

TEST(SheetOutput, TheJobRecordWritesTheSamePagesAsTheLongCall) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 40, 64, 48));
  PrintLikeTheWindow(view->MIO(), out.File("long.png"));
  // Only what the window's job does not take from the record's defaults.
  PrintContactSheets(view->MIO(),
                     {.FileName = out.File("record.png"), .PageWidth = 1920, .PageHeight = 1080});
  for (const char* page : {"", "_2"}) {
    const std::string a = out.File(std::string("long") + page + ".png");
    const std::string b = out.File(std::string("record") + page + ".png");
    EXPECT_EQ(Sha256OfFile(a), Sha256OfFile(b)) << page;
    EXPECT_FALSE(Sha256OfFile(a).empty());
  }
}

TEST(SheetOutput, FormatFollowsTheExtension) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 3, 40, 40));
  struct Case {
    const char* name;
    const char* pillow;
  };
  const Case cases[] = {
      {"sheet.png", "PNG 640x480 RGB"},
      {"sheet.bmp", "BMP 640x480 RGB"},
      {"sheet.JPG", "JPEG 640x480 RGB q80"},
      {"sheet.xyz", "JPEG 640x480 RGB q80"},
  };
  for (const Case& c : cases) {
    view->MIO().PrintImagesToFile(out.File(c.name), 80, 640, 480, 6, 6, 6, 6, false, 12, 12, false,
                                  true, true, clWhite, clBlack, "", 5, clBlack, -1, false);
    EXPECT_EQ(PillowInfo(out.File(c.name)), c.pillow) << c.name;
  }
}

TEST(SheetOutput, QualitySettingReachesTheWriter) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 2, 40, 40));
  view->MIO().PrintImagesToFile(out.File("q.jpg"), 35, 320, 240, 2, 2, 4, 4, false, 6, 6, false,
                                true, true, clWhite, clBlack, "", 5, clBlack, -1, false);
  const char* script = R"(
import io, sys
from PIL import Image
ref = io.BytesIO()
Image.new('RGB', (8, 8)).save(ref, 'JPEG', quality=35)
ref.seek(0)
print(Image.open(ref).quantization == Image.open(sys.argv[1]).quantization)
)";
  EXPECT_EQ(RunPython(script, {out.File("q.jpg")}), "True");
}

TEST(SheetOutput, NameWithoutExtensionGetsNumberedJpegFiles) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 80, 16, 16));
  PrintLikeTheWindow(view->MIO(), out.File("sheet"));
  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"sheet", "sheet_2", "sheet_3"}));
  for (const char* f : {"sheet", "sheet_2", "sheet_3"})
    EXPECT_EQ(PillowInfo(out.File(f)), "JPEG 1920x1080 RGB q80") << f;
}

TEST(SheetOutput, OnePageGoesToTheNameItself) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 100, 16, 16));
  EventLog log(view->MIO());
  PrintLikeTheWindow(view->MIO(), out.File("one.png"), false, 0);
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"one.png"});
  const auto page = LoadPicture(out.File("one.png"));
  EXPECT_TRUE(Near(page->Pixels(12 + 5 * 317 + 155, 12 + 5 * 177 + 70), PictureColour(35), 0));
  // No page-level report: the render's own, then the finish.
  std::vector<std::string> expected;
  AppendPage(expected, 36);
  expected.push_back("100");
  expected.push_back("finish");
  EXPECT_EQ(log.Events, expected);

  // A page beyond the last is blank and still written under the name.
  PrintLikeTheWindow(view->MIO(), out.File("blank.png"), false, 7);
  const auto blank = LoadPicture(out.File("blank.png"));
  for (int y = 0; y < 1080; y += 9)
    for (int x = 0; x < 1920; x += 11) ASSERT_EQ(blank->Pixels(x, y), (TRGB{255, 255, 255}));
}

TEST(SheetOutput, UnwritableFormatRaisesAndWritesNothing) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 40, 16, 16));
  EventLog log(view->MIO());
  const std::string name = out.File("sheet.cur");
  try {
    PrintLikeTheWindow(view->MIO(), name);
    FAIL() << "no exception";
  } catch (const ESWException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to save to " + name);
  }
  EXPECT_TRUE(out.Entries().empty());
  // The first page was drawn (its render finished), the job's own finish is not raised.
  std::vector<std::string> expected;
  AppendPage(expected, 36);
  EXPECT_EQ(log.Events, expected);
}

TEST(SheetOutput, MissingFolderFailsWithTheFrontEndsError) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 2, 16, 16));
  const std::string name = out.File("no/such/folder/sheet.jpg");
  EXPECT_ANY_THROW(PrintLikeTheWindow(view->MIO(), name));
  EXPECT_TRUE(out.Entries().empty());
}

TEST(SheetOutput, NoImagesWritesNothingButFinishes) {
  TTempDir out;
  auto view = ViewOf({});
  EventLog log(view->MIO());
  PrintLikeTheWindow(view->MIO(), out.File("ContactSheet.jpg"));
  EXPECT_TRUE(out.Entries().empty());
  EXPECT_EQ(log.Events, (std::vector<std::string>{"100", "finish"}));
  // Printing the selection with nothing selected is the same.
  EventLog log2(view->MIO());
  PrintLikeTheWindow(view->MIO(), out.File("ContactSheet.jpg"), true);
  EXPECT_TRUE(out.Entries().empty());
  EXPECT_EQ(log2.Events, (std::vector<std::string>{"100", "finish"}));
}

TEST(SheetOutput, GridWithoutCellsFailsBeforeWriting) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 2, 16, 16));
  EventLog log(view->MIO());
  EXPECT_THROW(
      view->MIO().PrintImagesToFile(out.File("s.jpg"), 80, 640, 480, 0, 6, 6, 6, false, 12, 12,
                                    false, true, true, clWhite, clBlack, "", 5, clBlack, -1, false),
      ESWException);
  EXPECT_TRUE(out.Entries().empty());
  EXPECT_TRUE(log.Events.empty());
  EXPECT_EQ(view->MIO().ProgressTask(), swtUnknown);
}

TEST(SheetOutput, AbortDuringTheSecondPageKeepsThePagesSoFar) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 73, 64, 48));
  TImageMIO& mio = view->MIO();
  // As the window does: every report copies its abort request into the component's flag.
  bool abortRequest = false;
  int reports = 0;
  mio.OnProgress = [&](TObject*, int) {
    // Page 1 gives 36 cell reports, its 100 and the page-level 0; the 7th cell of page 2 is
    // the 45th report.
    if (++reports == 45) abortRequest = true;
    mio.SetAborting(abortRequest);
  };
  PrintLikeTheWindow(mio, out.File("ContactSheet.jpg"));
  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"ContactSheet.jpg", "ContactSheet_2.jpg"}));
  const auto page2 = LoadPicture(out.File("ContactSheet_2.jpg"));
  // Pictures 36 .. 42 were drawn (the abort came after the 7th cell), 43 on are not.
  EXPECT_TRUE(Near(page2->Pixels(12 + 155, 12 + 177 + 70), PictureColour(42), 12));
  EXPECT_TRUE(Near(page2->Pixels(12 + 317 + 155, 12 + 177 + 70), clWhite, 6));
  EXPECT_TRUE(Near(page2->Pixels(12 + 5 * 317 + 155, 12 + 70), PictureColour(41), 12));
}

TEST(SheetOutput, PrintImagesToBitmapAnswersThePageCount) {
  TTempDir in;
  auto view = ViewOf(MakePictures(in, 37, 32, 32));
  TImageMIO& mio = view->MIO();
  EventLog log(mio);
  EXPECT_EQ(mio.PrintImagesToBitmap(nullptr, 1920, 1080, 6, 6, 6, 6, false, 12, 12, false, true,
                                    true, clWhite, clBlack, "", 5, clBlack, 0, false),
            2);
  EXPECT_TRUE(log.Events.empty());
  EXPECT_EQ(mio.PageCount(false, 6, 6), 2);
  EXPECT_EQ(mio.PageCount(false, 1, 1), 37);

  TSWBitmap plain;
  EXPECT_EQ(mio.PrintImagesToBitmap(&plain, 1920, 1080, 6, 6, 6, 6, false, 12, 12, false, true,
                                    true, clWhite, clBlack, "", 5, clBlack, 1, false),
            2);
  ASSERT_EQ(plain.Width(), 1920);
  ASSERT_EQ(plain.Height(), 1080);
  EXPECT_EQ(plain.PixelFormat(), sw24RGB);
  EXPECT_TRUE(Near(plain.Pixels(12 + 155, 12 + 70), PictureColour(36), 0));
  // The render's finish, then that of the call.
  std::vector<std::string> expected;
  AppendPage(expected, 1);
  expected.push_back("100");
  expected.push_back("finish");
  EXPECT_EQ(log.Events, expected);

  // With parameters the unit is their resolution (300 dpi for a fresh record): the page comes
  // out the same apart from rounding.
  TSWBitmap withDpi;
  withDpi.Params().SetDpi(300);
  mio.PrintImagesToBitmap(&withDpi, 1920, 1080, 6, 6, 6, 6, false, 12, 12, false, true, true,
                          clWhite, clBlack, "", 5, clBlack, 1, false);
  ASSERT_EQ(withDpi.Width(), 1920);
  ASSERT_EQ(withDpi.Height(), 1080);
  long long differing = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) differing += withDpi.Pixels(x, y) != plain.Pixels(x, y);
  EXPECT_LT(differing, 1920 * 1080 / 500);
  EXPECT_TRUE(Near(withDpi.Pixels(12 + 155, 12 + 70), PictureColour(36), 0));
}

TEST(SheetOutput, SelectionIsPrintedInAscendingOrder) {
  TTempDir in;
  auto view = ViewOf(MakePictures(in, 41, 32, 32));
  view->SetEnableMultiSelect(true);
  view->Deselect(-1);
  view->SelectImage(7);
  view->SelectImage(2);
  view->SelectImage(40);
  ASSERT_EQ(view->MultiSelectedImagesCount(), 3);
  TSWBitmap page;
  EXPECT_EQ(view->MIO().PrintImagesToBitmap(&page, 1920, 1080, 6, 6, 6, 6, true, 12, 12, false,
                                            true, true, clWhite, clBlack, "", 5, clBlack, 0, false),
            1);
  EXPECT_TRUE(Near(page.Pixels(12 + 155, 12 + 70), PictureColour(2), 0));
  EXPECT_TRUE(Near(page.Pixels(12 + 317 + 155, 12 + 70), PictureColour(7), 0));
  EXPECT_TRUE(Near(page.Pixels(12 + 2 * 317 + 155, 12 + 70), PictureColour(40), 0));
  EXPECT_TRUE(Near(page.Pixels(12 + 3 * 317 + 155, 12 + 70), clWhite, 0));
}

// The window's page of 400 x 300 pictures, checked at points worked out here from the layout
// rules: the 421 x 321 shadowed picture fitted into the room above the file name.
TEST(SheetOutput, PagePixelsFollowTheLayoutRules) {
  TTempDir in;
  const auto files = MakePictures(in, 12, 400, 300);
  auto view = ViewOf(files);
  TSWBitmap page;
  view->MIO().PrintImagesToBitmap(&page, 1920, 1080, 6, 6, 6, 6, false, 12, 12, false, true, true,
                                  clWhite, clBlack, "", 5, clBlack, 0, false);
  TBitmap probe;
  probe.SetPixelFormat(pf24bit);
  probe.SetSize(2, 2);
  probe.Canvas().Font = view->BottomTextFont();
  probe.Canvas().Font.Height = -21;  // Round(-12 x min(311 / 100, 171 / 100))
  const int cy = probe.Canvas().TextHeight("pic_000.png");
  const double room = 171 - cy;
  const double scale = std::min(311 / 421.0, room / 321.0);
  const double dw = 421 * scale, dh = 321 * scale;
  const TRGB white{255, 255, 255};
  for (int i : {0, 8, 11}) {
    SCOPED_TRACE("picture " + std::to_string(i));
    const int col = i % 6, row = i / 6;
    const double x0 = col * 317 + 12, y0 = row * 177 + 12;
    // The device rectangle and its aspect fitting.
    int left = int((311 - dw) / 2 + x0), top = int((room - dh) / 2 + y0);
    const int w = int(dw), h = int(dh);
    const double s = std::min(w / 421.0, h / 321.0);
    const int fw = int(std::nearbyint(421 * s)), fh = int(std::nearbyint(321 * s));
    left += (w - fw) / 2;
    top += (h - fh) / 2;
    const auto X = [&](double u) { return left + int(u * fw / 421); };
    const auto Y = [&](double v) { return top + int(v * fh / 321); };
    // The picture's middle, then the page around the drawn rectangle.
    EXPECT_TRUE(Near(page.Pixels(X(210), Y(160)), PictureColour(i), 0));
    EXPECT_EQ(page.Pixels(left - 1, Y(160)), white);
    EXPECT_EQ(page.Pixels(left + fw, Y(160)), white);
    EXPECT_EQ(page.Pixels(X(210), top - 1), white);
    EXPECT_EQ(page.Pixels(int(x0) - 3, Y(160)), white);  // the gap between columns
    // The shadow: darker right of and below the picture than left of and above it.
    const TRGB right = page.Pixels(X(414), Y(160)), leftSide = page.Pixels(X(6), Y(160));
    const TRGB below = page.Pixels(X(210), Y(314)), above = page.Pixels(X(210), Y(6));
    EXPECT_LT(right.g, leftSide.g);
    EXPECT_LT(below.g, above.g);
    // The file name in the text band on the bottom of the cell, nothing dark below it (the
    // anti-aliased foot of the underscore may touch the next row lightly).
    bool ink = false, inkInGap = false, inkAbove = false;
    for (int y = int(y0) + 171 - cy; y < int(y0) + 171; ++y)
      for (int x = int(x0); x < int(x0) + 311; ++x) ink = ink || page.Pixels(x, y).g < 100;
    for (int y = int(y0) + 171; y < int(y0) + 177; ++y)
      for (int x = int(x0); x < int(x0) + 311; ++x)
        inkInGap = inkInGap || page.Pixels(x, y).g < 100;
    for (int y = top + fh; y < int(y0) + 171 - cy; ++y)
      for (int x = int(x0); x < int(x0) + 311; ++x)
        inkAbove = inkAbove || page.Pixels(x, y) != white;
    EXPECT_TRUE(ink);
    EXPECT_FALSE(inkInGap);
    EXPECT_FALSE(inkAbove);
  }
  // The margins.
  for (int x = 0; x < 1920; x += 5) {
    EXPECT_EQ(page.Pixels(x, 5), white);
    EXPECT_EQ(page.Pixels(x, 1075), white);
  }
}

TEST(SheetOutput, PixelsLoadedForAPageAreDroppedAfterIt) {
  TTempDir in, out;
  auto view = ViewOf(MakePictures(in, 40, 32, 32));
  // Picture 3 was loaded before the job (the grid showed it): it keeps its pixels.
  TSWBitmap* shown = view->GetTSWBitmap(3, false);
  ASSERT_NE(shown, nullptr);
  view->ReleaseBitmap(3, false);
  for (int jobs : {1, 4}) {
    view->MIO().SetJobs(jobs);
    PrintLikeTheWindow(view->MIO(), out.File("s.jpg"));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(view->HasImage(i), i == 3) << i << " jobs " << jobs;
  }
}

}  // namespace
}  // namespace sw

namespace sw {
namespace {

using namespace sw::test;

// The component's own RenderContactSheet draws what PrintImagesToBitmap draws on a page cleared
// the same way: every argument reaches the renderer in its place (the two entry points take the
// two colours in opposite orders).
TEST(SheetOutput, RenderContactSheetOnTheComponentMatchesPrintImagesToBitmap) {
  TTempDir in;
  auto view = ViewOf(MakePictures(in, 7, 60, 40));
  const TColor background = RGBColor(250, 240, 200), border = RGBColor(200, 0, 0);
  const TColor heading = RGBColor(0, 0, 160);
  TSWBitmap expected;
  ASSERT_EQ(
      view->MIO().PrintImagesToBitmap(&expected, 640, 480, 3, 2, 4, 9, false, 10, 16, true, true,
                                      true, background, border, "Sheet ###", 8, heading, 1, true),
      2);
  // Cleared as PrintImagesToBitmap clears its page: the texts are drawn on the canvas's brush.
  TSWBitmap drawn(640, 480, sw24RGB);
  drawn.Canvas().Brush.Color = background;
  drawn.Canvas().Brush.Style = bsSolid;
  drawn.Canvas().FillRect({0, 0, 640, 480});
  view->MIO().RenderContactSheet(drawn.Canvas(), 1, 1, 640, 480, true, 3, 2, 4, 9, false, 10, 16,
                                 10, 16, true, true, true, border, background, "Sheet ###", 8,
                                 heading, 1, true);
  ASSERT_EQ(drawn.Width(), expected.Width());
  ASSERT_EQ(drawn.Height(), expected.Height());
  int differing = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const TRGB a = drawn.Pixels(x, y), b = expected.Pixels(x, y);
      differing += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  EXPECT_EQ(differing, 0);
}

// A component without a view draws its own list: every image (there is no selection), the
// stored texts, in the canvas's own font.
TEST(SheetOutput, ComponentWithoutViewDrawsItsOwnList) {
  TImageMIO mio;
  mio.SetComposer(&ContactSheetComposer());
  TSWCustomMultiBitmap& list = mio.SWMBitmap();
  for (int i = 0; i < 8; ++i) {
    const int idx = list.InsertImage(i);
    list.SetImage(idx, TSWBitmap(311, 300, PictureColour(i)));
    list.GetImageInfo(idx)->BottomText = "own_" + std::to_string(i);
  }
  EventLog log(mio);
  TSWBitmap page;
  EXPECT_EQ(mio.PrintImagesToBitmap(&page, 1920, 1080, 6, 6, 6, 6, true, 12, 12, false, true, false,
                                    clWhite, clBlack, "", 5, clBlack, 0, false),
            1);
  for (int i = 0; i < 8; ++i) {
    const int x0 = 12 + (i % 6) * 317, y0 = 12 + (i / 6) * 177;
    EXPECT_TRUE(Near(page.Pixels(x0 + 155, y0 + 40), PictureColour(i), 0)) << i;
    bool ink = false;
    for (int y = y0 + 120; y < y0 + 171; ++y)
      for (int x = x0; x < x0 + 311; ++x) ink = ink || page.Pixels(x, y).g < 100;
    EXPECT_TRUE(ink) << "text of " << i;
  }
  EXPECT_EQ(log.Events.size(), 8u + 4u);
  for (int i = 0; i < 8; ++i) EXPECT_NE(list.GetImageInfo(i)->image, nullptr) << i;
}

}  // namespace
}  // namespace sw
