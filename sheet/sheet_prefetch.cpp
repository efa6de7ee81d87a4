/*
 * Loads images on worker threads so that they are in the view before a page is drawn. Begin queues
 * indexes and starts the workers, WaitFor blocks until one index is finished, and End empties the
 * queue and clears the states for the next page. An entry goes from kQueued to kRunning to kDone,
 * and fLock guards the queue, the states and the stop flag. The view itself is read and written
 * under its own ThreadCS.
 */
#include "sheet/sheet_prefetch.h"

#include <algorithm>

#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"

namespace sw {

TSheetPrefetch::TSheetPrefetch(TSWCustomMView& view, TImageMIO& mio, int threads,
                               bool fullResolution)
    : fView(view), fMIO(mio), fThreadCount(std::max(threads, 1)), fFullResolution(fullResolution) {}

TSheetPrefetch::~TSheetPrefetch() {
  // End empties the queue first, because a stopping worker returns only once it finds the queue
  // empty.
  End();
  {
    std::lock_guard lock(fLock);
    fStopping = true;
  }
  fWake.notify_all();
  for (std::thread& t : fThreads) t.join();
}

void TSheetPrefetch::Begin(std::span<const int> indexes) {
  {
    std::lock_guard lock(fLock);
    for (int idx : indexes) {
      // A repeated index is loaded once; its state stays known until End clears it.
      if (fStates.count(idx) != 0) continue;
      fStates[idx] = kQueued;
      fQueue.push_back(idx);
    }
    // Threads are created at the first call and kept for later pages. They block on fLock until
    // this scope releases it.
    while (static_cast<int>(fThreads.size()) < fThreadCount)
      fThreads.emplace_back([this] { Work(); });
  }
  fWake.notify_all();
}

void TSheetPrefetch::WaitFor(int idx) {
  std::unique_lock lock(fLock);
  const auto it = fStates.find(idx);
  if (it == fStates.end()) return;
  if (it->second == kQueued) {
    fQueue.erase(std::find(fQueue.begin(), fQueue.end(), idx));
    // Marked as running under the lock, so End waits for this load as for a worker's. The lock
    // must be released before Run, which takes the same non-recursive mutex to set kDone.
    it->second = kRunning;
    lock.unlock();
    Run(idx);
    return;
  }
  fFinished.wait(lock, [&] { return fStates[idx] == kDone; });
}

void TSheetPrefetch::End() {
  std::unique_lock lock(fLock);
  for (int idx : fQueue) fStates[idx] = kDone;
  fQueue.clear();
  fFinished.wait(lock, [&] {
    return std::none_of(fStates.begin(), fStates.end(),
                        [](const auto& s) { return s.second == kRunning; });
  });
  fStates.clear();
}

void TSheetPrefetch::Work() {
  for (;;) {
    int idx = -1;
    {
      std::unique_lock lock(fLock);
      fWake.wait(lock, [&] { return fStopping || !fQueue.empty(); });
      if (fQueue.empty()) return;
      idx = fQueue.front();
      fQueue.pop_front();
      fStates[idx] = kRunning;
    }
    Run(idx);
  }
}

void TSheetPrefetch::Run(int idx) {
  try {
    // An abort stops the page after the current cell; what is still queued is not needed.
    if (!fMIO.Aborting()) LoadAhead(fView, fMIO, idx, fFullResolution);
  } catch (...) {
    // The synchronous load meets the same failure and reports it.
  }
  {
    std::lock_guard lock(fLock);
    // Reached after success, failure and abort alike; otherwise WaitFor and End would wait
    // forever.
    fStates[idx] = kDone;
  }
  fFinished.notify_all();
}

bool TSheetPrefetch::LoadAhead(TSWCustomMView& view, TImageMIO& mio, int idx, bool fullResolution) {
  TImageIO io;
  TSWBitmap bitmap;
  std::string name;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(view.ThreadCS());
    const TSWImageInfo* info = view.GetImageInfo(idx);
    if (info == nullptr || info->image != nullptr || info->ID >= 0 || info->Filename.empty() ||
        info->Filename.find("::") != std::string::npos || info->IsFolderOrDevice() ||
        view.StoreType() != swtNormal || view.HasThumbnailOption(swtxOnlyShowIcons)) {
      return false;
    }
    // The serial and a copy of the name are taken under the lock, as the entry may change during
    // the unlocked decode.
    serial = info->Serial;
    name = info->Filename;
    io.SetAttachedSWBitmap(&bitmap);
    io.SetBackground(info->Background);
    view.PrepareLoadingParams(io.Params(), idx, fullResolution, false);
    io.SetAutoAdjustDPI(mio.AutoAdjustDPI());
    io.SetWicFastLoading(view.WicFastLoading() && !view.EnableLoadEXIFThumbnails() &&
                         !view.EnableLoadExplorerThumbnails());
    if (view.OnGetLoadFilename) view.OnGetLoadFilename(&view, idx, name);
  }
  const bool byExtension = (view.IOOptionsEx() & IOOption(swixLoadOnlyByFileExt)) != 0;
  const bool loaded = byExtension ? io.LoadFromFile(name, false) : io.LoadFromFileAuto(name);
  // Detached because bitmap is declared after io and so is destroyed before it.
  io.SetAttachedSWBitmap(nullptr);
  // Both sides must be under 2 to be refused: 1 x 1 is dropped, 1 x 50 is kept.
  if (!loaded || (bitmap.Width() < 2 && bitmap.Height() < 2)) return false;

  std::lock_guard lock(view.ThreadCS());
  // Looked up again, since the earlier pointer may be stale once the lock has been released.
  TSWImageInfo* info = view.GetImageInfo(idx);
  // Deleted, replaced or loaded by someone else meanwhile.
  if (info == nullptr || info->Serial != serial || info->image != nullptr) return false;
  info->SourceType = swstDefault;
  view.StoreLoadedImage(idx, &bitmap, true, false, &io.Params());
  return true;
}

}  // namespace sw
