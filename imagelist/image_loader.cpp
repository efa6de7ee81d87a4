// The background loader: requests, the dispatcher thread, starting loads, their completion,
// clean-up, pruning and cancelling.

#include "imagelist/image_loader.h"

#include <algorithm>
#include <chrono>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"

namespace sw {

namespace {

constexpr const char* kMetafileExts = "*.emf;*.wmf";
constexpr const char* kJpegExts = "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF";
constexpr const char* kArchiveExts =
    "*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH";

// Tags of a running load besides the entry index it is loading.
constexpr int kTagDone = -1;       // its result has been handled; freed by the next clean-up
constexpr int kTagAbandoned = -2;  // its result will be thrown away

bool IsReduced(TSWStoreType t) {
  return t == swtThumb || t == swtFastThumb;
}

int RequestIndex(int value) {
  return value >= TSWImageLoader::DeferredMark ? value - TSWImageLoader::DeferredMark : value;
}

}  // namespace

struct TSWImageLoader::TSWLoadJob {
  std::unique_ptr<TSWBitmap> Bitmap;
  std::unique_ptr<TImageIO> IO;
  std::uint64_t Serial = 0;  // of the entry being loaded
  // The parameters were read although no pixels were (icons only, with swixWantParams).
  bool KeepParams = false;
  std::atomic<bool> Completed{false};

