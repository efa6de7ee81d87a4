/*
 * Turns page settings into the positions, sizes and texts of a contact sheet, with free functions
 * that keep no state. MakeSheetGrid divides the page into equal cells and CellOrigin locates one
 * of them. That origin feeds the image placement, which stays in page units, and the text and
 * frame functions, which go back to device pixels by truncation. Page ranges, page counts,
 * progress and file names are separate integer or string calculations.
 */
#include "sheet/sheet_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bitmap/sw_exception.h"
#include "bitmap/sw_messages.h"
#include "platform/checked_size.h"
#include "sheet/sheet_messages.h"

namespace sw {

int TruncToInt(double value) {
  return SaturateToInt(std::trunc(value));
}

int RoundToInt(double value) {
  // nearbyint rounds in the current mode, which is to-nearest-even unless someone changed it.
  return SaturateToInt(std::nearbyint(value));
}

TSheetGrid MakeSheetGrid(const TSheetPageFrame& f, double headingBand) {
  TSheetGrid g;
  g.Columns = f.Columns;
  g.Rows = f.Rows;
  g.MarginLeft = f.MarginLeft;
  g.MarginTop = f.MarginTop;
  g.HorizSpace = f.HorizSpace;
  g.VertSpace = f.VertSpace;
  g.HeadingBand = headingBand;
  // The gaps lie between cells, so there is one fewer than there are columns. A width of 820 with
  // two side margins of 10, 3 columns and gaps of 10 gives (820 - 20 - 20) / 3 = 260. Columns and
  // Rows are divisors and must not be zero.
  g.CellWidth =
      (f.PrintWidth - f.MarginLeft - f.MarginRight - (f.Columns - 1) * f.HorizSpace) / f.Columns;
  g.CellHeight =
      (f.PrintHeight - f.MarginTop - headingBand - f.MarginBottom - (f.Rows - 1) * f.VertSpace) /
      f.Rows;
  return g;
}

TPagePoint CellOrigin(const TSheetGrid& g, int col, int row) {
  // With cells 260 wide, gaps of 10 and a left margin of 10, column 2 starts at 2 * 270 + 10 =
  // 550.
  return {col * (g.CellWidth + g.HorizSpace) + g.MarginLeft,
          row * (g.CellHeight + g.VertSpace) + g.MarginTop + g.HeadingBand};
}

double TextScale(double cellWidth, double cellHeight, int thumbWidth, int thumbHeight,
                 const TSheetUnits& units) {
  const double across = cellWidth / thumbWidth * units.DpiX;
  const double down = cellHeight / thumbHeight * units.DpiY;
  // The smaller ratio keeps the text within the tighter direction: a cell of 2 x 1.5 units at 300
  // DPI against a 100 x 100 thumbnail gives 6 and 4.5, so 4.5.
  return std::min(across, down);
}

int ScaledFontHeight(int height, double scale) {
  return RoundToInt(height * scale);
}

int CellTextX(const TSheetUnits& u, double cellWidth, int textWidth, TPagePoint o) {
  // The text width is in pixels and the cell in units, so it is converted before centring. A text
  // wider than the cell gets a negative offset and starts left of it.
  return TruncToInt(((cellWidth - double(textWidth) / u.DpiX) / 2 + o.X) * u.DpiX);
}

int TopTextY(const TSheetUnits& u, TPagePoint o) {
  return TruncToInt(u.DpiY * o.Y);
}

int BottomTextY(const TSheetUnits& u, double cellHeight, int textHeight, TPagePoint o) {
  return TruncToInt(((o.Y + cellHeight) - double(textHeight) / u.DpiY) * u.DpiY);
}

int InfoTextY(const TSheetUnits& u, double cellHeight, int textHeight, double bottomHeight,
              TPagePoint o) {
  return TruncToInt(((o.Y + cellHeight) - double(textHeight) / u.DpiY - bottomHeight) * u.DpiY);
}

TImagePlacement FitImageInCell(int imageWidth, int imageHeight, const TSheetUnits& u,
                               double cellWidth, double roomHeight, double topHeight,
                               TPagePoint o) {
  const double w = double(imageWidth) / u.DpiX;
  const double h = double(imageHeight) / u.DpiY;
  // One scale for both directions keeps the proportions. With one pixel per unit, a 400 x 200
  // image in a cell 100 wide with room 80 high takes min(0.25, 0.4), becomes 100 x 50 and sits 15
  // below the top text.
  const double scale = std::min(cellWidth / w, roomHeight / h);
  TImagePlacement p;
  p.Width = w * scale;
  p.Height = h * scale;
  p.X = (cellWidth - p.Width) / 2 + o.X;
  p.Y = (roomHeight - p.Height) / 2 + o.Y + topHeight;
  return p;
}

TRect CellFrame(const TSheetUnits& u, TPagePoint o, double cellWidth, double cellHeight) {
  // The extra pixel is added after truncation, so it is one whole device pixel at any resolution.
  // A 100 x 50 cell at (10, 10) with one pixel per unit gives 9, 9, 111, 61.
  return {TruncToInt(o.X * u.DpiX) - 1, TruncToInt(o.Y * u.DpiY) - 1,
          TruncToInt((o.X + cellWidth) * u.DpiX) + 1, TruncToInt((o.Y + cellHeight) * u.DpiY) + 1};
}

TRect ImageFrame(const TSheetUnits& u, const TImagePlacement& p) {
  return {TruncToInt(p.X * u.DpiX) - 1, TruncToInt(p.Y * u.DpiY) - 1,
          TruncToInt((p.X + p.Width) * u.DpiX) + 1, TruncToInt((p.Y + p.Height) * u.DpiY) + 1};
}

std::string HeadingText(const std::string& heading, int pageNo) {
  static constexpr std::string_view kMarker = "###";
  const std::string number =
      pageNo == 0 ? std::string() : " " + FormatMessage(msg::PageNumber, pageNo + 1LL);
  std::string text;
  std::size_t pos = 0;
  // The search resumes behind each marker in the source string, so inserted text is not scanned
  // again. On page 1, "Trip###" becomes "Trip Page 2".
  for (std::size_t hit; (hit = heading.find(kMarker, pos)) != std::string::npos;
       pos = hit + kMarker.size()) {
    text.append(heading, pos, hit - pos);
    text += number;
  }
  text.append(heading, pos, std::string::npos);
  return text;
}

int HeadingFontHeight(const TSheetUnits& u, double printHeight, int headingHeight) {
  return RoundToInt(u.DpiY * printHeight * headingHeight / 100);
}

int HeadingX(const TSheetUnits& u, double available, int textWidth, double marginLeft) {
  return TruncToInt(((available - double(textWidth) / u.DpiX) / 2 + marginLeft) * u.DpiX);
}

TPageImages PageImages(int pageNo, int columns, int rows, int total, bool singlePage) {
  // A product of two ints fits 64 bits. A first index beyond every int answers the same as any
  // other such index, so it is held within a range where total - first cannot overflow.
  constexpr std::int64_t kBeyondInt = std::int64_t{1} << 33;
  const std::int64_t cells = std::int64_t{columns} * rows;
  const std::int64_t first =
      pageNo > 0 ? std::clamp(MulDiv64(pageNo, cells, 1), -kBeyondInt, kBeyondInt) : 0;
  // With 12 cells and 30 images, page 2 starts at 24 and has 6 left; page 3 would start at 36, so
  // it gets a count of 0 and a first index held to 30. Without singlePage the count runs on to the
  // last image.
  std::int64_t count = total - first;
  if (singlePage && count > cells) count = cells;
  if (count <= 0) return {ClampToInt(std::min<std::int64_t>(first, total)), 0};
  return {ClampToInt(first), ClampToInt(count)};
}

int ProgressPercent(long long done, long long count) {
  if (count <= 0) return 0;
  // Multiplying before dividing keeps the fraction until the end: 2 of 3 gives 200 / 3 = 66.
  return static_cast<int>(done * 100 / count);
}

int PageCount(int count, int columns, int rows) {
  const long long cells = static_cast<long long>(columns) * rows;
  if (cells == 0) throw ESWException(msg::DivisionByZero);
  long long pages = count / cells;
  // A partly filled last page counts as a page: 25 images on 12 cells need 3. No images need no
  // page.
  if (count % cells != 0) ++pages;
  return static_cast<int>(pages);
}

std::string PageFileName(const std::string& name, int page) {
  if (page == 0) return name;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: page 1 of "a.b/sheet" is "a.b/sheet_2",
  // while "out/sheet.jpg" becomes "out/sheet_2.jpg".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string suffix = "_" + std::to_string(page + 1LL);
  if (!hasExtension) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace sw
