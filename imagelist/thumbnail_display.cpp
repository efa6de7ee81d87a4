/*
 * Finds or makes the bitmap a cell paints. The TSWCellImage constructor holds the view's lock
 * throughout and tries the entry's cached copy first, then scales the entry's own pixels. Bitmaps
 * obtained from a list with GetBitmap go back through ReleaseBitmap: the source within the
 * constructor, a cached copy in the destructor.
 */
#include "imagelist/thumbnail_display.h"

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_resample.h"
#include "imagelist/image_store.h"
#include "imagelist/multi_bitmap.h"

namespace sw {

std::unique_ptr<TSWBitmap> MakeDisplayCopy(const TSWBitmap& source, TSize imageArea,
                                           TResampleFilter filter, bool stretchSmall) {
  if (source.IsEmpty()) return nullptr;
  const TSize size = DisplaySize(source.Width(), source.Height(), imageArea, stretchSmall);
  if (size.cx == source.Width() && size.cy == source.Height()) {
    return std::make_unique<TSWBitmap>(source);
  }
  auto copy = std::make_unique<TSWBitmap>();
  ResampleBitmap(source, *copy, size.cx, size.cy, filter);
  return copy;
}

TSize DisplaySize(int width, int height, TSize imageArea, bool stretchSmall) {
  if (width <= 0 || height <= 0 || imageArea.cx <= 0 || imageArea.cy <= 0) return {width, height};
  // A 100 x 50 image in a 200 x 200 area stays as it is; stretchSmall sends it on to FitInside.
  if (!stretchSmall && width <= imageArea.cx && height <= imageArea.cy) return {width, height};
  return FitInside(width, height, imageArea.cx, imageArea.cy);
}

TSWCellImage::TSWCellImage(TSWCustomMView& view, int idx, TSize imageArea) {
  std::lock_guard lock(view.ThreadCS());
  TSWImageInfo* info = view.GetImageInfo(idx);
  if (info == nullptr) return;
  TSWVirtualImageList& cache = view.CacheList();
  if (info->cacheImage != nullptr) {
    fBitmap = cache.GetBitmap(info->cacheImage);
    // Set only along with a bitmap from the cache, so the destructor never releases fOwned to a
    // list.
    if (fBitmap != nullptr) fStore = &cache;
    return;
  }
  if (info->image == nullptr) return;
  TSWVirtualImageList& store = view.SWMBitmap().ImageList();
  TSWBitmap* source = store.GetBitmap(info->image);
  if (source == nullptr) {
    // Another thread's load made the store give these pixels up since this paint asked for
    // them: the next paint loads them again, and nothing else would bring it.
    if (store.PixelsDropped(info->image)) view.Invalidate(idx);
    return;
  }
  // An exception leaving the constructor would skip both the release below and the destructor, so
  // a failed copy just leaves the cell without a bitmap.
  try {
    fOwned = MakeDisplayCopy(*source, imageArea, view.ThumbnailDisplayFilter(),
                             view.HasThumbnailOption(swtxStretchSmallImages));
  } catch (...) {
    fOwned.reset();
  }
  store.ReleaseBitmap(source, false);
  if (!fOwned) return;
  fBitmap = fOwned.get();
  if (!view.EnableImageCaching()) return;
  info->cacheImage = cache.AddSWBitmap(*fOwned);
  // The pixels may go only once the cache has taken the copy; this paint goes on drawing fOwned.
  if (info->cacheImage != nullptr && view.StoreType() == swtFastThumb && view.CanReloadImage(idx)) {
    view.FreeImagePixels(idx);
  }
}

TSWCellImage::~TSWCellImage() {
  if (fStore != nullptr) fStore->ReleaseBitmap(fBitmap, false);
}

}  // namespace sw
