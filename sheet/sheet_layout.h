#pragma once
// The arithmetic of a contact-sheet page. Layout values are real numbers in page units; a unit
// is DpiX device pixels across and DpiY down (1 for image files, the device resolution for
// printers). Positions become device pixels by truncation, text widths by rounding.

#include <string>

#include "platform/types.h"

namespace sw {

// Trunc and Round of the layout: towards zero, and to the nearest integer with halves to the
// even neighbour. Values outside the int range saturate (NaN gives 0), so a degenerate layout
// cannot overflow a conversion.
int TruncToInt(double value);
int RoundToInt(double value);

struct TSheetUnits {
  int DpiX = 1;
  int DpiY = 1;

  int X(double u) const { return TruncToInt(DpiX * u); }
  int Y(double u) const { return TruncToInt(DpiY * u); }
  // A width in pixels as the text shortening takes it.
  int TextWidth(double u) const { return RoundToInt(DpiX * u); }

  friend bool operator==(const TSheetUnits&, const TSheetUnits&) = default;
};

// The grid of one page in page units.
struct TSheetGrid {
  int Columns = 1;
  int Rows = 1;
  double MarginLeft = 0;
  double MarginTop = 0;
  double HorizSpace = 0;
  double VertSpace = 0;
  double HeadingBand = 0;
  double CellWidth = 0;
  double CellHeight = 0;

  friend bool operator==(const TSheetGrid&, const TSheetGrid&) = default;
};

struct TSheetPageFrame {
  double PrintWidth = 0;
  double PrintHeight = 0;
  int Columns = 1;
  int Rows = 1;
  double HorizSpace = 0;
  double VertSpace = 0;
  double MarginLeft = 0;
  double MarginTop = 0;
  double MarginRight = 0;
  double MarginBottom = 0;
};

TSheetGrid MakeSheetGrid(const TSheetPageFrame& frame, double headingBand);

struct TPagePoint {
  double X = 0;
  double Y = 0;

  friend bool operator==(const TPagePoint&, const TPagePoint&) = default;
};

// Top-left corner of the cell in column col and row row.
TPagePoint CellOrigin(const TSheetGrid& grid, int col, int row);

// How much larger a sheet cell is than a thumbnail of the grid, and a grid font height scaled by
// it (the sign, which tells a character height from a cell height, is kept).
double TextScale(double cellWidth, double cellHeight, int thumbWidth, int thumbHeight,
                 const TSheetUnits& units);
int ScaledFontHeight(int height, double scale);

// Device positions of a text of textWidth x textHeight pixels in the cell at origin: centred
// across; at the top, on the bottom, or just above the bottom text (bottomHeight in units).
int CellTextX(const TSheetUnits& units, double cellWidth, int textWidth, TPagePoint origin);
int TopTextY(const TSheetUnits& units, TPagePoint origin);
int BottomTextY(const TSheetUnits& units, double cellHeight, int textHeight, TPagePoint origin);
int InfoTextY(const TSheetUnits& units, double cellHeight, int textHeight, double bottomHeight,
              TPagePoint origin);

// Where an image of width x height pixels goes in page units.
struct TImagePlacement {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
};

// The image scaled (without upper limit, so small images grow) into the room of roomHeight
// between the top text (topHeight high) and the info text, centred.
TImagePlacement FitImageInCell(int imageWidth, int imageHeight, const TSheetUnits& units,
                               double cellWidth, double roomHeight, double topHeight,
                               TPagePoint origin);

// Frames one pixel outside a cell or an image (right and bottom exclusive).
TRect CellFrame(const TSheetUnits& units, TPagePoint origin, double cellWidth, double cellHeight);
TRect ImageFrame(const TSheetUnits& units, const TImagePlacement& image);

// The heading of page pageNo (counted from 0): "###" becomes nothing on page 0 and " Page n"
// on the others.
std::string HeadingText(const std::string& heading, int pageNo);
// Heading font height in pixels: headingHeight percent of the page height.
int HeadingFontHeight(const TSheetUnits& units, double printHeight, int headingHeight);
// Left edge of a heading textWidth pixels wide, centred between the side margins.
int HeadingX(const TSheetUnits& units, double available, int textWidth, double marginLeft);

// The images of one render: the first image index and how many follow.
struct TPageImages {
  int First = 0;
  int Count = 0;
};
TPageImages PageImages(int pageNo, int columns, int rows, int total, bool singlePage);

// Trunc(done / count x 100), computed exactly.
int ProgressPercent(long long done, long long count);

// Pages needed for count images on columns x rows cells; raises ESWException when there are no
// cells.
int PageCount(int count, int columns, int rows);

// The file of page p: the name itself for page 0, else "_<p+1>" before the extension of the
// name's last component (appended when it has none).
std::string PageFileName(const std::string& name, int page);

}  // namespace sw
