/*
 * Turns one cell into positions and pixels that can be put on the page later. Texts are measured
 * first, and the height they leave decides how large the picture is fitted; the picture is then
 * drawn into a bitmap of its own at device size. PrepareCellAhead runs these steps for a reader
 * thread with the caller's scratch as working memory, so one scratch must not serve two threads at
 * once. The measuring and image steps are also called on their own when a cell is drawn in its
 * turn.
 */
#include "sheet/cell_plan.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sheet/shorten_text.h"
#include "sheet/soft_shadow.h"
#include "sheet/streamed_cell.h"

namespace sw {

TCellTexts MeasureCellTexts(TCanvas& canvas, const TCellLayout& layout,
                            const std::array<std::string, 3>& texts, TPagePoint origin) {
  TCellTexts result;
  // With texts switched off the three heights stay 0, and the picture gets the whole cell height.
  if (!layout.ShowText) return result;
  const TSheetUnits& u = layout.Units;
  const TSheetGrid& g = layout.Grid;
  // Bottom must come before info: InfoTextY places the info text by result.Bottom, which is still
  // 0 when the cell has no bottom text.
  for (TSWTextPosition position : {swtpTop, swtpBottom, swtpInfo}) {
    const std::string& text = texts[position];
    if (text.empty()) continue;
    TCellText cell;
    if (layout.HasGrid) {
      cell.SetFont = true;
      cell.Font = layout.GridFonts[position];
      cell.Font.Height = ScaledFontHeight(cell.Font.Height, layout.TextScale);
      // Must be set before ShortenText and TextExtent, which measure with the canvas's current
      // font. Without a grid that is the font the caller left there.
      canvas.Font = cell.Font;
    }
    cell.Text = ShortenText(canvas, text, layout.TruncSide, u.TextWidth(g.CellWidth));
    const TSize extent = canvas.TextExtent(cell.Text);
    cell.X = CellTextX(u, g.CellWidth, extent.cx, origin);
    // Device pixels to page units: 60 pixels at a DpiY of 300 are 0.2.
    const double height = double(extent.cy) / u.DpiY;
    switch (position) {
      case swtpTop:
        cell.Y = TopTextY(u, origin);
        result.Top = height;
        break;
      case swtpBottom:
        cell.Y = BottomTextY(u, g.CellHeight, extent.cy, origin);
        result.Bottom = height;
        break;
      case swtpInfo:
        cell.Y = InfoTextY(u, g.CellHeight, extent.cy, result.Bottom, origin);
        result.Info = height;
        break;
    }
    result.Texts.push_back(std::move(cell));
  }
  return result;
}

void DrawCellTexts(TCanvas& canvas, const TCellTexts& texts) {
  for (const TCellText& t : texts.Texts) {
    if (t.SetFont) canvas.Font = t.Font;
    canvas.TextOut(t.X, t.Y, t.Text);
  }
}

TPrintRect PrintRect(int imageWidth, int imageHeight, const TSheetUnits& u,
                     const TImagePlacement& p, bool maintainAR, TResampleFilter filter) {
  return PrintImagePlacement(imageWidth, imageHeight, u.DpiX, u.DpiY, p.X, p.Y, p.Width, p.Height,
                             maintainAR, filter);
}

void MakeCellImage(const TSWBitmap& image, const TCellLayout& layout, TSWBitmap& working) {
  if (layout.DropShadow) {
    TSoftShadowParams shadow;  // radius 3, offset (3, 3), growth, black, intensity 100, 128
    MakeShadowedImage(image, shadow, layout.BackgroundColor, working);
  } else {
    working.AssignEx(image, false);
  }
}

namespace {

// The image drawn into a bitmap the size of its device rectangle, as it would be drawn into
// the page at that rectangle: drawing is the same wherever the rectangle lies.
std::unique_ptr<TBitmap> DrawPiece(TSWBitmap& working, const TPrintRect& r) {
  // A null piece is a valid result: DrawPlan skips it and still draws the frames.
  if (working.IsEmpty() || r.Rect.Width() <= 0 || r.Rect.Height() <= 0) return nullptr;
  auto piece = std::make_unique<TBitmap>();
  piece->SetPixelFormat(pf24bit);
  piece->SetSize(r.Rect.Width(), r.Rect.Height());
  working.RenderToCanvas(piece->Canvas(), 0, 0, r.Rect.Width(), r.Rect.Height(), false, clWhite,
                         1.0, r.Filter);
  return piece;
}

bool SameTexts(const TCellTexts& a, const TCellTexts& b) {
  if (a.Top != b.Top || a.Bottom != b.Bottom || a.Info != b.Info) return false;
  // Fonts are not compared, since both sides are measured with one layout. This form of equal also
  // answers false when the counts differ.
  return std::equal(a.Texts.begin(), a.Texts.end(), b.Texts.begin(), b.Texts.end(),
                    [](const TCellText& x, const TCellText& y) {
                      return x.Text == y.Text && x.X == y.X && x.Y == y.Y;
                    });
}

}  // namespace

TCellScratch::TCellScratch() {
  MeasuringBitmap.SetPixelFormat(pf24bit);
  // One pixel is enough, as this canvas measures texts and is not drawn on.
  MeasuringBitmap.SetSize(1, 1);
}

void TCellScratch::Free() {
  Decoded.FreeImage();
  Working.FreeImage();
}

TCellPlan PrepareCellAhead(TSheetImageSource& source, const TCellLayout& layout, int idx,
                           TPagePoint origin, TCellScratch& scratch) {
  TCanvas& measuring = scratch.MeasuringBitmap.Canvas();
  // The canvas is kept from cell to cell, and with a grid measuring leaves another font on it.
  measuring.Font = layout.PageFont;
  TCellPlan plan;
  plan.Index = idx;
  plan.Origin = origin;
  // Declared outside the try so that the handler can still reach it.
  TSheetLease lease;
  try {
    // Streamed, the texts come first: the room they leave decides the picture's size as its
    // rows come.
    TCellTexts early;
    std::optional<TStreamedCell> streamed;
    if (layout.StreamRows) {
      early = MeasureCellTexts(measuring, layout, source.CellTextsAhead(idx), origin);
      streamed.emplace(layout, early, origin);
    }
    lease = source.AcquireAhead(idx, layout.FullResolution, scratch.Decoded,
                                streamed ? &*streamed : nullptr);
    if (lease.Streamed) {
      source.ReleaseAhead(idx, lease);
      plan.Texts = MeasureCellTexts(measuring, layout, source.CellTextsAhead(idx), origin);
      // The rows were fitted to the room that early left. Had the top text grown from 0.2 to 0.3
      // with the load, that room would be 0.1 too high, so the streamed picture is used only if
      // the texts came out the same.
      if (SameTexts(plan.Texts, early)) {
        streamed->Finish(plan);
        return plan;
      }
      // A text that tells of the loaded picture changed with its load: the whole picture.
      lease = source.AcquireAhead(idx, layout.FullResolution, scratch.Decoded);
    }
    if (lease.Bitmap == nullptr) {
      // Drawn without a picture, as in its turn (SheetRender::DrawCellWithoutPicture).
      source.ReportUnavailable(idx);
      // HasImage stays false, so no image frame is drawn. This is no failure: the render goes on
      // with the next cell.
      plan.Texts = MeasureCellTexts(measuring, layout, source.CellTextsAhead(idx), origin);
      return plan;
    }
    TSWBitmap& working = scratch.Working;
    MakeCellImage(*lease.Bitmap, layout, working);
    source.ReleaseAhead(idx, lease);
    plan.Texts = MeasureCellTexts(measuring, layout, source.CellTextsAhead(idx), origin);
    if (!working.IsEmpty()) {
      // A cell 3 high with texts of 0.2, 0.1 and 0.2 leaves 2.5 for the picture. DrawCell works
      // out the same room, so that both ways of drawing agree.
      const double room =
          layout.Grid.CellHeight - plan.Texts.Top - plan.Texts.Info - plan.Texts.Bottom;
      plan.HasImage = true;
      plan.Placement = FitImageInCell(working.Width(), working.Height(), layout.Units,
                                      layout.Grid.CellWidth, room, plan.Texts.Top, origin);
      const TPrintRect r = PrintRect(working.Width(), working.Height(), layout.Units,
                                     plan.Placement, layout.MaintainAR, layout.Filter);
      plan.Piece = DrawPiece(working, r);
      // The piece was drawn from (0, 0), so its place on the page is kept beside it.
      plan.PiecePosition = {r.Rect.Left, r.Rect.Top};
    }
  } catch (...) {
    if (lease.Bitmap != nullptr) source.ReleaseAhead(idx, lease);
    plan.Failure = std::current_exception();
  }
  return plan;
}

}  // namespace sw
