#pragma once
// One cell of a page split into what can be worked out away from the page (the image given its
// shadow and scaled to its device rectangle, the texts shortened and placed) and the drawing
// itself, so that reader threads can prepare cells ahead while the page is drawn in order.

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "platform/graphics.h"
#include "sheet/sheet_layout.h"
#include "sheet/sheet_source.h"

namespace sw {

// What every cell of one page shares.
struct TCellLayout {
  TSheetUnits Units;
  TSheetGrid Grid;
  bool ShowText = true;
  bool DropShadow = true;
  TColor BackgroundColor = clWhite;
  bool FullResolution = false;
  bool HasGrid = false;
  double TextScale = 1.0;          // with a grid
  std::array<TFont, 3> GridFonts;  // with a grid: top, bottom, info
  TFont PageFont;                  // without a grid: the canvas font of the page
  TSWMTextTruncSide TruncSide = swmtsLeft;
  TResampleFilter Filter = rfFastLinear;  // PrintingFilterOnSubsampling
  bool MaintainAR = true;                 // PrintingMaintainAR
  // Pictures that can be are drawn from their rows as they are decoded (streamed_cell.h).
  bool StreamRows = true;

  friend bool operator==(const TCellLayout&, const TCellLayout&) = default;
};

struct TCellText {
  std::string Text;  // shortened
  int X = 0;
  int Y = 0;
  bool SetFont = false;  // with a grid the position's own font, scaled
  TFont Font;
};

struct TCellTexts {
  std::vector<TCellText> Texts;
  double Top = 0;  // heights in page units
  double Bottom = 0;
  double Info = 0;
};

// Shortens, measures and places the non-empty texts of a cell (top, bottom, info) with the
// fonts they are drawn in; canvas is used for measuring only (its font is changed).
TCellTexts MeasureCellTexts(TCanvas& canvas, const TCellLayout& layout,
                            const std::array<std::string, 3>& texts, TPagePoint origin);
void DrawCellTexts(TCanvas& canvas, const TCellTexts& texts);

// The device rectangle an image of imageWidth x imageHeight is drawn into at placement, and the
// filter of that drawing, as the front end's image printing works them out.
using TPrintRect = TPrintPlacement;
TPrintRect PrintRect(int imageWidth, int imageHeight, const TSheetUnits& units,
                     const TImagePlacement& placement, bool maintainAR, TResampleFilter filter);

// The cell's image as the drawing fits it: given its shadow and merged onto the page colour, or
// a plain copy.
void MakeCellImage(const TSWBitmap& image, const TCellLayout& layout, TSWBitmap& working);

// A cell worked out ahead: its texts, the image placement and the image already drawn at the
// size of its device rectangle (null when there is nothing to draw), or the failure to report
// when the cell's turn comes.
struct TCellPlan {
  int Index = -1;
  TPagePoint Origin;
  TCellTexts Texts;
  bool HasImage = false;
  TImagePlacement Placement;
  std::unique_ptr<TBitmap> Piece;
  TPoint PiecePosition;
  std::exception_ptr Failure;
  // Not prepared (the render was stopping): drawn in its turn like any cell, if at all.
  bool Skipped = false;
};

// What a reader thread keeps from cell to cell: the canvas it measures texts on and the bitmaps
// it decodes and shadows into, whose memory is reused while the pictures have one size.
struct TCellScratch {
  TCellScratch();
  TBitmap MeasuringBitmap;
  TSWBitmap Decoded;
  TSWBitmap Working;
  void Free();
};

// Prepares cell idx at origin on the calling thread. Failures are kept in the plan.
TCellPlan PrepareCellAhead(TSheetImageSource& source, const TCellLayout& layout, int idx,
                           TPagePoint origin, TCellScratch& scratch);

}  // namespace sw
