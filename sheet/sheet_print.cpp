/*
 * Prints contact sheets on a printer and draws a reduced preview of a single page. Both routes
 * build their arguments with PrintArgs, in inches, and pass them to RenderContactSheet with a
 * different canvas and resolution. Printing wraps the host in TPrinterHost so that page breaks
 * reach the printer, while the preview takes its size and resolution from PreviewGeometry and adds
 * a margin outline after rendering.
 */
#include "sheet/sheet_print.h"

#include <algorithm>
#include <cmath>

#include "bitmap/sw_exception.h"
#include "sheet/contact_sheet.h"

namespace sw {

namespace {

constexpr TColor kPreviewOutline = 0xC0C0C0;

// The layout is already in inches, so its margins and gaps are copied without conversion.
// SinglePage and iPageNo are left to the callers, which differ in them.
TContactSheetArgs PrintArgs(const TSheetPrintLayout& l, int dpiX, int dpiY, double width,
                            double height) {
  TContactSheetArgs a;
  a.DpiX = dpiX;
  a.DpiY = dpiY;
  a.PrintWidth = width;
  a.PrintHeight = height;
  a.Columns = l.Columns;
  a.Rows = l.Rows;
  a.HorizSpace = l.HorizSpace;
  a.VertSpace = l.VertSpace;
  a.PrintSelected = l.PrintSelected;
  a.MarginLeft = l.MarginLeft;
  a.MarginTop = l.MarginTop;
  a.MarginRight = l.MarginRight;
  a.MarginBottom = l.MarginBottom;
  a.CellBorder = l.CellBorder;
  a.ShowText = l.ShowText;
  a.DropShadow = l.DropShadow;
  a.BorderColor = {l.BorderColor};
  a.BackgroundColor = {clWhite};
  a.Heading = l.Heading;
  a.HeadingHeight = l.HeadingHeight;
  a.HeadingColor = {l.HeadingColor};
  a.ImageBorder = l.ImageBorder;
  return a;
}

// The component's host, whose new pages are the printer's.
class TPrinterHost final : public TSheetHost {
 public:
  // Keeps references only, so the host and the printer must outlive this object.
  TPrinterHost(TSheetHost& host, TPrinter& printer) : fHost(host), fPrinter(printer) {}

  TObject* Sender() override { return fHost.Sender(); }
  void Progress(int per) override { fHost.Progress(per); }
  void FinishWork() override { fHost.FinishWork(); }
  void PrintPage(int index, int dpiX, int dpiY, double printWidth, double printHeight,
                 std::string& heading, TFont& font) override {
    // The heading and the font are passed on by reference, so changes made by the wrapped host
    // reach the renderer.
    fHost.PrintPage(index, dpiX, dpiY, printWidth, printHeight, heading, font);
  }
  bool Aborting() override { return fHost.Aborting(); }
  void SetAborting(bool value) override { fHost.SetAborting(value); }
  void SetProgressTask(TSWTask task) override { fHost.SetProgressTask(task); }
  TResampleFilter PrintingFilterOnSubsampling() override {
    return fHost.PrintingFilterOnSubsampling();
  }
  bool PrintingMaintainAR() override { return fHost.PrintingMaintainAR(); }
  // The one call that is not forwarded to the wrapped host: it goes to the printer instead.
  void NewPage() override { fPrinter.NewPage(); }

