// TImageMIO's printer entry points, carried out by the attached composer.

#include "bitmap/sw_exception.h"
#include "bitmap/sw_globals.h"
#include "imagelist/image_mio.h"
#include "imagelist/list_messages.h"
#include "platform/printer.h"

namespace sw {

namespace {

// Turns the long positional argument list into the record that the composer takes, for printing
// and preview alike. Neighbours of one type, such as HorizSpace and VertSpace or the four margins,
// can be swapped without a compile error, so callers must keep this order.
TSheetPrintLayout Layout(int Columns, int Rows, double HorizSpace, double VertSpace,
                         bool PrintSelected, double MarginLeft, double MarginTop,
                         double MarginRight, double MarginBottom, bool CellBorder, bool ShowText,
                         bool DropShadow, TColor BorderColor, const std::string& Heading,
                         int HeadingHeight, TColor HeadingColor, bool ImageBorder) {
  // Naming the fields ties each value to its field, but C++ wants the names in the order in which
  // the struct declares them.
  return {.Columns = Columns,
          .Rows = Rows,
          .HorizSpace = HorizSpace,
          .VertSpace = VertSpace,
          .PrintSelected = PrintSelected,
          .MarginLeft = MarginLeft,
          .MarginTop = MarginTop,
          .MarginRight = MarginRight,
          .MarginBottom = MarginBottom,
          .CellBorder = CellBorder,
          .ShowText = ShowText,
          .DropShadow = DropShadow,
          .BorderColor = BorderColor,
          .Heading = Heading,
          .HeadingHeight = HeadingHeight,
          .HeadingColor = HeadingColor,
          .ImageBorder = ImageBorder};
}

// Answers a reference, so callers need no null test: a missing default printer ends in an
// exception here.
TPrinter& DefaultPrinter() {
  TPrinter* printer = SWGlobalSettings().DefaultPrinter();
  if (printer == nullptr) throw ESWException(msg::NoPrinter);
  return *printer;
}

}  // namespace

void TImageMIO::PrintImages(TPrinter& Printer, int Columns, int Rows, double HorizSpace,
                            double VertSpace, bool PrintSelected, double MarginLeft,
                            double MarginTop, double MarginRight, double MarginBottom,
                            bool CellBorder, bool ShowText, bool DropShadow, TColor BorderColor,
                            const std::string& Heading, int HeadingHeight, TColor HeadingColor,
                            bool ImageBorder) {
  // AttachedComposer is evaluated before the arguments, so without a composer this throws before a
  // layout is built. The layout is a temporary that lives until the composer's call returns.
  AttachedComposer().PrintImages(
      *this, Printer,
      Layout(Columns, Rows, HorizSpace, VertSpace, PrintSelected, MarginLeft, MarginTop,
             MarginRight, MarginBottom, CellBorder, ShowText, DropShadow, BorderColor, Heading,
             HeadingHeight, HeadingColor, ImageBorder));
}

void TImageMIO::PrintImages(int Columns, int Rows, double HorizSpace, double VertSpace,
                            bool PrintSelected, double Margins, bool CellBorder, bool ShowText,
                            bool DropShadow, TColor BorderColor, const std::string& Heading,
                            int HeadingHeight, TColor HeadingColor, bool ImageBorder) {
  // The TPrinter argument picks the overload above. Margins is passed four times, so 0.5 gives 0.5
  // at left, top, right and bottom. DefaultPrinter runs before that overload starts, so a missing
  // printer is reported ahead of a missing composer.
  PrintImages(DefaultPrinter(), Columns, Rows, HorizSpace, VertSpace, PrintSelected, Margins,
              Margins, Margins, Margins, CellBorder, ShowText, DropShadow, BorderColor, Heading,
              HeadingHeight, HeadingColor, ImageBorder);
}

void TImageMIO::PreviewPrintImages(TBitmap& DestBitmap, int MaxBitmapWidth, int MaxBitmapHeight,
                                   const TPrinter* PrinterObj, int Columns, int Rows,
                                   double HorizSpace, double VertSpace, bool PrintSelected,
                                   double MarginLeft, double MarginTop, double MarginRight,
                                   double MarginBottom, bool CellBorder, bool ShowText,
                                   bool DropShadow, TColor BorderColor, const std::string& Heading,
                                   int HeadingHeight, TColor HeadingColor, int iPageNo,
                                   bool ImageBorder) {
  // The default printer is looked up only when PrinterObj is null, so a preview for a given
  // printer works with no default one set.
  const TPrinter& printer = PrinterObj != nullptr ? *PrinterObj : DefaultPrinter();
  // The page number travels beside the layout, which carries none, so the same layout serves
  // whichever page is shown.
  AttachedComposer().PreviewPrintImages(
      *this, DestBitmap, MaxBitmapWidth, MaxBitmapHeight, printer,
      Layout(Columns, Rows, HorizSpace, VertSpace, PrintSelected, MarginLeft, MarginTop,
             MarginRight, MarginBottom, CellBorder, ShowText, DropShadow, BorderColor, Heading,
             HeadingHeight, HeadingColor, ImageBorder),
      iPageNo);
}

}  // namespace sw
