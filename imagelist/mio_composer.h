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

class TImageMIO;
class TSWBitmap;
struct TContactSheetJob;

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
};

}  // namespace sw
