// The composer behind TImageMIO: each call reads the images through one source over the
// component (one selection snapshot, one pool of reader threads) and raises the component's
// events.

#include "sheet/image_mio_sheet.h"

#include "bitmap/sw_bitmap.h"
#include "imagelist/image_mio.h"
#include "sheet/contact_sheet.h"
#include "sheet/mio_sheet_site.h"
#include "sheet/sheet_output.h"
#include "sheet/sheet_print.h"

namespace sw {

namespace {

// Gathers the positional arguments shared by the file and bitmap entries into one job. Background
// comes before border here, the reverse of RenderContactSheet below; both arrive as plain TColor,
// so a swapped pair at a call would still compile.
TContactSheetJob FileJob(const std::string& sFilename, int iJpegQuality, int iImageWidth,
                         int iImageHeight, int iColumns, int iRows, int iHorzSpace, int iVertSpace,
                         bool bPrintSelectedOnly, int iHorzMargin, int iVertMargin, bool CellBorder,
                         bool ShowText, bool DropShadow, TColor BackgroundColor, TColor BorderColor,
                         const std::string& Heading, int HeadingHeight, TColor HeadingColor,
                         int iPageNo, bool ImageBorder) {
  // Designated initialisers must follow the declaration order of TContactSheetJob, so moving a
  // field there means moving it here too. StreamRows is not named and keeps its default of true.
  // The inner braces wrap each plain colour in its own type.
  return {.FileName = sFilename,
          .JpegQuality = iJpegQuality,
          .PageWidth = iImageWidth,
          .PageHeight = iImageHeight,
          .Columns = iColumns,
          .Rows = iRows,
          .HorzSpace = iHorzSpace,
          .VertSpace = iVertSpace,
          .PrintSelectedOnly = bPrintSelectedOnly,
          .HorzMargin = iHorzMargin,
          .VertMargin = iVertMargin,
          .CellBorder = CellBorder,
          .ShowText = ShowText,
          .DropShadow = DropShadow,
          .Background = {BackgroundColor},
          .Border = {BorderColor},
          .Heading = Heading,
          .HeadingHeight = HeadingHeight,
          .HeadingColor = {HeadingColor},
          .PageNo = iPageNo,
          .ImageBorder = ImageBorder};
}

// Must stay without fields: one const instance serves every component, possibly on several threads
// at once. Whatever a call needs lives in a source and a host built on the stack for that call.
class TMIOSheetComposer final : public TSWMIOComposer {
 public:
  void RenderContactSheet(TImageMIO& mio, TCanvas& canvas, int DpiX, int DpiY, double PrintWidth,
                          double PrintHeight, bool SinglePage, int Columns, int Rows,
                          double HorizSpace, double VertSpace, bool PrintSelected,
                          double MarginLeft, double MarginTop, double MarginRight,
                          double MarginBottom, bool CellBorder, bool ShowText, bool DropShadow,
                          TColor BorderColor, TColor BackgroundColor, const std::string& Heading,
                          int HeadingHeight, TColor HeadingColor, int iPageNo,
                          bool ImageBorder) const override {
    // Readers and StreamRows are not set below, so this render uses reader threads of its own and
    // may draw pictures from their rows as they are decoded.
    TContactSheetArgs a;
    a.DpiX = DpiX;
    a.DpiY = DpiY;
    a.PrintWidth = PrintWidth;
    a.PrintHeight = PrintHeight;
    a.SinglePage = SinglePage;
    a.Columns = Columns;
    a.Rows = Rows;
    a.HorizSpace = HorizSpace;
    a.VertSpace = VertSpace;
    a.PrintSelected = PrintSelected;
    a.MarginLeft = MarginLeft;
    a.MarginTop = MarginTop;
    a.MarginRight = MarginRight;
    a.MarginBottom = MarginBottom;
    a.CellBorder = CellBorder;
    a.ShowText = ShowText;
    a.DropShadow = DropShadow;
    // The distinct colour types protect only once a value is wrapped; at this point the right
    // TColor has to be matched to the right field by name.
    a.BorderColor = {BorderColor};
    a.BackgroundColor = {BackgroundColor};
    a.Heading = Heading;
    a.HeadingHeight = HeadingHeight;
    a.HeadingColor = {HeadingColor};
    a.iPageNo = iPageNo;
    a.ImageBorder = ImageBorder;
    // Constructing the source copies the selection of the attached view; without a view the
    // selection stays empty. Source and host are handed on by reference and must outlive the
    // render.
    TMIOSheetSource source(mio);
    TMIOSheetHost host(mio);
    // The qualifier is needed: inside this class the unqualified name finds the member function,
    // which hides the renderer of the same name in the namespace.
    sw::RenderContactSheet(source, host, canvas, a);
  }

