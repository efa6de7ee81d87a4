/*
 * Draws each picture on a local surface and assigns the result to the caller's bitmap at the end.
 * PrepareSurface has to come first, because it raises the width and height that the layout is then
 * computed from. The two file pictures share PageIn and DrawPage and put their own marks on top of
 * the page.
 */
#include "imagelist/wrong_image.h"

#include <algorithm>
#include <cmath>

#include "bitmap/sw_bitmap.h"
#include "platform/graphics.h"

namespace sw {

namespace {

constexpr TColor kOutline = RGBColor(0x80, 0x80, 0x80);
constexpr TColor kPaper = RGBColor(0xF4, 0xF4, 0xF4);
constexpr TColor kFold = RGBColor(0xD8, 0xD8, 0xD8);
constexpr TColor kTextLine = RGBColor(0xA8, 0xA8, 0xA8);
constexpr TColor kCross = RGBColor(0xD0, 0x20, 0x20);
constexpr TColor kQuestionMark = 5131854;  // 0x4E4E4E

struct Page {
  // right and bottom are exclusive, as FillRect takes them; lines along those edges therefore run
  // at right - 1 and bottom - 1.
  int left, top, right, bottom, fold, pen;
};

// A sheet of paper centred in the picture, 4:3 upright, 80 % of the shorter side high.
Page PageIn(int width, int height) {
  const int side = std::min(width, height);
  // A 200 x 100 picture gives a page 60 wide and 80 high at (70, 10), with fold 15 and pen 2. In
  // tiny pictures the minimums make the page larger than the surface, and the canvas clips it.
  const int ph = std::max(4, side * 4 / 5);
  const int pw = std::max(3, ph * 3 / 4);
  Page p{};
  p.left = (width - pw) / 2;
  p.top = (height - ph) / 2;
  p.right = p.left + pw;
  p.bottom = p.top + ph;
  p.fold = std::max(1, pw / 4);
  p.pen = std::max(1, side / 40);
  return p;
}

void DrawPage(TCanvas& c, const Page& p) {
  c.Brush.Style = bsSolid;
  c.Brush.Color = kPaper;
  // Two rectangles leave out the fold's square at the top right, so the part beyond the diagonal
  // keeps the white ground.
  c.FillRect(Rect(p.left, p.top + p.fold, p.right, p.bottom));
  c.FillRect(Rect(p.left, p.top, p.right - p.fold, p.top + p.fold));
  c.Brush.Color = kFold;
  for (int y = 0; y < p.fold; ++y) {  // the folded-over triangle
    // Row y is y + 1 pixels wide, which fills the half of the square below the diagonal.
    c.FillRect(Rect(p.right - p.fold, p.top + y, p.right - p.fold + y + 1, p.top + y + 1));
  }
  c.Pen.Style = psSolid;
  c.Pen.Color = kOutline;
  c.Pen.Width = p.pen;
  // LineTo leaves out its end pixel and the next line starts on it, so the order of these calls
  // closes the outline without gaps.
  c.MoveTo(p.left, p.top);
  c.LineTo(p.right - p.fold, p.top);
  c.LineTo(p.right - 1, p.top + p.fold);
  c.LineTo(p.right - 1, p.bottom - 1);
  c.LineTo(p.left, p.bottom - 1);
  c.LineTo(p.left, p.top);
  c.MoveTo(p.right - p.fold, p.top);
  c.LineTo(p.right - p.fold, p.top + p.fold);
  c.LineTo(p.right - 1, p.top + p.fold);
}

void Finish(TBitmap& surface, TSWBitmap& bitmap) {
  bitmap.Assign(surface);
}

void PrepareSurface(TBitmap& surface, int& width, int& height) {
  width = std::max(1, width);
  height = std::max(1, height);
  surface.SetPixelFormat(pf24bit);
  surface.SetSize(width, height);  // new pixels are white
}

}  // namespace

void DrawMissingFilePicture(TSWBitmap& bitmap, int width, int height) {
  TBitmap surface;
  PrepareSurface(surface, width, height);
  TCanvas& c = surface.Canvas();
  const Page p = PageIn(width, height);
  DrawPage(c, p);
  const int inset = std::max(1, (p.right - p.left) / 6);
  c.Pen.Color = kCross;
  c.Pen.Width = std::max(2, p.pen * 2);
  // Half the fold is added at the top to lower the cross: on the 60 x 80 page above it spans y 27
  // to 80.
  c.MoveTo(p.left + inset, p.top + inset + p.fold / 2);
  c.LineTo(p.right - inset, p.bottom - inset);
  c.MoveTo(p.right - inset, p.top + inset + p.fold / 2);
  c.LineTo(p.left + inset, p.bottom - inset);
  Finish(surface, bitmap);
}

void DrawDefaultFilePicture(TSWBitmap& bitmap, int width, int height) {
  TBitmap surface;
  PrepareSurface(surface, width, height);
  TCanvas& c = surface.Canvas();
  const Page p = PageIn(width, height);
  DrawPage(c, p);
  const int margin = std::max(1, (p.right - p.left) / 6);
  const int step = std::max(2, (p.bottom - p.top) / 9);
  c.Pen.Color = kTextLine;
  c.Pen.Width = p.pen;
  // On that page the step is 8 and the lines fall at y = 33, 41 and so on up to 73. The minimum
  // step of 2 keeps the loop moving on tiny pages.
  for (int y = p.top + p.fold + step; y < p.bottom - margin; y += step) {
    c.MoveTo(p.left + margin, y);
    c.LineTo(p.right - margin, y);
  }
  Finish(surface, bitmap);
}

void DrawQuestionMarkPicture(TSWBitmap& bitmap, int width, int height) {
  TBitmap surface;
  PrepareSurface(surface, width, height);
  TCanvas& c = surface.Canvas();
  c.Font.Name = "Arial";
  c.Font.Style = fsBold;
  c.Font.Color = kQuestionMark;
  c.Font.Height = -std::max(1, static_cast<int>(std::lround(height * 0.75)));
  c.Brush.Style = bsClear;
  // Measured after the font is set, since the centring depends on the final glyph size.
  const TSize extent = c.TextExtent("?");
  c.TextOut((width - extent.cx) / 2, (height - extent.cy) / 2, "?");
  Finish(surface, bitmap);
}

}  // namespace sw
