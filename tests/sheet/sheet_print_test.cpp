// PrintImages and PreviewPrintImages on a printer whose device records the pages it is handed:
// pages and cells where the inch layout puts them, headings with their page numbers, the page
// of a preview at zoom 1 equal to the printed one, an abort in the middle, and the edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/sw_exception.h"
#include "bitmap/sw_globals.h"
#include "platform/printer.h"
#include "tests/sheet/sheet_view_util.h"

namespace sw::test {
namespace {

// Prints sheets of solid-colour pictures through a TPrinter whose device copies each page it is
// handed into a TRecord, so that the tests can read back single pixels. Print and Preview send one
// TLayout down the two output paths, while CellCentre and MarginsAreWhite work out independently
// where cells and margins belong. A test opens the document, prints and closes it; the page being
// drawn reaches the record only when the next one starts or the document ends, so the last page
// can be checked only after EndDoc. Printers made by the fixture share one record, which has to be
// cleared between two jobs of a test.
struct TPage {
  int Width = 0;
  int Height = 0;
  std::vector<TColor> Pixels;
  TColor At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// Copies the pixels out, so the result stays valid whatever happens to the bitmap afterwards. Rows
// are read as three bytes per pixel in the order blue, green, red, which requires a 24-bit bitmap.
TPage PageOf(const TBitmap& bitmap) {
  TPage p{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < p.Height; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < p.Width; ++x)
      p.Pixels.push_back(RGBColor(row[3 * std::size_t(x) + 2], row[3 * std::size_t(x) + 1],
                                  row[3 * std::size_t(x)]));
  }
  return p;
}

// Kept outside the device because the printer takes ownership of that; the test reads the outcome
// here.
struct TRecord {
  std::vector<TPage> Pages;
  std::string Title;
  bool Ended = false;
  bool Aborted = false;
};

// Holds the record by reference, so the record must outlive the printer that owns the device. One
// dpi value serves both directions.
class TRecordingDevice final : public TPrinterDevice {
 public:
  TRecordingDevice(TRecord& record, int dpi, TSize size)
      : fRecord(record), fDpi(dpi), fSize(size) {}
  int DpiX() const override { return fDpi; }
  int DpiY() const override { return fDpi; }
  TSize PrintableSize() const override { return fSize; }
  void BeginDocument(const std::string& title) override { fRecord.Title = title; }
  void PrintPage(const TBitmap& page) override { fRecord.Pages.push_back(PageOf(page)); }
  void EndDocument() override { fRecord.Ended = true; }
  void AbortDocument() override { fRecord.Aborted = true; }

 private:
  TRecord& fRecord;
  int fDpi;
  TSize fSize;
};

constexpr int kDpi = 30;
constexpr TSize kPaper{240, 330};  // 8 x 11 inches

// Spaces and margins are in inches. The four margins differ, as do the two spaces, so a mix-up of
// sides or directions moves the cells and shows in the pixels.
struct TLayout {
  int Columns = 6, Rows = 6;
  double HorizSpace = 0.1, VertSpace = 0.15;
  double Left = 0.5, Top = 0.4, Right = 0.6, Bottom = 0.3;
  std::string Heading;
};

class SheetPrint : public ::testing::Test {
 protected:
  std::unique_ptr<TPrinter> MakePrinter(int dpi = kDpi, TSize size = kPaper) {
    return std::make_unique<TPrinter>(std::make_unique<TRecordingDevice>(record, dpi, size));
  }

  // Neither opens nor closes the document: the caller puts BeginDoc before it and EndDoc or Abort
  // after it.
  void Print(TImageMIO& mio, TPrinter& printer, const TLayout& l = {}) {
    mio.PrintImages(printer, l.Columns, l.Rows, l.HorizSpace, l.VertSpace, false, l.Left, l.Top,
                    l.Right, l.Bottom, false, false, false, clBlack, l.Heading, 5, clBlack, false);
  }

  TPage Preview(TImageMIO& mio, const TPrinter& printer, int page, const TLayout& l = {}) {
    TBitmap preview;
    // The preview keeps 5 pixels of the given size free, so page size plus 5 gives zoom 1: 245 - 5
    // = 240 pixels for a 240 pixel page.
    mio.PreviewPrintImages(preview, printer.PageWidth() + 5, printer.PageHeight() + 5, &printer,
                           l.Columns, l.Rows, l.HorizSpace, l.VertSpace, false, l.Left, l.Top,
                           l.Right, l.Bottom, false, false, false, clBlack, l.Heading, 5, clBlack,
                           page, false);
    return PageOf(preview);
  }

