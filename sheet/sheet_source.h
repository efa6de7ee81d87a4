#pragma once
// What the contact-sheet renderer needs from the component it runs on: the images and their
// texts (from the thumbnail grid the component is attached to, or from its own image list), and
// the component's events, abort flag and drawing settings.

#include <functional>
#include <span>
#include <string>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_types.h"
#include "imageio/progress.h"
#include "imagelist/image_list_types.h"
#include "imagelist/image_mio.h"
#include "platform/graphics.h"
#include "platform/object.h"

namespace sw {

class TSheetImageSource {
 public:
  virtual ~TSheetImageSource() = default;

  // Whether a thumbnail grid supplies the images; without one there is no selection, the texts
  // are the stored ones, and the canvas font is left as it is.
  virtual bool HasGrid() const = 0;
  virtual int ImageCount() = 0;
  virtual int MultiSelectedImagesCount() = 0;
  // The i-th selected index in ascending order, -1 outside the selection.
  virtual int MultiSelectedImages(int i) = 0;
  // A working copy of image idx (null when it cannot be had), given back with ReleaseBitmap.
  virtual TSWBitmap* GetTSWBitmap(int idx, bool FullResolution) = 0;
  virtual void ReleaseBitmap(int idx) = 0;
  // The text of image idx at a position: the grid's display text, or the stored text.
  virtual std::string CellText(int idx, TSWTextPosition position) = 0;
  // The grid's fonts and thumbnail size (used only with a grid).
  virtual TFont TextFont(TSWTextPosition position) = 0;
  virtual int ThumbWidth() = 0;
  virtual int ThumbHeight() = 0;
  virtual TSWMTextTruncSide TextTruncSide() = 0;

  // Told which images a page is about to draw, in drawing order, so that a source may load them
  // ahead; and when that page is done with them.
  virtual void BeginPage(std::span<const int> indexes) { (void)indexes; }
  virtual void EndPage() {}
};

class TSheetHost {
 public:
  virtual ~TSheetHost() = default;

  virtual TObject* Sender() = 0;
  // Each raises the event only when it is assigned.
  virtual void Progress(int per) = 0;
  virtual void FinishWork() = 0;
  virtual void PrintPage(int index, int dpiX, int dpiY, double printWidth, double printHeight,
                         std::string& heading, TFont& font) = 0;
  virtual bool Aborting() = 0;
  virtual void SetAborting(bool value) = 0;
  // On the component and on its grid.
  virtual void SetProgressTask(TSWTask task) = 0;
  virtual TResampleFilter PrintingFilterOnSubsampling() = 0;
  virtual bool PrintingMaintainAR() = 0;
  // Starts a new printer page in multi-page rendering.
  virtual void NewPage() {}
};

}  // namespace sw