  void PrintImagesToFile(TImageMIO& mio, const std::string& sFilename, int iJpegQuality,
                         int iImageWidth, int iImageHeight, int iColumns, int iRows, int iHorzSpace,
                         int iVertSpace, bool bPrintSelectedOnly, int iHorzMargin, int iVertMargin,
                         bool CellBorder, bool ShowText, bool DropShadow, TColor BackgroundColor,
                         TColor BorderColor, const std::string& Heading, int HeadingHeight,
                         TColor HeadingColor, int iPageNo, bool ImageBorder) const override {
    // No source or host is built here because PrintContactSheets makes its own pair over mio. The
    // temporary job lives until that call returns.
    PrintContactSheets(
        mio, FileJob(sFilename, iJpegQuality, iImageWidth, iImageHeight, iColumns, iRows,
                     iHorzSpace, iVertSpace, bPrintSelectedOnly, iHorzMargin, iVertMargin,
                     CellBorder, ShowText, DropShadow, BackgroundColor, BorderColor, Heading,
                     HeadingHeight, HeadingColor, iPageNo, ImageBorder));
  }

  int PrintImagesToBitmap(TImageMIO& mio, TSWBitmap* Dest, int iImageWidth, int iImageHeight,
                          int iColumns, int iRows, int iHorzSpace, int iVertSpace,
                          bool bPrintSelectedOnly, int iHorzMargin, int iVertMargin,
                          bool CellBorder, bool ShowText, bool DropShadow, TColor BackgroundColor,
                          TColor BorderColor, const std::string& Heading, int HeadingHeight,
                          TColor HeadingColor, int iPageNo, bool ImageBorder) const override {
    // This entry receives no file name or JPEG quality, so the first two arguments merely fill the
    // positions FileJob requires.
    const TContactSheetJob job = FileJob(
        "", 0, iImageWidth, iImageHeight, iColumns, iRows, iHorzSpace, iVertSpace,
        bPrintSelectedOnly, iHorzMargin, iVertMargin, CellBorder, ShowText, DropShadow,
        BackgroundColor, BorderColor, Heading, HeadingHeight, HeadingColor, iPageNo, ImageBorder);
    TMIOSheetSource source(mio);
    TMIOSheetHost host(mio);
    return PrintSheetToBitmap(source, host, Dest, job);
  }

  // Needs no host, since counting only asks the source. With PrintSelectedOnly the count reflects
  // the selection at this moment; a later render takes its own snapshot and can differ if the user
  // has changed the selection in between.
  int PageCount(TImageMIO& mio, bool PrintSelectedOnly, int Columns, int Rows) const override {
    TMIOSheetSource source(mio);
    return SheetPageCount(source, PrintSelectedOnly, Columns, Rows);
  }

  // The name and page number travel beside the job, apart from its own FileName and PageNo. Each
  // call takes a fresh selection snapshot, so pages saved by separate calls agree only while the
  // selection stays the same.
  void SavePage(TImageMIO& mio, const std::string& name, int p,
                const TContactSheetJob& job) const override {
    TMIOSheetSource source(mio);
    TMIOSheetHost host(mio);
    SaveSheetPage(source, host, job, name, p);
  }

  void PrintImages(TImageMIO& mio, TPrinter& printer,
                   const TSheetPrintLayout& layout) const override {
    // One source spans the whole print run, so a selection changed while pages are going out does
    // not affect the later ones.
    TMIOSheetSource source(mio);
    TMIOSheetHost host(mio);
    PrintSheetsOnPrinter(source, host, printer, layout);
  }

  // The printer is const here, unlike in PrintImages, while dest is the object written to. The
  // host is the same kind as for printing, so whatever the preview raises through it reaches the
  // component's own handlers.
  void PreviewPrintImages(TImageMIO& mio, TBitmap& dest, int maxWidth, int maxHeight,
                          const TPrinter& printer, const TSheetPrintLayout& layout,
                          int iPageNo) const override {
    TMIOSheetSource source(mio);
    TMIOSheetHost host(mio);
    PreviewSheet(source, host, dest, maxWidth, maxHeight, printer, layout, iPageNo);
  }
};

}  // namespace

const TSWMIOComposer& ContactSheetComposer() {
  // Built on the first call, which the language makes safe even when threads race to it, and kept
  // until the program ends, so a component may hold the address for as long as it lives.
  static const TMIOSheetComposer composer;
  return composer;
}

}  // namespace sw