  // Where the inch layout puts the centre of cell k of a page (no heading).
  static TPoint CellCentre(int k, const TLayout& l = {}) {
    // For the default layout: 240 / 30 = 8 inches, less 1.1 of margins and 5 * 0.1 of gaps, leaves
    // 6.4, or 1.067 inches (32 pixels) a cell. The 5 and 6 are fixed, as are kPaper and kDpi, so
    // this holds only for a 6 x 6 grid on the default printer.
    const double cellW = (kPaper.cx / double(kDpi) - l.Left - l.Right - 5 * l.HorizSpace) / 6;
    const double cellH = (kPaper.cy / double(kDpi) - l.Top - l.Bottom - 5 * l.VertSpace) / 6;
    const int col = k % 6, row = k / 6;
    return {static_cast<int>(kDpi * (l.Left + col * (cellW + l.HorizSpace) + cellW / 2)),
            static_cast<int>(kDpi * (l.Top + row * (cellH + l.VertSpace) + cellH / 2))};
  }

  static bool MarginsAreWhite(const TPage& p, const TLayout& l = {}) {
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        // With the default layout the inside is x from 15 to 221 and y from 12 to 320; only pixels
        // outside it are tested.
        const bool inside = x >= int(kDpi * l.Left) && x < p.Width - int(kDpi * l.Right) &&
                            y >= int(kDpi * l.Top) && y < p.Height - int(kDpi * l.Bottom);
        if (!inside && p.At(x, y) != clWhite) return false;
      }
    return true;
  }

