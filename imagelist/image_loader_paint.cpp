// The paint-driven part of the loader: what one paint of the view asks for, look-ahead, the
// dropping of pixels far from the visible cells, and OnAllDisplayed.

#include <algorithm>

#include "imagelist/image_loader.h"

namespace sw {

namespace {

bool Intersects(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

void TSWImageLoader::SetShown(const TSWPaintRequest& request) {
  std::lock_guard lock(fThreadCS);
  fShown.clear();
  for (const TSWPaintCell& cell : request.VisibleCells) fShown.push_back(cell.Index);
  std::sort(fShown.begin(), fShown.end());
}

void TSWImageLoader::Paint(const TSWPaintRequest& request) {
  if (fView.ImageCacheSize() >= 100) {
    fView.CacheList().SetMaxImagesInMemory(std::max(fView.ImageCacheSize(), request.CellsInClient));
  }
  SetShown(request);
  // A request that does not say what it paints paints its whole client area (or every cell).
  const TRect painted = request.PaintRect.IsEmpty() ? request.ClientRect : request.PaintRect;
  const bool paintsAll = painted.IsEmpty();
  const auto placed = [this](int idx) {
    std::lock_guard lock(fThreadCS);
    const TSWImageInfo* info = fView.GetImageInfo(idx);
    return info != nullptr && info->row >= 0;
  };
  const auto drawable = [this](int idx) {
    return fView.HasImage(idx) || fView.HasDisplayCopy(idx);
  };

  bool complete = true;
  bool hadToLoad = false;
  int drawn = 0;
  int first = -1;
  int mark = fView.ImageCount() - 1;
  for (const TSWPaintCell& cell : request.VisibleCells) {
    const int idx = cell.Index;
    if (!placed(idx)) continue;
    if (first < 0) {
      first = idx;
    } else {
      mark = idx - 1;
    }
    if (!paintsAll && !Intersects(cell.CellRect, painted)) continue;
    if (!drawable(idx)) {
      hadToLoad = true;
      const bool now = (fView.StoreType() != swtFastThumb && idx == fView.SelectedImage()) ||
                       fView.ThreadPoolSize() == 0 || !RequestLoad(idx, drawn);
      if (now) fView.ObtainImageNow(idx, false);
      if (!drawable(idx)) complete = false;
    }
    ++drawn;
  }
  QueueLookAhead(mark);
  DropFarPixels(first, mark);
  RaiseAllDisplayed(complete, hadToLoad);
}

// The new list replaces the old one at once, so that a clean-up running meanwhile does not
// stop the look-ahead loads that this paint asks for again.
void TSWImageLoader::QueueLookAhead(int mark) {
  std::vector<int> ahead;
  {
    std::lock_guard lock(fThreadCS);
    const int count = fView.ImageCount();
    if (fView.LookAhead() > 0 && fView.ThreadPoolSize() > 0 && mark + 1 >= 0 && mark + 1 < count) {
      const int last = std::min(mark + fView.LookAhead(), count - 1);
      for (int i = mark + 1; i <= last; ++i) {
        const TSWImageInfo* info = fView.GetImageInfo(i);
        if (info->row >= 0 && !fView.HasImage(i) && info->cacheImage == nullptr) {
          ahead.push_back(i);
        }
      }
    }
    fLookAheadList = ahead;
  }
  for (int i : ahead) {
    if (!RequestLoad(i, -1)) {
      std::lock_guard lock(fThreadCS);
      std::erase(fLookAheadList, i);
    }
  }
}

// Their display copies stay, so the cells still draw without a load.
void TSWImageLoader::DropFarPixels(int first, int mark) {
  const int keep = fView.MaintainInvisibleImages();
  if (keep < 0 || first < 0) return;
  const int d = std::max(fView.LookAhead(), keep);
  std::lock_guard lock(fThreadCS);
  const int count = fView.ImageCount();
  const auto drop = [this](int i) {
    if (fView.HasImage(i) && fView.CanReloadImage(i)) fView.FreeImagePixels(i);
  };
  for (int i = 0; i < std::min(first - d, count); ++i) drop(i);
  for (int i = std::max(mark + d + 2, 0); i < count; ++i) drop(i);
}

// The record of the last paint (the view's AllDisplayed) becomes true only together with the
// event: a paint that finds every cell drawn while loads are still counted leaves it false, so
// that the paint after the last clean-up raises the event instead of losing it.
void TSWImageLoader::RaiseAllDisplayed(bool complete, bool hadToLoad) {
  if (!complete) {
    fView.SetAllDisplayed(false);
    return;
  }
  if (!hadToLoad && fView.AllDisplayed()) return;
  if (JobsWaiting() > 0 || JobsRunning() > 0) {
    fView.SetAllDisplayed(false);
    return;
  }
  fView.SetAllDisplayed(true);
  if (fView.OnAllDisplayed) fView.OnAllDisplayed(&fView);
}

}  // namespace sw