 private:
  TSheetHost& fHost;
  TPrinter& fPrinter;
};

void RequireResolution(int dpiX, int dpiY) {
  if (dpiX < 1 || dpiY < 1) throw EPrinterError("The printer reports no resolution");
}

}  // namespace

void PrintSheetsOnPrinter(TSheetImageSource& source, TSheetHost& host, TPrinter& printer,
                          const TSheetPrintLayout& layout) {
  const int dpiX = printer.DpiX(), dpiY = printer.DpiY();
  // Must come before the page size is divided by the resolution below.
  RequireResolution(dpiX, dpiY);
  TContactSheetArgs a = PrintArgs(layout, dpiX, dpiY, double(printer.PageWidth()) / dpiX,
                                  double(printer.PageHeight()) / dpiY);
  // One render call covers the whole job: it starts at page 0 and asks the host for a new page
  // whenever more images follow.
  a.SinglePage = false;
  a.iPageNo = 0;
  TPrinterHost printing(host, printer);
  RenderContactSheet(source, printing, printer.Canvas(), a);
}

TPrintPreviewGeometry PreviewGeometry(const TPrinter& printer, int maxWidth, int maxHeight) {
  const int pw = printer.PageWidth(), ph = printer.PageHeight();
  RequireResolution(printer.DpiX(), printer.DpiY());
  // The page size is a divisor in the zoom below, so an empty page is refused first.
  if (pw < 1 || ph < 1) throw EPrinterError("The printer has no printable area");
  TPrintPreviewGeometry g;
  // The smaller zoom fits both directions and leaves 5 pixels of the limits free. A 2400 x 3200
  // page at 300 DPI within 605 x 1005 gives min(0.25, 0.3125) = 0.25, so 600 x 800 pixels at 75
  // DPI.
  g.Zoom = std::min(double(maxWidth - 5) / pw, double(maxHeight - 5) / ph);
  // A preview too small for one pixel per inch would give the render a unit of zero pixels.
  auto atLeastOne = [](double v) { return static_cast<int>(std::max(1.0, std::trunc(v))); };
  g.Width = atLeastOne(pw * g.Zoom);
  g.Height = atLeastOne(ph * g.Zoom);
  g.DpiX = atLeastOne(printer.DpiX() * g.Zoom);
  g.DpiY = atLeastOne(printer.DpiY() * g.Zoom);
  return g;
}

void PreviewSheet(TSheetImageSource& source, TSheetHost& host, TBitmap& dest, int maxWidth,
                  int maxHeight, const TPrinter& printer, const TSheetPrintLayout& layout,
                  int iPageNo) {
  // Computed before dest is touched, so a printer without a resolution or printable area raises
  // while the bitmap is unchanged.
  const TPrintPreviewGeometry g = PreviewGeometry(printer, maxWidth, maxHeight);
  dest.SetPixelFormat(pf24bit);
  dest.SetSize(g.Width, g.Height);
  TCanvas& canvas = dest.Canvas();
  canvas.Brush.Color = clWhite;
  canvas.Brush.Style = bsSolid;
  canvas.FillRect({0, 0, g.Width, g.Height});
  // The size in inches comes from the reduced, truncated values and can differ slightly from the
  // printer's: 2550 pixels at 300 DPI are 8.5 inches, but at zoom 0.25 they become 637 / 75, about
  // 8.49.
  TContactSheetArgs a =
      PrintArgs(layout, g.DpiX, g.DpiY, double(g.Width) / g.DpiX, double(g.Height) / g.DpiY);
  a.SinglePage = true;
  a.iPageNo = iPageNo;
  RenderContactSheet(source, host, canvas, a);

  canvas.Pen.Style = psDot;
  canvas.Pen.Color = kPreviewOutline;
  canvas.Pen.Width = 1;
  // With a clear brush, Rectangle draws just its outline and leaves the rendered page visible
  // inside.
  canvas.Brush.Style = bsClear;
  // Right and bottom margins are subtracted before truncation: a width of 600 at 75 DPI with
  // half-inch margins puts the sides at 37 and 562.
  canvas.Rectangle(static_cast<int>(std::trunc(g.DpiX * layout.MarginLeft)),
                   static_cast<int>(std::trunc(g.DpiY * layout.MarginTop)),
                   static_cast<int>(std::trunc(g.Width - g.DpiX * layout.MarginRight)),
                   static_cast<int>(std::trunc(g.Height - g.DpiY * layout.MarginBottom)));
}

}  // namespace sw
