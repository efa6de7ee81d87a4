#pragma once
// Display copies: what a cell of the thumbnail view draws. An entry with pixels is reduced to
// the size it is drawn at, with the view's ThumbnailDisplayFilter; with EnableImageCaching that
// copy goes into the view's display cache ("ICACHE") as the entry's display copy and serves
// later paints, also after the entry's own pixels were dropped, until it is dropped itself.

#include <memory>

#include "imagelist/image_mview.h"
#include "platform/types.h"

namespace sw {

class TSWBitmap;
class TSWVirtualImageList;

// The size an image of width x height is drawn at in a cell whose image area is imageArea:
// fitted inside it keeping the aspect ratio; an image that already fits keeps its size unless
// stretchSmall is set.
TSize DisplaySize(int width, int height, TSize imageArea, bool stretchSmall);

// The display copy of source for a cell whose image area is imageArea: source reduced to its
// DisplaySize with filter (an unchanged copy when it already has that size); null for an empty
// source.
std::unique_ptr<TSWBitmap> MakeDisplayCopy(const TSWBitmap& source, TSize imageArea,
                                           TResampleFilter filter, bool stretchSmall);

// The image that the widget draws in the cell of entry idx, held while the object lives (use it
// on the painting thread, for one paint). It is the display copy when the entry has one, else a
// copy made now from the entry's pixels (kept as the display copy when caching is on; with
// store type swtFastThumb the entry's pixels are then dropped when they can be reloaded). When
// the store has given the entry's pixels up meanwhile, it asks for the cell's repaint, whose
// paint loads them again.
class TSWCellImage {
 public:
  TSWCellImage(TSWCustomMView& view, int idx, TSize imageArea);
  ~TSWCellImage();
  TSWCellImage(const TSWCellImage&) = delete;
  TSWCellImage& operator=(const TSWCellImage&) = delete;

  // Null when the entry has neither pixels nor a display copy (the cell shows the waiting
  // picture) or is outside the list.
  TSWBitmap* Bitmap() const { return fBitmap; }

 private:
  TSWBitmap* fBitmap = nullptr;
  TSWVirtualImageList* fStore = nullptr;  // when fBitmap is a working copy of its
  std::unique_ptr<TSWBitmap> fOwned;
};

}  // namespace sw
