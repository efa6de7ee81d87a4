// The paint entry point: the only place that makes the background loader, so that code which
// never paints (the command-line tool, the composer's tests) links without it.

#include "imagelist/image_mview.h"

namespace sw {

TSWImageLoaderLink& TSWCustomMView::Loader() {
  if (!fLoader) fLoader = CreateImageLoader(*this);
  return *fLoader;
}

void TSWCustomMView::PaintCells(const TSWPaintRequest& request) {
  {
    std::lock_guard lock(fThreadCS);
    fLastPaint = request;
  }
  Loader().Paint(request);
}

}  // namespace sw
