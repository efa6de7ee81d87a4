/*
 * Paints a viewport of thumbnail cells into a bitmap. PaintThumbnails clears the target, then for
 * each cell fills the background, has SplitCell divide it into picture and text, draws both and
 * adds the frames last. The steps share one canvas, so pen, brush and font settings carry over
 * from one to the next. A picture that is not ready is replaced by the hourglass of
 * DrawWaitingPicture.
 */
#include "app/thumbnail_painter.h"

#include <algorithm>

#include "bitmap/sw_bitmap.h"
#include "imagelist/thumbnail_display.h"
#include "sheet/shorten_text.h"

namespace sw {

namespace {

TRect Offset(const TRect& r, int dx, int dy) {
  return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

TRect Inflate(const TRect& r, int d) {
  return Rect(r.Left - d, r.Top - d, r.Right + d, r.Bottom + d);
}

void Frame(TCanvas& canvas, const TRect& r, TColor color, int width) {
  if (width <= 0) return;
  canvas.Pen.Color = color;
  canvas.Pen.Width = width;
  canvas.Pen.Style = psSolid;
  // A clear brush keeps the cell's contents visible inside the frame. It goes back to solid
  // afterwards because PaintThumbnails sets only the colour before it fills the next cell.
  canvas.Brush.Style = bsClear;
  canvas.Rectangle(r);
  canvas.Brush.Style = bsSolid;
  canvas.Pen.Width = 1;
}

void DrawCellImage(TCanvas& canvas, TSWCustomMView& view, int idx, const TRect& area,
                   TColor background) {
  const TSWCellImage cell(view, idx, TSize{area.Width(), area.Height()});
  const TSWBitmap* image = cell.Bitmap();
  if (image == nullptr) {
    DrawWaitingPicture(canvas, area, background);
    return;
  }
  // Rendering takes a bitmap it may convert; the display copy is shared, so it draws a copy.
  TSWBitmap copy(*image);
  const TRect at = FitPictureRect(copy.Width(), copy.Height(), area);
  if (at.IsEmpty()) return;
  copy.RenderToCanvas(canvas, at, false, ColorToRGB(background), 0.0,
                      view.ThumbnailDisplayFilter());
}

void DrawCellText(TCanvas& canvas, TSWCustomMView& view, int idx, const TRect& line,
                  const TGridLook& look, TColor background) {
  const std::string text = view.GetImageText(idx, swtpBottom);
  if (text.empty() || line.IsEmpty()) return;
  canvas.Font = CellTextFont(view, look);
  canvas.Brush.Color = background;
  canvas.Brush.Style = bsSolid;
  const std::string shown = ShortenText(canvas, text, view.TextTruncSide(), line.Width());
  const int width = canvas.TextWidth(shown);
  // Centred, so 60 pixels of text on a 100 pixel line start at 20; text still wider than the line
  // starts at its left edge.
  canvas.TextOut(line.Left + std::max(0, (line.Width() - width) / 2), line.Top, shown);
}

}  // namespace

TFont CellTextFont(const TSWCustomMView& view, const TGridLook& look) {
  TFont font = view.TextFont(swtpBottom);
  // Negative by the Windows font convention, where it means the height of the characters instead
  // of the whole line.
  if (look.TextPixels > 0) font.Height = -look.TextPixels;
  return font;
}

// A 100 x 120 cell at the origin with border 1, margin 4 and text height 16 has the inner area (1,
// 1, 99, 119), the text (1, 103, 99, 119) and the picture (5, 5, 95, 99). If the text is higher
// than the inner area, it gets all of it and the picture is empty.
TCellParts SplitCell(const TRect& cell, int textHeight, const TGridLook& look) {
  const TRect inner = Inflate(cell, -std::max(0, look.ThumbnailsBorderWidth));
  TCellParts parts;
  parts.Text =
      Rect(inner.Left, std::max(inner.Top, inner.Bottom - textHeight), inner.Right, inner.Bottom);
  const int m = std::max(0, look.TextMargin);
  parts.Image = Rect(inner.Left + m, inner.Top + m, inner.Right - m, parts.Text.Top - m);
  if (parts.Image.IsEmpty()) parts.Image = {};
  return parts;
}

int TextLineHeight(const TFont& font) {
  TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas().Font = font;
  return scratch.Canvas().TextHeight("Ag");
}

void DrawWaitingPicture(TCanvas& canvas, const TRect& area, TColor background) {
  canvas.Brush.Color = background;
  canvas.Brush.Style = bsSolid;
  canvas.FillRect(area);
  // A third of the area's height, at most 32: a height of 60 gives 20 by 13. Below a height of 18
  // only the background is painted.
  const int h = std::min(area.Height() / 3, 32);
  const int w = h * 2 / 3;
  if (h < 6 || w < 4) return;
  const int left = area.Left + (area.Width() - w) / 2;
  const int top = area.Top + (area.Height() - h) / 2;
  const int right = left + w;
  const int bottom = top + h;
  const int midX = left + w / 2;
  const int midY = top + h / 2;
  canvas.Pen.Color = clGray;
  canvas.Pen.Width = 1;
  canvas.Pen.Style = psSolid;
  // Two glass bulbs meeting at the waist, between a top and a bottom bar.
  canvas.MoveTo(left - 1, top);
  canvas.LineTo(right + 2, top);
  canvas.MoveTo(left - 1, bottom);
  canvas.LineTo(right + 2, bottom);
  canvas.MoveTo(left, top);
  canvas.LineTo(midX, midY);
  canvas.LineTo(left, bottom);
  canvas.MoveTo(right, top);
  canvas.LineTo(midX, midY);
  canvas.LineTo(right, bottom);
  // The sand gathered at the bottom.
  for (int y = bottom - h / 5; y < bottom; ++y) {
    // Each row is as wide as the bulb at that height. For h = 32 and w = 21 the half width grows
    // from 10 * 10 / 16 = 6 to 15 * 10 / 16 = 9.
    const int half = (y - midY) * (w / 2) / std::max(1, bottom - midY);
    canvas.MoveTo(midX - half + 1, y);
    canvas.LineTo(midX + half, y);
  }
}

void PaintThumbnails(TSWCustomMView& view, const TGridLayout& layout, int top, int first, int last,
                     int textHeight, const TGridLook& look, TBitmap& target) {
  TCanvas& canvas = target.Canvas();
  canvas.Brush.Color = ColorToRGB(look.Background);
  canvas.Brush.Style = bsSolid;
  canvas.FillRect(Rect(0, 0, target.Width(), target.Height()));
  for (int idx = first; idx <= last; ++idx) {
    // Layout rectangles are in scrollable coordinates: with top = 480, a cell at 500 is painted at
    // 20.
    const TRect cell = Offset(layout.CellRect(idx), 0, -top);
    if (cell.IsEmpty()) continue;
    const bool selected = view.IsSelected(idx);
    const TColor fill =
        ColorToRGB(selected ? look.ThumbnailsBackgroundSelected : look.ThumbnailsBackground);
    canvas.Brush.Color = fill;
    canvas.FillRect(cell);
    const TCellParts parts = SplitCell(cell, textHeight, look);
    if (!parts.Image.IsEmpty()) DrawCellImage(canvas, view, idx, parts.Image, fill);
    DrawCellText(canvas, view, idx, parts.Text, look, fill);
    Frame(canvas, cell, ColorToRGB(look.ThumbnailsBorderColor), look.ThumbnailsBorderWidth);
    if (selected) {
      Frame(canvas, Inflate(cell, look.SelectionWidth), ColorToRGB(look.SelectionColor),
            look.SelectionWidth);
    }
  }
}

}  // namespace sw