  // The reader thread runs Completion and writes into Bitmap until it ends; wait for it while
  // both are still in place.
  ~TSWLoadJob() {
    if (IO) IO->WaitThreads(false);
  }
};

// --- the dispatcher thread ---------------------------------------------------------------------

TSWStarter::TSWStarter(TSWCustomMView& view, TSWImageLoader& loader)
    : MView(view), fLoader(loader) {
  fThread = std::thread([this] { Execute(); });
}

TSWStarter::~TSWStarter() {
  Terminate();
}

void TSWStarter::Terminate() {
  fTerminated.store(true);
  resumeEvent.SetEvent();
  if (fThread.joinable()) fThread.join();
}

// Every request, completion and termination sets resumeEvent, so after a round that started
// what it could the thread sleeps until there is something to do instead of spinning while the
// pool is full.
void TSWStarter::Execute() {
  resumeEvent.WaitFor();
  while (!fTerminated.load()) {
    bool repaint = false;
    {
      TSWImageLoader::TJobList freed;
      repaint = fLoader.DispatchRound(freed);
    }
    if (repaint) fLoader.RequestRepaint();
    if (fTerminated.load()) break;
    resumeEvent.WaitFor();
  }
}

// --- construction ------------------------------------------------------------------------------

std::unique_ptr<TSWImageLoaderLink> CreateImageLoader(TSWCustomMView& view) {
  return std::make_unique<TSWImageLoader>(view);
}

TSWImageLoader::TSWImageLoader(TSWCustomMView& view) : fView(view), fThreadCS(view.ThreadCS()) {}

TSWImageLoader::~TSWImageLoader() {
  Terminate();
  TJobList remaining;
  {
    std::lock_guard lock(fThreadCS);
    for (const auto& job : fThreadPoolIO) {
      if (job->IO->Tag() >= 0) Abandon(*job);
    }
    remaining = std::move(fThreadPoolIO);
    fThreadPoolIO.clear();
    fThreadRequests.clear();
    SyncCounts();
  }
  // Their completions see fTerminating and touch only the lock and the events.
  remaining.clear();
  fThreadStarter.reset();
}

void TSWImageLoader::Terminate() {
  fTerminating.store(true);
  if (fThreadStarter) fThreadStarter->Terminate();
}

void TSWImageLoader::EnsureStarter() {
  if (!fThreadStarter && !fTerminating.load()) {
    fThreadStarter = std::make_unique<TSWStarter>(fView, *this);
  }
}

// --- requests ----------------------------------------------------------------------------------

bool TSWImageLoader::RequestLoad(int idx, int p) {
  TJobList freed;  // freed after the lock is let go
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = fView.GetImageInfo(idx);
  if (info == nullptr || fView.SWMBitmap().IsVirtual()) return false;
  if (info->Filename.find("::") != std::string::npos || info->IsFolderOrDevice() ||
      ExtensionInMaskList(info->Filename, kMetafileExts)) {
    return false;
  }
  EnsureStarter();
  if (!fThreadStarter) return false;
  struct WakeOnExit {
    TSWImageLoader& loader;
    ~WakeOnExit() {
      loader.SyncCounts();
      loader.fThreadStarter->resumeEvent.SetEvent();
    }
  } wake{*this};

  const std::int64_t largeSize = fView.DeprioritizeLargeImages();
  const bool large = largeSize > 0 && info->FileSize > largeSize;
  if (info->image != nullptr) return true;
  Prune();
  if (p >= 0) {
    p = fThreadRequests.empty() ? 0
                                : std::clamp(p, 0, static_cast<int>(fThreadRequests.size()) - 1);
  }
  auto queued = std::find_if(fThreadRequests.begin(), fThreadRequests.end(),
                             [idx](int value) { return RequestIndex(value) == idx; });
  if (queued != fThreadRequests.end()) {
    if (p >= 0) {
      const bool deferred = *queued >= DeferredMark;
      fThreadRequests.erase(queued);
      p = std::min(p, static_cast<int>(fThreadRequests.size()));
      fThreadRequests.insert(fThreadRequests.begin() + p,
                             deferred && large ? idx + DeferredMark : idx);
    }
    return true;
  }
  for (const auto& job : fThreadPoolIO) {
    if (job->IO->Tag() == idx) return true;
  }
  CleanUp(freed);
  if (info->ID >= 0 || info->Filename.empty()) return false;
  if (p < 0) {
    fThreadRequests.push_back(idx + DeferredMark);
  } else {
    fThreadRequests.insert(fThreadRequests.begin() + p, large ? idx + DeferredMark : idx);
  }
  return true;
}

std::vector<int> TSWImageLoader::LookAheadList() const {
  std::lock_guard lock(fThreadCS);
  return fLookAheadList;
}

std::vector<int> TSWImageLoader::ThreadRequests() const {
  std::lock_guard lock(fThreadCS);
  return fThreadRequests;
}

// --- the dispatcher's round (under the loader lock) --------------------------------------------

bool TSWImageLoader::DispatchRound(TJobList& freed) {
  std::lock_guard lock(fThreadCS);
  CleanUp(freed);
  Prune();
  while (!fThreadRequests.empty() &&
         static_cast<int>(fThreadPoolIO.size()) < fView.ThreadPoolSize() && !fTerminating.load()) {
    StartOne();
  }
  SyncCounts();
  // A paint that ran before this clean-up saw the finished loads still counted and could not
  // raise OnAllDisplayed; nothing else would paint again.
  return !freed.empty() && fThreadRequests.empty() && fThreadPoolIO.empty() &&
         !fView.AllDisplayed();
}

int TSWImageLoader::ChooseRequest() const {
  if (fView.DeprioritizeLargeImages() > 0) {
    for (std::size_t i = 0; i < fThreadRequests.size(); ++i) {
      if (fThreadRequests[i] < DeferredMark) return static_cast<int>(i);
    }
  }
  return 0;
}

void TSWImageLoader::StartOne() {
  const int at = ChooseRequest();
  const int idx = RequestIndex(fThreadRequests[at]);
  fThreadRequests.erase(fThreadRequests.begin() + at);
  TSWLoadJob* job = nullptr;
  try {
    auto fresh = std::make_unique<TSWLoadJob>();
    fresh->Bitmap = std::make_unique<TSWBitmap>();
    fresh->IO = std::make_unique<TImageIO>();
    fresh->IO->SetTag(idx);
    if (const TSWImageInfo* info = fView.GetImageInfo(idx)) fresh->Serial = info->Serial;
    job = fresh.get();
    fThreadPoolIO.push_back(std::move(fresh));
  } catch (...) {
    return;  // the request is dropped; a later paint asks again
  }
  job->IO->SetAttachedSWBitmap(job->Bitmap.get());
  try {
    StartJob(*job, idx);
  } catch (...) {
    job->IO->SetAborting(true);
    Completion(*job);
  }
}

void TSWImageLoader::StartJob(TSWLoadJob& job, int idx) {
  TImageIO& io = *job.IO;
  const TSWImageInfo* info = fView.GetImageInfo(idx);
  if (info != nullptr) io.SetBackground(info->Background);
  const bool reduced = IsReduced(fView.StoreType());
  const std::int64_t largeSize = fView.DeprioritizeLargeImages();
  const bool embeddedThumbnail = fView.DeprioritizeLargeImageMethod() == swliThumbnail && reduced &&
                                 largeSize > 0 && info != nullptr && info->FileSize > largeSize;
  fView.PrepareLoadingParams(io.Params(), idx, false, embeddedThumbnail);
  io.OnFinishWork = [this, &job](TObject*) { Completion(job); };
  io.SetAsyncMode(true);

  std::string name = info != nullptr ? info->Filename : std::string();
  if (fView.OnGetLoadFilename) fView.OnGetLoadFilename(fThreadStarter.get(), idx, name);
  const auto fail = [&] {
    io.SetAborting(true);
    Completion(job);
  };
  if (name.empty()) {
    io.Params().SetDefaultParams();
    Completion(job);  // finds no image: the load has failed
    return;
  }
  // There is no desktop thumbnail service here, so EnableLoadExplorerThumbnails never finds
  // one and loading goes on as without it.
  if (fView.HasThumbnailOption(swtxOnlyShowIcons)) {
    if ((fView.IOOptionsEx() & IOOption(swixWantParams)) != 0) {
      io.OnFinishWork = nullptr;
      job.KeepParams = io.ParamsFromFile(name);
      io.OnFinishWork = [this, &job](TObject*) { Completion(job); };
    } else {
      io.Params().SetDefaultParams();
    }
    Completion(job);  // draws the icon
    return;
  }
  if (!fView.EnableLoadExplorerThumbnails() && reduced &&
      ExtensionInMaskList(name, SWGlobalSettings().MViewExplorerThumbnailExts())) {
    fail();
    return;
  }
  io.SetWicFastLoading(fView.WicFastLoading() && !fView.EnableLoadEXIFThumbnails() &&
                       !fView.EnableLoadExplorerThumbnails() &&
                       (!reduced || !ExtensionInMaskList(name, kJpegExts)));
  if (ExtensionInMaskList(name, kArchiveExts)) {
    fail();
    return;
  }
  // In asynchronous mode the call answers at once; a failure found before the reader thread
  // starts (unknown format) completes on this thread. GIF and TIFF answer false while running.
  if ((fView.IOOptionsEx() & IOOption(swixLoadOnlyByFileExt)) != 0) {
    io.LoadFromFile(name, false);
  } else {
    io.LoadFromFileAuto(name);
  }
  if (!job.Completed.load() && io.ThreadsCount() == 0) fail();  // neither started nor finished
}

// --- completion ---------------------------------------------------------------------------------

int TSWImageLoader::EntryOfJob(int tag, std::uint64_t serial) const {
  if (tag < 0) return -1;
  const TSWImageInfo* info = fView.GetImageInfo(tag);
  if (info != nullptr && info->Serial == serial) return tag;
  for (int i = 0; i < fView.ImageCount(); ++i) {
    if (fView.GetImageInfo(i)->Serial == serial) return i;
  }
  return -1;
}

void TSWImageLoader::Completion(TSWLoadJob& job) {
  if (job.Completed.exchange(true)) return;
  TImageIO& io = *job.IO;
  TSWBitmap* bitmap = io.AttachedSWBitmap();
  if (bitmap == nullptr || bitmap->Width() == 0) io.SetAborting(true);
  const auto finish = [&] {
    io.SetTag(kTagDone);
    if (fThreadStarter) fThreadStarter->resumeEvent.SetEvent();
    fJobDone.SetEvent();
  };
  if (fTerminating.load() || bitmap == nullptr) {
    std::lock_guard lock(fThreadCS);
    finish();
    return;
  }
  const bool failed = io.Aborting();
  TSWSourceType kind = swstDefault;
  if (failed || fView.HasThumbnailOption(swtxOnlyShowIcons)) {
    std::lock_guard lock(fThreadCS);
    const int idx = EntryOfJob(static_cast<int>(io.Tag()), job.Serial);
    if (idx >= 0) kind = fView.ApplyWrongImage(idx, *bitmap);
  }
  // The reduction runs without the lock; storing it below does not reduce it again.
  std::unique_ptr<TSWBitmap> reduced;
  if (fView.StoreType() == swtThumb) reduced = fView.MakeReducedCopy(*bitmap);
  int idx = -1;
  {
    std::lock_guard lock(fThreadCS);
    idx = EntryOfJob(static_cast<int>(io.Tag()), job.Serial);
    if (idx >= 0) {
      TSWImageInfo& info = *fView.GetImageInfo(idx);
      if (!info.IsFolderOrDevice()) info.SourceType = kind;
      TIOParams* params = (!failed || job.KeepParams) ? &io.Params() : nullptr;
      fView.StoreLoadedImage(idx, reduced ? reduced.get() : bitmap, true, false, params);
    }
    fView.SetAllDisplayed(false);
    finish();
  }
  reduced.reset();
  if (idx >= 0 && !fTerminating.load() && fView.OnInvalidate) fView.OnInvalidate(&fView, idx);
}

// --- clean-up, pruning, cancelling (under the loader lock) -------------------------------------

bool TSWImageLoader::Wanted(int idx) const {
  return std::binary_search(fShown.begin(), fShown.end(), idx) ||
         std::find(fLookAheadList.begin(), fLookAheadList.end(), idx) != fLookAheadList.end();
}

void TSWImageLoader::Abandon(TSWLoadJob& job) {
  job.IO->SetTag(kTagAbandoned);
  job.IO->SetAborting(true);
}

void TSWImageLoader::CleanUp(TJobList& freed) {
  for (auto it = fThreadPoolIO.begin(); it != fThreadPoolIO.end();) {
    const auto tag = (*it)->IO->Tag();
    if (tag == kTagDone) {
      freed.push_back(std::move(*it));
      it = fThreadPoolIO.erase(it);
      continue;
    }
    if (tag >= 0 && !Wanted(static_cast<int>(tag))) Abandon(**it);
    ++it;
  }
  SyncCounts();
}

void TSWImageLoader::Prune() {
  if (fView.MaintainInvisibleImages() == -1) return;
  std::erase_if(fThreadRequests, [this](int value) { return !Wanted(RequestIndex(value)); });
  SyncCounts();
}

void TSWImageLoader::SyncCounts() {
  fJobsRunning.store(static_cast<int>(fThreadPoolIO.size()));
  fJobsWaiting.store(static_cast<int>(fThreadRequests.size()));
}

void TSWImageLoader::CancelImage(int idx) {
  std::lock_guard lock(fThreadCS);
  std::erase_if(fThreadRequests, [idx](int value) { return RequestIndex(value) == idx; });
  std::erase(fLookAheadList, idx);
  for (const auto& job : fThreadPoolIO) {
    if (job->IO->Tag() == idx) Abandon(*job);
  }
  SyncCounts();
}

void TSWImageLoader::CancelAll() {
  {
    std::lock_guard lock(fThreadCS);
    fLookAheadList.clear();
    fThreadRequests.clear();
    for (const auto& job : fThreadPoolIO) {
      if (job->IO->Tag() >= 0) Abandon(*job);
    }
    SyncCounts();
  }
  // Up to ten waits of 100 ms; finished loads are freed here, since the dispatcher may already
  // be gone (destruction) or busy.
  for (int wait = 0;; ++wait) {
    std::size_t left = 0;
    {
      TJobList freed;
      std::lock_guard lock(fThreadCS);
      CleanUp(freed);
      left = fThreadPoolIO.size();
    }  // the lock is let go before freed is destroyed
    if (left == 0 || wait == 10) break;
    fJobDone.WaitFor(std::chrono::milliseconds(100));
  }
}

void TSWImageLoader::RequestRepaint() {
  if (!fTerminating.load() && fView.OnInvalidate) fView.OnInvalidate(&fView, -1);
}

}  // namespace sw
