/*
 * Renders the pages of a contact-sheet job into bitmaps, either saving them as image files or
 * drawing one into a bitmap of the caller. Each route counts the pages, fills a page with the
 * background, converts the job's pixel lengths with PageArgs and hands the canvas to
 * RenderContactSheet. Finish then reports completion to the host and resets its task. Saving all
 * pages shares one set of readers across the loop.
 */
#include "sheet/sheet_output.h"

#include "bitmap/io_params.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_messages.h"
#include "imageio/image_io.h"
#include "platform/graphics.h"
#include "sheet/cell_pipeline.h"
#include "sheet/contact_sheet.h"
#include "sheet/sheet_layout.h"
#include "sheet/sheet_messages.h"

namespace sw {

namespace {

// The render arguments of a page of job in units of dpiX x dpiY pixels.
TContactSheetArgs PageArgs(const TContactSheetJob& job, int p, int dpiX, int dpiY) {
  TContactSheetArgs a;
  a.DpiX = dpiX;
  a.DpiY = dpiY;
  // Lengths are divided by the resolution here because the layout multiplies them by it again:
  // 3000 pixels at 300 DPI are 10 units. The cast keeps the fraction that integer division would
  // drop.
  a.PrintWidth = double(job.PageWidth) / dpiX;
  a.PrintHeight = double(job.PageHeight) / dpiY;
  a.SinglePage = true;
  a.Columns = job.Columns;
  a.Rows = job.Rows;
  a.HorizSpace = double(job.HorzSpace) / dpiX;
  a.VertSpace = double(job.VertSpace) / dpiY;
  a.PrintSelected = job.PrintSelectedOnly;
  a.MarginLeft = a.MarginRight = double(job.HorzMargin) / dpiX;
  a.MarginTop = a.MarginBottom = double(job.VertMargin) / dpiY;
  a.CellBorder = job.CellBorder;
  a.ShowText = job.ShowText;
  a.DropShadow = job.DropShadow;
  a.BorderColor = job.Border;
  a.BackgroundColor = job.Background;
  a.Heading = job.Heading;
  a.HeadingHeight = job.HeadingHeight;
  a.HeadingColor = job.HeadingColor;
  a.iPageNo = p;
  a.ImageBorder = job.ImageBorder;
  a.StreamRows = job.StreamRows;
  return a;
}

// Fills through the canvas, so that its brush is left in the page colour: texts drawn on the
// fresh page get the page colour behind them.
void FillPage(TCanvas& canvas, int width, int height, TColor colour) {
  canvas.Brush.Color = colour;
  canvas.Brush.Style = bsSolid;
  canvas.FillRect({0, 0, width, height});
}

void Finish(TSheetHost& host) {
  // The task is reset last, so it is unchanged while the host handles the final progress and
  // finish calls.
  host.Progress(100);
  host.FinishWork();
  host.SetProgressTask(swtUnknown);
}

// A resolution of 0 (a parameter record nobody has set) would make the unit zero pixels wide;
// it is taken as 1, which keeps the pixel layout of a bitmap without parameters.
int UsableDpi(int dpi) {
  return dpi > 0 ? dpi : 1;
}

}  // namespace

int SheetPageCount(TSheetImageSource& source, bool printSelected, int columns, int rows) {
  // The selection counts only where a grid exists; otherwise printSelected has no effect on the
  // count and every image is included.
  const int count =
      printSelected && source.HasGrid() ? source.MultiSelectedImagesCount() : source.ImageCount();
  return PageCount(count, columns, rows);
}

void SaveSheetPage(TSheetImageSource& source, TSheetHost& host, const TContactSheetJob& job,
                   const std::string& name, int p, TJobReaders* readers) {
  TBitmap page;
  page.SetPixelFormat(pf24bit);
  page.SetSize(job.PageWidth, job.PageHeight);
  FillPage(page.Canvas(), job.PageWidth, job.PageHeight, job.Background.Value);
  TImageIO io(page);
  // A unit of 1 x 1 makes page units equal to the job's pixels, so its margins and gaps pass
  // through unchanged.
  TContactSheetArgs args = PageArgs(job, p, 1, 1);
  args.Readers = readers;
  RenderContactSheet(source, host, page.Canvas(), args);
  io.Params().JPEG_Quality = job.JpegQuality;
  io.SaveToFile(name, ioUnknown);
  // The outcome of the save is read from the front end's abort flag, not from a return value.
  if (io.Aborting()) throw ESWException(FormatMessage(msg::UnableToSaveTo, {name}));
}

void PrintSheetsToFile(TSheetImageSource& source, TSheetHost& host, const TContactSheetJob& job) {
  host.SetProgressTask(swtPrinting);
  int pages = 0;
  // Counting raises for a grid without cells. The task set just above is put back before the
  // exception goes on to the caller.
  try {
    pages = SheetPageCount(source, job.PrintSelectedOnly, job.Columns, job.Rows);
  } catch (...) {
    host.SetProgressTask(swtUnknown);
    throw;
  }
  // A single page is saved under the job's file name as it stands, without the page suffix,
  // whatever its number.
  if (job.PageNo >= 0) {
    SaveSheetPage(source, host, job, job.FileName, job.PageNo);
  } else {
    // Declared outside the loop so that the same readers serve one page after another.
    TJobReaders readers;
    for (int p = 0; p < pages; ++p) {
      SaveSheetPage(source, host, job, PageFileName(job.FileName, p), p, &readers);
      // The percentage uses the index of the page just saved, so four pages report 0, 25, 50 and
      // 75, and Finish adds the 100. The abort test follows the save, so files written so far
      // remain, and Finish runs after an abort too.
      host.Progress(ProgressPercent(p, pages));
      if (host.Aborting()) break;
    }
  }
  Finish(host);
}

int PrintSheetToBitmap(TSheetImageSource& source, TSheetHost& host, TSWBitmap* dest,
                       const TContactSheetJob& job) {
  const int pages = SheetPageCount(source, job.PrintSelectedOnly, job.Columns, job.Rows);
  // Without a bitmap this is a pure page count: nothing is drawn and the host receives no calls.
  if (dest == nullptr) return pages;
  int dpiX = 1, dpiY = 1;
  if (dest->ParamsEnabled()) {
    dpiX = UsableDpi(dest->Params().DpiX());
    dpiY = UsableDpi(dest->Params().DpiY());
  }
  if (!dest->Allocate(job.PageWidth, job.PageHeight, sw24RGB))
    throw ESWException(msg::NotEnoughMemory);
  TCanvas& canvas = dest->Canvas();
  FillPage(canvas, job.PageWidth, job.PageHeight, job.Background.Value);
  RenderContactSheet(source, host, canvas, PageArgs(job, job.PageNo, dpiX, dpiY));
  Finish(host);
  return pages;
}

}  // namespace sw
