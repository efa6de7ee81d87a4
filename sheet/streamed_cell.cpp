/*
 * Scales a picture into its cell while the rows are still arriving. BeginRows works out the
 * placement and either declines or sets up the piece and the reduction; TakeRows then feeds
 * picture rows, wrapped in shadow where the layout asks for it; Finish completes the missing rows
 * and hands the piece to the plan. The count of rows pushed into the reduction is the shared
 * position in the working picture, so rows must arrive top to bottom.
 */
#include "sheet/streamed_cell.h"

#include <algorithm>

#include "bitmap/io_params.h"
#include "bitmap/sw_resample.h"

namespace sw {

bool CanStreamPicture(const TIOParams& params) {
  return !params.EnableAdjustOrientation() && !params.JPEG_EnableAdjustOrientation &&
         !params.GetThumbnail && !params.JPEG_GetExifThumbnail && !params.NativePixelFormat;
}

TStreamedCell::TStreamedCell(const TCellLayout& layout, const TCellTexts& texts, TPagePoint origin)
    : fLayout(layout), fTexts(texts), fOrigin(origin) {}

TStreamedCell::~TStreamedCell() = default;

bool TStreamedCell::BeginRows(int width, int height) {
  if (width < 1 || height < 1 || (width < 2 && height < 2)) return false;
  int workingWidth = width, workingHeight = height;
  // Results stay in locals until the last test has passed, so a declined picture leaves Begun()
  // false.
  std::optional<TOpaqueShadowRows> shadow;
  if (fLayout.DropShadow) {
    shadow.emplace(width, height, TSoftShadowParams(), fLayout.BackgroundColor);
    workingWidth = shadow->Width();
    workingHeight = shadow->Height();
  }
  const double room = fLayout.Grid.CellHeight - fTexts.Top - fTexts.Info - fTexts.Bottom;
  const TImagePlacement placement =
      FitImageInCell(workingWidth, workingHeight, fLayout.Units, fLayout.Grid.CellWidth, room,
                     fTexts.Top, fOrigin);
  const TPrintRect r = PrintRect(workingWidth, workingHeight, fLayout.Units, placement,
                                 fLayout.MaintainAR, fLayout.Filter);
  const int w = r.Rect.Width(), h = r.Rect.Height();
  if (w <= 0 || h <= 0 || r.Filter == rfNone || EffectiveFilter(sw24RGB, r.Filter) != rfFastLinear)
    return false;
  // A piece of unchanged size needs no reduction and is declined.
  if (w == workingWidth && h == workingHeight) return false;

  fPictureWidth = width;
  fPictureHeight = height;
  fShadow = std::move(shadow);
  fPlacement = placement;
  fRect = r;
  fPiece = std::make_unique<TBitmap>();
  fPiece->SetPixelFormat(pf24bit);
  fPiece->SetSize(w, h);
  if (fShadow) fRow.resize(static_cast<std::size_t>(workingWidth) * 3);
  TBitmap* piece = fPiece.get();
  // The callback holds a raw pointer to the piece, so fPiece must outlive the reduction's use of
  // it.
  fReduction =
      std::make_unique<TFastLinearRows>(TPlaneSize{workingWidth, workingHeight}, TPlaneSize{w, h},
                                        [piece](int y) { return piece->ScanLine(y); });
  // The frame above the picture goes in at once: a 40 x 30 picture with the default shadow works
  // at 61 x 51, so 10 rows precede its first one.
  if (fShadow) PushFrameRows(fShadow->PictureTop());
  return true;
}

void TStreamedCell::PushFrameRows(int to) {
  while (fReduction->RowsPushed() < to) {
    fShadow->MakeRow(fReduction->RowsPushed(), nullptr, fRow.data());
    fReduction->Push(fRow.data());
  }
}

void TStreamedCell::PushPictureRow(const std::uint8_t* row) {
  // Surplus rows are dropped; they would otherwise land in the frame below the picture.
  if (fPictureRows >= fPictureHeight) return;
  ++fPictureRows;
  if (!fShadow) {
    fReduction->Push(row);
    return;
  }
  fShadow->MakeRow(fReduction->RowsPushed(), row, fRow.data());
  fReduction->Push(fRow.data());
}

void TStreamedCell::TakeRows(const std::uint8_t* const* rows, int count) {
  if (!Begun()) return;
  for (int i = 0; i < count; ++i) PushPictureRow(rows[i]);
}

void TStreamedCell::Finish(TCellPlan& plan) {
  if (!Begun()) return;
  if (fPictureRows < fPictureHeight) {
    const std::vector<std::uint8_t> black(static_cast<std::size_t>(fPictureWidth) * 3, 0);
    while (fPictureRows < fPictureHeight) PushPictureRow(black.data());
  }
  if (fShadow) PushFrameRows(fShadow->Height());
  plan.HasImage = true;
  plan.Placement = fPlacement;
  plan.Piece = std::move(fPiece);
  plan.PiecePosition = {fRect.Rect.Left, fRect.Rect.Top};
  // Dropping the reduction makes Begun() false, so later TakeRows or Finish calls do nothing.
  fReduction.reset();
}

}  // namespace sw
