#pragma once
// A cell's piece made while the decoder hands out the picture's rows: the shadow band, the
// reduction to the device rectangle and the placement come row by row, so that memory follows
// the row width and the reduction's box height, not the picture's size. The pixels are those
// of MakeCellImage followed by the drawing of the piece (cell_plan.cpp).

#include <memory>
#include <optional>
#include <vector>

#include "bitmap/sw_resample_kernels.h"
#include "imageio/row_sink.h"
#include "sheet/cell_plan.h"
#include "sheet/soft_shadow.h"

namespace sw {

class TIOParams;

// Whether a picture loaded with params can have its cell made from its rows as they arrive:
// loads that turn the picture (EXIF orientation), keep its stored pixel form or answer a
// thumbnail instead keep the whole picture. Colour management is known only once the reader
// has found a profile: the sheet's row sink declines such a picture when it is offered.
bool CanStreamPicture(const TIOParams& params);

class TStreamedCell final : public TRowSink {
 public:
  // texts are the cell's texts as placed; they decide the room left for the picture.
  TStreamedCell(const TCellLayout& layout, const TCellTexts& texts, TPagePoint origin);
  ~TStreamedCell() override;

  // Declines what the streamed path does not draw the way the whole picture is drawn: a picture
  // of a single pixel, a filter other than the fast linear one, an empty device rectangle.
  bool BeginRows(int width, int height) override;
  void TakeRows(const std::uint8_t* const* rows, int count) override;
  bool Begun() const { return fReduction != nullptr; }

  // The rest of the picture's rows black (as a cut picture is kept), the frame below it, and
  // the image, placement and piece into plan.
  void Finish(TCellPlan& plan);

 private:
  void PushPictureRow(const std::uint8_t* row);
  void PushFrameRows(int to);

  const TCellLayout& fLayout;
  const TCellTexts& fTexts;
  TPagePoint fOrigin;
  int fPictureWidth = 0;
  int fPictureHeight = 0;
  int fPictureRows = 0;
  std::optional<TOpaqueShadowRows> fShadow;
  std::vector<std::uint8_t> fRow;
  TImagePlacement fPlacement;
  TPrintRect fRect;
  std::unique_ptr<TBitmap> fPiece;
  std::unique_ptr<TFastLinearRows> fReduction;
};

}  // namespace sw
