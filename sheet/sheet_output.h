#pragma once
// Sheet output: the page count, the pages saved as image files one after the other, and a page
// drawn into a caller's bitmap. Units of these entry points are pixels.

#include <string>

#include "bitmap/sw_bitmap.h"
#include "platform/types.h"
#include "sheet/sheet_source.h"

namespace sw {

// The arguments of PrintImagesToFile (and, without the file name and quality, of
// PrintImagesToBitmap).
struct TSheetFileJob {
  std::string sFilename;
  int iJpegQuality = 80;
  int iImageWidth = 0;
  int iImageHeight = 0;
  int iColumns = 6;
  int iRows = 6;
  int iHorzSpace = 6;
  int iVertSpace = 6;
  bool bPrintSelectedOnly = false;
  int iHorzMargin = 12;
  int iVertMargin = 12;
  bool CellBorder = false;
  bool ShowText = true;
  bool DropShadow = true;
  TColor BackgroundColor = clWhite;
  TColor BorderColor = clBlack;
  std::string Heading;
  int HeadingHeight = 5;
  TColor HeadingColor = clBlack;
  int iPageNo = -1;  // negative: all pages
  bool ImageBorder = false;
};

// Pages for the images of source (the selected ones with printSelected and a grid).
int SheetPageCount(TSheetImageSource& source, bool printSelected, int columns, int rows);

// Draws page p on a 24-bit page of the job's size filled with its background and saves it to
// name through a fresh front end, with the job's JPEG quality and the format of the extension.
// A save that the front end reports as failed raises ESWException "Unable to save to <name>".
void SaveSheetPage(TSheetImageSource& source, TSheetHost& host, const TSheetFileJob& job,
                   const std::string& name, int p);

// Every page (job.iPageNo < 0) or the one page job.iPageNo, then the finish.
void PrintSheetsToFile(TSheetImageSource& source, TSheetHost& host, const TSheetFileJob& job);

// Page job.iPageNo drawn into dest (when not null), in units of dest's resolution; answers the
// page count.
int PrintSheetToBitmap(TSheetImageSource& source, TSheetHost& host, TSWBitmap* dest,
                       const TSheetFileJob& job);

}  // namespace sw
