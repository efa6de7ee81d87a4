#pragma once
// Sheet output on a printer: every image on as many printer pages as it takes, and one printer
// page drawn reduced into a preview bitmap. Units are inches.

#include "imagelist/mio_composer.h"
#include "platform/graphics.h"
#include "platform/printer.h"
#include "sheet/sheet_source.h"

namespace sw {

// Draws on printer's current page and starts a new printer page whenever one is full and
// images remain; the document is begun and ended by the caller.
void PrintSheetsOnPrinter(TSheetImageSource& source, TSheetHost& host, TPrinter& printer,
                          const TSheetPrintLayout& layout);

// The zoom and size of a preview of printer's pages within maxWidth x maxHeight.
struct TPrintPreviewGeometry {
  double Zoom = 0;
  int Width = 1;
  int Height = 1;
  int DpiX = 1;
  int DpiY = 1;
};
TPrintPreviewGeometry PreviewGeometry(const TPrinter& printer, int maxWidth, int maxHeight);

// Page iPageNo as the printer would print it, reduced into dest (24 bits, white), then the
// margins outlined with a dotted silver pen.
void PreviewSheet(TSheetImageSource& source, TSheetHost& host, TBitmap& dest, int maxWidth,
                  int maxHeight, const TPrinter& printer, const TSheetPrintLayout& layout,
                  int iPageNo);

}  // namespace sw
