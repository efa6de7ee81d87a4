#pragma once
// The seam between TImageMIO and the contact-sheet composer. The component lives with the image
// list it reads, while the composer sits a folder above it (sheet/) and needs the list: so the
// component declares what it asks of a composer, and sheet/ implements it (ContactSheetComposer
// in sheet/image_mio_sheet.h). Whoever puts the two together attaches it with
// TImageMIO::SetComposer.

#include <string>

#include "platform/graphics.h"
#include "platform/types.h"

namespace sw {

class TBitmap;
class TImageMIO;
class TPrinter;
class TSWBitmap;
struct TContactSheetJob;

// A printed contact sheet in inches: the arguments that PrintImages and PreviewPrintImages share.
struct TSheetPrintLayout {
  int Columns = 6;
  int Rows = 6;
  double HorizSpace = 0;
  double VertSpace = 0;
  bool PrintSelected = false;
  double MarginLeft = 0;
  double MarginTop = 0;
  double MarginRight = 0;
  double MarginBottom = 0;
  bool CellBorder = false;
  bool ShowText = true;
  bool DropShadow = true;
  TColor BorderColor = clBlack;
  std::string Heading;  // "###" stands for the page number
  int HeadingHeight = 5;
  TColor HeadingColor = clBlack;
  bool ImageBorder = false;
};

// Each operation runs on the given component: its images, selection, events and abort flag. An
// implementation keeps no state of its own, so one instance serves every component at once.
class TSWMIOComposer {
 public:
  virtual ~TSWMIOComposer() = default;

  virtual void RenderContactSheet(TImageMIO& mio, TCanvas& canvas, int DpiX, int DpiY,
                                  double PrintWidth, double PrintHeight, bool SinglePage,
                                  int Columns, int Rows, double HorizSpace, double VertSpace,
                                  bool PrintSelected, double MarginLeft, double MarginTop,
                                  double MarginRight, double MarginBottom, bool CellBorder,
                                  bool ShowText, bool DropShadow, TColor BorderColor,
                                  TColor BackgroundColor, const std::string& Heading,
                                  int HeadingHeight, TColor HeadingColor, int iPageNo,
                                  bool ImageBorder) const = 0;
  virtual void PrintImagesToFile(TImageMIO& mio, const std::string& sFilename, int iJpegQuality,
                                 int iImageWidth, int iImageHeight, int iColumns, int iRows,
                                 int iHorzSpace, int iVertSpace, bool bPrintSelectedOnly,
                                 int iHorzMargin, int iVertMargin, bool CellBorder, bool ShowText,
                                 bool DropShadow, TColor BackgroundColor, TColor BorderColor,
                                 const std::string& Heading, int HeadingHeight, TColor HeadingColor,
                                 int iPageNo, bool ImageBorder) const = 0;
  virtual int PrintImagesToBitmap(TImageMIO& mio, TSWBitmap* Dest, int iImageWidth,
                                  int iImageHeight, int iColumns, int iRows, int iHorzSpace,
                                  int iVertSpace, bool bPrintSelectedOnly, int iHorzMargin,
                                  int iVertMargin, bool CellBorder, bool ShowText, bool DropShadow,
                                  TColor BackgroundColor, TColor BorderColor,
                                  const std::string& Heading, int HeadingHeight,
                                  TColor HeadingColor, int iPageNo, bool ImageBorder) const = 0;
  virtual int PageCount(TImageMIO& mio, bool PrintSelectedOnly, int Columns, int Rows) const = 0;
  virtual void SavePage(TImageMIO& mio, const std::string& name, int p,
                        const TContactSheetJob& job) const = 0;
  virtual void PrintImages(TImageMIO& mio, TPrinter& printer,
                           const TSheetPrintLayout& layout) const = 0;
  virtual void PreviewPrintImages(TImageMIO& mio, TBitmap& dest, int maxWidth, int maxHeight,
                                  const TPrinter& printer, const TSheetPrintLayout& layout,
                                  int iPageNo) const = 0;
};

}  // namespace sw