  TTempDir dir;
  TRecord record;
};

TEST_F(SheetPrint, ThirtySevenPicturesTakeTwoPagesInTheInchLayout) {
  auto view = ViewOf(MakePictures(dir, 37, 40, 30));
  auto printer = MakePrinter();
  // Set before BeginDoc, since the device is given the title when the document begins.
  printer->Title = "sheets";
  printer->BeginDoc();
  Print(view->MIO(), *printer);
  printer->EndDoc();
  ASSERT_EQ(record.Pages.size(), 2u);
  EXPECT_TRUE(record.Ended);
  EXPECT_EQ(record.Title, "sheets");
  for (int i = 0; i < 37; ++i) {
    // Picture 36 wraps round to cell 0 of the second page.
    const TPoint c = CellCentre(i % 36);
    EXPECT_EQ(record.Pages[i / 36].At(c.X, c.Y), PictureColour(i)) << "picture " << i;
  }
  // The second page holds a single picture, so its next cell must have stayed blank.
  const TPoint empty = CellCentre(1);
  EXPECT_EQ(record.Pages[1].At(empty.X, empty.Y), clWhite);
  for (const TPage& p : record.Pages) EXPECT_TRUE(MarginsAreWhite(p));

  // The preview of each page at zoom 1 is that page, its dotted margin outline aside.
  for (int page = 0; page < 2; ++page) {
    const TPage preview = Preview(view->MIO(), *printer, page);
    const TPage& printed = record.Pages[page];
    ASSERT_EQ(preview.Width, printed.Width);
    ASSERT_EQ(preview.Height, printed.Height);
    // The outline runs on the outermost pixels inside the margins: x 15 and 221, y 12 and 320. The
    // - 1 turns the exclusive right and bottom edges into the last pixel inside.
    const int x1 = int(kDpi * 0.5), y1 = int(kDpi * 0.4);
    const int x2 = int(kPaper.cx - kDpi * 0.6) - 1, y2 = int(kPaper.cy - kDpi * 0.3) - 1;
    // Outline pixels are left out of the comparison and counted when silver. The frame has 2 *
    // (206 + 308) = 1028 pixels, about 514 of them dotted; the bound below is 342, so a missing
    // side or two would be noticed without relying on where the dots start.
    int differ = 0, outline = 0;
    for (int y = 0; y < printed.Height; ++y)
      for (int x = 0; x < printed.Width; ++x) {
        const bool onOutline = ((x == x1 || x == x2) && y >= y1 && y <= y2) ||
                               ((y == y1 || y == y2) && x >= x1 && x <= x2);
        if (onOutline) {
          outline += preview.At(x, y) == TColor(0xC0C0C0);
        } else {
          differ += preview.At(x, y) != printed.At(x, y);
        }
      }
    EXPECT_EQ(differ, 0) << "page " << page;
    // Every other pixel of the frame is dotted silver.
    EXPECT_GT(outline, (x2 - x1 + y2 - y1) * 2 / 3);
  }
}

TEST_F(SheetPrint, EachPageGetsTheHeadingWithItsNumber) {
  auto view = ViewOf(MakePictures(dir, 40, 8, 8));
  std::vector<std::string> headings;
  // The heading arrives with the page number already filled in: the ### marks vanish on the first
  // page and become " Page 2" on the second.
  view->MIO().OnPrintPage = [&](TObject*, int, bool, int, int, double, double, std::string& heading,
                                TFont&) { headings.push_back(heading); };
  auto printer = MakePrinter();
  printer->BeginDoc();
  TLayout l;
  l.Heading = "Sheet###";
  Print(view->MIO(), *printer, l);
  printer->EndDoc();
  EXPECT_EQ(headings, (std::vector<std::string>{"Sheet", "Sheet Page 2"}));
  ASSERT_EQ(record.Pages.size(), 2u);
  // Ink in the heading band of both pages, more on the second.
  auto ink = [&](const TPage& p) {
    int n = 0;
    // The band is the 15 rows from the top margin down, 12 to 26.
    for (int y = int(kDpi * l.Top); y < int(kDpi * l.Top) + 15; ++y)
      for (int x = 0; x < p.Width; ++x) n += p.At(x, y) != clWhite;
    return n;
  };
  EXPECT_GT(ink(record.Pages[0]), 0);
  EXPECT_GT(ink(record.Pages[1]), ink(record.Pages[0]));
}

TEST_F(SheetPrint, AnAbortStopsAfterItsCellAndTheJobEndsWithThePagesSoFar) {
  auto view = ViewOf(MakePictures(dir, 50, 8, 8));
  TImageMIO& mio = view->MIO();
  int cells = 0;
  mio.OnProgress = [&](TObject*, int per) {
    // The final report of 100 is not counted, so cells counts drawn pictures. The flag is set from
    // within the report of the 40th of 50.
    if (per < 100 && ++cells == 40) mio.SetAborting(true);
  };
  auto printer = MakePrinter();
  printer->BeginDoc();
  Print(mio, *printer);
  EXPECT_EQ(cells, 40);
  // The first page was handed over when the second began; the second is still open in the printer
  // until EndDoc.
  EXPECT_EQ(record.Pages.size(), 1u);
  EXPECT_EQ(printer->PageNumber(), 2);
  printer->EndDoc();
  ASSERT_EQ(record.Pages.size(), 2u);
  // 40 cells less the 36 of the first page leave pictures 36 to 39 on this one, and cells 4 and 5
  // white.
  for (int k = 0; k < 6; ++k) {
    const TPoint c = CellCentre(k);
    EXPECT_EQ(record.Pages[1].At(c.X, c.Y), k < 4 ? PictureColour(36 + k) : clWhite) << k;
  }
  EXPECT_FALSE(printer->Printing());

  // Abort instead drops the page being drawn and tells the device.
  TRecord second;
  TPrinter other(std::make_unique<TRecordingDevice>(second, kDpi, kPaper));
  // The handler is still installed, so counting from 0 again makes this job stop at its 40th cell
  // too, with one page delivered and one open. It also shows that the earlier abort does not carry
  // over into a new job.
  cells = 0;
  other.BeginDoc();
  Print(mio, other);
  other.Abort();
  EXPECT_EQ(second.Pages.size(), 1u);
  EXPECT_TRUE(second.Aborted);
  EXPECT_FALSE(second.Ended);
  EXPECT_TRUE(other.Aborted());
  EXPECT_THROW(other.NewPage(), EPrinterError);
}

TEST_F(SheetPrint, EmptyListsTinyPicturesAndPicturesLargerThanThePaper) {
  {
    auto view = ViewOf({});
    int finished = 0;
    view->MIO().OnFinishWork = [&](TObject*) { ++finished; };
    auto printer = MakePrinter();
    printer->BeginDoc();
    Print(view->MIO(), *printer);
    printer->EndDoc();
    // The end of work is reported once even when there was nothing to draw, and the page opened by
    // BeginDoc still comes out, all white.
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(record.Pages.size(), 1u);
    for (TColor c : record.Pages[0].Pixels) ASSERT_EQ(c, clWhite);
  }
  // The next printer writes to the same record; without this the blank page would be counted with
  // its pages.
  record = {};
  std::vector<std::string> files = MakePictures(dir, 1, 1, 1);
  // MakePictures numbers its files from pic_000 on each call, so a second call in the same folder
  // would overwrite the 1 x 1 picture.
  TTempDir other;
  for (const std::string& f : MakePictures(other, 2, 3000, 4000)) files.push_back(f);
  auto view = ViewOf(files);
  auto printer = MakePrinter();
  printer->BeginDoc();
  Print(view->MIO(), *printer);
  printer->EndDoc();
  ASSERT_EQ(record.Pages.size(), 1u);
  // The list takes a 1 x 1 picture for one it could not load (the wrong-image rule): its cell
  // shows that picture.
  const TPoint tiny = CellCentre(0);
  EXPECT_NE(record.Pages[0].At(tiny.X, tiny.Y), clWhite);
  for (int k = 1; k < 3; ++k) {
    const TPoint c = CellCentre(k);
    // The large pictures were numbered 0 and 1 by their own call but stand at positions 1 and 2 of
    // the list.
    EXPECT_EQ(record.Pages[0].At(c.X, c.Y), PictureColour(k - 1)) << k;
  }
  EXPECT_TRUE(MarginsAreWhite(record.Pages[0]));
}

TEST_F(SheetPrint, WithoutAPrinterTheDefaultOneIsUsed) {
  auto view = ViewOf(MakePictures(dir, 2, 8, 8));
  TImageMIO& mio = view->MIO();
  TBitmap preview;
  // The default printer is global state: the exceptions below are only expected while none is set.
  ASSERT_EQ(SWGlobalSettings().DefaultPrinter(), nullptr);
  EXPECT_THROW(mio.PrintImages(6, 6, 0.1, 0.1, false, 0.5, false, true, true, clBlack, "", 5,
                               clBlack, false),
               ESWException);
  EXPECT_THROW(
      mio.PreviewPrintImages(preview, 100, 100, nullptr, 6, 6, 0.1, 0.1, false, 0.5, 0.5, 0.5, 0.5,
                             false, true, true, clBlack, "", 5, clBlack, 0, false),
      ESWException);
  auto printer = MakePrinter();
  // The settings get a plain pointer, so it is taken back further down before the printer is
  // destroyed. No ASSERT stands in between, as that would leave the test with the pointer still
  // set.
  SWGlobalSettings().SetDefaultPrinter(printer.get());
  printer->BeginDoc();
  // This form takes one margin for the four sides, which is why the layout checked below has 0.7
  // all round.
  mio.PrintImages(6, 6, 0.1, 0.1, false, 0.7, false, false, false, clBlack, "", 5, clBlack, false);
  printer->EndDoc();
  mio.PreviewPrintImages(preview, 125, 170, nullptr, 6, 6, 0.1, 0.1, false, 0.5, 0.5, 0.5, 0.5,
                         false, true, true, clBlack, "", 5, clBlack, 0, false);
  SWGlobalSettings().SetDefaultPrinter(nullptr);
  ASSERT_EQ(record.Pages.size(), 1u);
  TLayout even;
  even.Left = even.Top = even.Right = even.Bottom = 0.7;
  EXPECT_TRUE(MarginsAreWhite(record.Pages[0], even));
  EXPECT_EQ(preview.Width(), 120);  // zoom 120 / 240 = 0.5 (the height allows 0.5 too)
  EXPECT_EQ(preview.Height(), 165);
}

TEST_F(SheetPrint, APreviewTakesTheZoomOfItsLargestSize) {
  auto view = ViewOf(MakePictures(dir, 3, 8, 8));
  auto printer = MakePrinter(300, {2480, 3508});
  TBitmap preview;
  const double left = 0.5, top = 0.75, right = 0.25, bottom = 1;
  view->MIO().PreviewPrintImages(preview, 1000, 1000, printer.get(), 6, 6, 0.1, 0.1, false, left,
                                 top, right, bottom, false, true, true, clBlack, "", 5, clBlack, 0,
                                 false);
  // The height decides: 995 / 3508 = 0.284 against 995 / 2480 = 0.401, which makes the preview 703
  // pixels wide.
  const double zoom = std::min(995.0 / 2480, 995.0 / 3508);
  EXPECT_EQ(preview.Width(), int(2480 * zoom));
  EXPECT_EQ(preview.Height(), int(3508 * zoom));
  // The resolution is cut to a whole number before the margins are worked out: 300 * 0.284 gives
  // 85, and the left margin int(85 * 0.5) = 42. Using the exact zoom here could put the outline a
  // pixel off.
  const int dpi = int(300 * zoom);
  const int x1 = int(dpi * left), y1 = int(dpi * top);
  const int x2 = int(preview.Width() - dpi * right) - 1,
            y2 = int(preview.Height() - dpi * bottom) - 1;
  TCanvas& canvas = preview.Canvas();
  for (TPoint corner : {TPoint{x1, y1}, TPoint{x2, y1}, TPoint{x1, y2}})
    EXPECT_EQ(canvas.GetPixel(corner.X, corner.Y), TColor(0xC0C0C0)) << corner.X << "," << corner.Y;
  // The pixel just left of the corner is still paper, so the outline starts exactly at the margin.
  EXPECT_EQ(canvas.GetPixel(x1 - 1, y1), clWhite);
  // Too small for a pixel per inch: still a bitmap, no unit of zero pixels.
  view->MIO().PreviewPrintImages(preview, 6, 6, printer.get(), 6, 6, 0.1, 0.1, false, left, top,
                                 right, bottom, false, true, true, clBlack, "", 5, clBlack, 0,
                                 false);
  // 6 - 5 leaves one pixel, a zoom of 1 / 3508: the width would be cut to 0 and so would the dpi,
  // hence the lower limit of 1.
  EXPECT_GE(preview.Width(), 1);
  EXPECT_GE(preview.Height(), 1);
}

}  // namespace
}  // namespace sw::test
