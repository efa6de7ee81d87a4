// The background loader: requests, the dispatcher thread, starting and reading loads, their
// completion, clean-up, pruning and cancelling.

#include "imagelist/image_loader.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "imagelist/image_store.h"
#include "imagelist/thumbnail_display.h"

namespace sw {

namespace {

constexpr const char* kMetafileExts = "*.emf;*.wmf";
constexpr const char* kJpegExts = "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF";
constexpr const char* kArchiveExts =
    "*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH";

// Tags of a running load besides the entry index it is loading.
constexpr int kTagDone = -1;       // its result has been handled; freed by its reader or a clean-up
constexpr int kTagAbandoned = -2;  // its result will be thrown away

bool IsReduced(TSWStoreType t) {
  return t == swtThumb || t == swtFastThumb;
}

int RequestIndex(int value) {
  return value >= TSWImageLoader::DeferredMark ? value - TSWImageLoader::DeferredMark : value;
}

}  // namespace

struct TSWImageLoader::TSWLaunch {
  TSWLoadJob* Job;
  std::string Name;
  bool ByExtension;
};

struct TSWImageLoader::TSWLoadJob {
  std::unique_ptr<TSWBitmap> Bitmap;
  std::unique_ptr<TImageIO> IO;
  std::uint64_t Serial = 0;  // of the entry being loaded
  // The parameters were read although no pixels were (icons only, with swixWantParams).
  bool KeepParams = false;
  std::atomic<bool> Completed{false};
  // Handed to a reader thread and not yet done there; clean-up leaves it alone until then.
  std::atomic<bool> Launching{false};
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
// pool is full. Loads that finish start the next ones themselves; the rounds serve new requests
// and free what finished inside a start.
void TSWStarter::Execute() {
  resumeEvent.WaitFor();
  while (!fTerminated.load()) {
    bool repaint = false;
    {
      TSWImageLoader::TJobList freed;
      std::vector<TSWImageLoader::TSWLaunch> launches;
      repaint = fLoader.DispatchRound(freed, launches);
      fLoader.Launch(launches);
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
  {
    std::lock_guard lock(fThreadCS);
    for (const auto& job : fThreadPoolIO) {
      if (job->IO->Tag() >= 0) Abandon(*job);
    }
    fThreadRequests.clear();
  }
  // The readers end what they read (told to stop) and complete what waits without reading it;
  // completions see fTerminating and touch only the lock and the events.
  fReaders.Stop();
  TJobList remaining;
  {
    std::lock_guard lock(fThreadCS);
    remaining = std::move(fThreadPoolIO);
    fThreadPoolIO.clear();
    fThreadRequests.clear();
    SyncCounts();
  }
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
  if (fView.HasImage(idx)) return true;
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

// --- the dispatcher's round (under the loader lock) --------------------------------------------

bool TSWImageLoader::DispatchRound(TJobList& freed, std::vector<TSWLaunch>& launches) {
  std::lock_guard lock(fThreadCS);
  CleanUp(freed);
  Prune();
  launches = PrepareStarts();
  return !freed.empty() && LastLoadCleanedUp();
}

// A paint that ran before the last clean-up saw the finished loads still counted and could not
// raise OnAllDisplayed; nothing else would paint again.
bool TSWImageLoader::LastLoadCleanedUp() const {
  return fThreadRequests.empty() && fThreadPoolIO.empty() && !fView.AllDisplayed();
}

// A finished load still counts in JobsRunning until it is freed, but its reading is over, so it
// does not take a place in the pool.
int TSWImageLoader::LoadsInPool() const {
  return static_cast<int>(
      std::count_if(fThreadPoolIO.begin(), fThreadPoolIO.end(),
                    [](const auto& job) { return job->IO->Tag() != kTagDone; }));
}

std::vector<TSWImageLoader::TSWLaunch> TSWImageLoader::PrepareStarts() {
  std::vector<TSWLaunch> launches;
  // A load whose start fails completes at once, inside this loop; it must not start again.
  if (fStarting) return launches;
  fStarting = true;
  while (!fThreadRequests.empty() && LoadsInPool() < fView.ThreadPoolSize() &&
         !fTerminating.load()) {
    PrepareOne(launches);
  }
  fStarting = false;
  SyncCounts();
  return launches;
}

int TSWImageLoader::ChooseRequest() const {
  if (fView.DeprioritizeLargeImages() > 0) {
    for (std::size_t i = 0; i < fThreadRequests.size(); ++i) {
      if (fThreadRequests[i] < DeferredMark) return static_cast<int>(i);
    }
  }
  return 0;
}

void TSWImageLoader::PrepareOne(std::vector<TSWLaunch>& launches) {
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
    if (std::optional<TSWLaunch> launch = PrepareJob(*job, idx)) {
      job->Launching.store(true);
      launches.push_back(std::move(*launch));
    }
  } catch (...) {
    job->IO->SetAborting(true);
    Completion(*job);
  }
}

// Everything up to the reading itself, which a reader thread does; the loads that end before
// reading complete here.
std::optional<TSWImageLoader::TSWLaunch> TSWImageLoader::PrepareJob(TSWLoadJob& job, int idx) {
  TImageIO& io = *job.IO;
  const TSWImageInfo* info = fView.GetImageInfo(idx);
  if (info != nullptr) io.SetBackground(info->Background);
  const bool reduced = IsReduced(fView.StoreType());
  const std::int64_t largeSize = fView.DeprioritizeLargeImages();
  const bool embeddedThumbnail = fView.DeprioritizeLargeImageMethod() == swliThumbnail && reduced &&
                                 largeSize > 0 && info != nullptr && info->FileSize > largeSize;
  fView.PrepareBackgroundLoadingParams(io.Params(), idx, embeddedThumbnail);
  io.OnFinishWork = [this, &job](TObject*) { Completion(job); };

  std::string name = info != nullptr ? info->Filename : std::string();
  if (fView.OnGetLoadFilename) fView.OnGetLoadFilename(fThreadStarter.get(), idx, name);
  const auto fail = [&] {
    io.SetAborting(true);
    Completion(job);
  };
  if (name.empty()) {
    io.Params().SetDefaultParams();
    Completion(job);  // finds no image: the load has failed
    return std::nullopt;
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
    return std::nullopt;
  }
  if (!fView.EnableLoadExplorerThumbnails() && reduced &&
      ExtensionInMaskList(name, SWGlobalSettings().MViewExplorerThumbnailExts())) {
    fail();
    return std::nullopt;
  }
  io.SetWicFastLoading(fView.WicFastLoading() && !fView.EnableLoadEXIFThumbnails() &&
                       !fView.EnableLoadExplorerThumbnails() &&
                       (!reduced || !ExtensionInMaskList(name, kJpegExts)));
  if (ExtensionInMaskList(name, kArchiveExts)) {
    fail();
    return std::nullopt;
  }
  return TSWLaunch{&job, name, (fView.IOOptionsEx() & IOOption(swixLoadOnlyByFileExt)) != 0};
}

// --- reading (on the reader threads, without the loader lock) ----------------------------------

void TSWImageLoader::Launch(std::vector<TSWLaunch>& launches) {
  for (TSWLaunch& launch : launches) {
    fReaders.Run([this, launch = std::move(launch)] { Read(launch); },
                 std::max(fView.ThreadPoolSize(), 1));
  }
  launches.clear();
}

// The reader runs synchronously here, so its completion event (Completion) is raised on this
// thread before the call returns. A load abandoned before it got here is not read at all.
void TSWImageLoader::Read(const TSWLaunch& launch) {
  TSWLoadJob& job = *launch.Job;
  TImageIO& io = *job.IO;
  if (!io.Aborting()) {
    try {
      if (launch.ByExtension) {
        io.LoadFromFile(launch.Name, false);
      } else {
        io.LoadFromFileAuto(launch.Name);
      }
    } catch (...) {
      io.SetAborting(true);
    }
  }
  if (!job.Completed.load()) {  // no completion event came
    io.SetAborting(true);
    Completion(job);
  }
  // The load is over: it is freed here rather than at the dispatcher's next clean-up.
  TJobList freed;
  bool repaint = false;
  {
    std::lock_guard lock(fThreadCS);
    job.Launching.store(false);
    const auto it = std::find_if(fThreadPoolIO.begin(), fThreadPoolIO.end(),
                                 [&](const auto& j) { return j.get() == &job; });
    if (it != fThreadPoolIO.end() && job.IO->Tag() == kTagDone) {
      freed.push_back(std::move(*it));
      fThreadPoolIO.erase(it);
      SyncCounts();
      repaint = LastLoadCleanedUp();
    }
  }
  freed.clear();
  if (repaint) RequestRepaint();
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
  // A picture cut short is shown with the rows that were read; its entry keeps the reason.
  const bool partial = io.Aborting() && io.Incomplete();
  const bool failed = io.Aborting() && !partial;
  TSWIOError reason;
  if ((failed || partial) && io.LastError().Status != iosAborted) reason = io.LastError();
  TSWSourceType kind = swstDefault;
  if (failed || fView.HasThumbnailOption(swtxOnlyShowIcons)) {
    std::lock_guard lock(fThreadCS);
    const int idx = EntryOfJob(static_cast<int>(io.Tag()), job.Serial);
    if (idx >= 0) kind = fView.ApplyWrongImage(idx, *bitmap);
  }
  const bool displayOnly =
      !failed && !fView.HasThumbnailOption(swtxOnlyShowIcons) && fView.LoadsDisplayCopyOnly();
  // The reduction runs without the lock; storing it below does not reduce it again.
  std::unique_ptr<TSWBitmap> reduced;
  if (displayOnly) {
    reduced = MakeDisplayCopy(*bitmap, fView.ThumbnailImageSize(), fView.ThumbnailDisplayFilter(),
                              fView.HasThumbnailOption(swtxStretchSmallImages));
  } else if (fView.StoreType() == swtThumb) {
    reduced = fView.MakeReducedCopy(*bitmap);
  }
  const TSWBitmap& result = reduced ? *reduced : *bitmap;
  const int idx = displayOnly ? KeepDisplayCopy(job, result, reason)
                              : StorePixels(job, result, kind, reason, failed);
  std::vector<TSWLaunch> launches;
  {
    std::lock_guard lock(fThreadCS);
    fView.SetAllDisplayed(false);
    finish();
    // The next request is handed to the readers here at once instead of waiting for the
    // dispatcher to wake; the dispatcher still cleans this load up.
    if (!fTerminating.load()) {
      Prune();
      launches = PrepareStarts();
    }
  }
  reduced.reset();
  Launch(launches);
  if (idx >= 0 && !fTerminating.load() && fView.OnInvalidate) fView.OnInvalidate(&fView, idx);
}

// The pixels are copied into the store without the loader lock (the copy of a large image is
// what serialised loads); only the bookkeeping before and after takes it. Answers the entry
// stored into, -1 when the load is no longer wanted.
int TSWImageLoader::StorePixels(TSWLoadJob& job, const TSWBitmap& result, TSWSourceType kind,
                                const TSWIOError& reason, bool failed) {
  TImageIO& io = *job.IO;
  TSWCustomMView::TSWStoreTicket ticket;
  TSWVirtualImageList* store = nullptr;
  {
    std::lock_guard lock(fThreadCS);
    const int entry = EntryOfJob(static_cast<int>(io.Tag()), job.Serial);
    if (entry >= 0) store = &fView.BeginStoreAdd(entry, ticket);
  }
  if (store == nullptr) return -1;
  TSWVirtualImage* added = nullptr;
  {
    struct EndAdd {
      TSWCustomMView& view;
      ~EndAdd() { view.EndStoreAdd(); }
    } endAdd{fView};
    added = store->AddSWBitmapConcurrently(result);
  }
  std::lock_guard lock(fThreadCS);
  const int idx = EntryOfJob(static_cast<int>(io.Tag()), job.Serial);
  if (idx >= 0) {
    TSWImageInfo& info = *fView.GetImageInfo(idx);
    if (!info.IsFolderOrDevice()) info.SourceType = kind;
    info.LoadError = reason;
  }
  TIOParams* params = (!failed || job.KeepParams) ? &io.Params() : nullptr;
  fView.StoreAddedImage(idx, ticket, added, result, true, params);
  return idx;
}

// A picture that loaded keeps only its display copy; the entry stays without pixels, so that
// whoever needs the image loads it whole.
int TSWImageLoader::KeepDisplayCopy(TSWLoadJob& job, const TSWBitmap& displayCopy,
                                    const TSWIOError& reason) {
  TImageIO& io = *job.IO;
  std::lock_guard lock(fThreadCS);
  const int idx = EntryOfJob(static_cast<int>(io.Tag()), job.Serial);
  if (idx < 0) return -1;
  TSWImageInfo& info = *fView.GetImageInfo(idx);
  if (!fView.StoreLoadedDisplayCopy(idx, displayCopy, &io.Params(), true)) return -1;
  if (!info.IsFolderOrDevice()) info.SourceType = swstDefault;
  info.LoadError = reason;
  return idx;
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
    if (tag == kTagDone && !(*it)->Launching.load()) {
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
  // By the entry's serial: a load's tag is the index it started at, which shifts with
  // insertions and deletions before it.
  const TSWImageInfo* info = fView.GetImageInfo(idx);
  for (const auto& job : fThreadPoolIO) {
    if (info != nullptr && job->IO->Tag() >= 0 && job->Serial == info->Serial) Abandon(*job);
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
  // Up to ten waits of 100 ms, a second in all: every completion wakes the wait, so the waits
  // are counted by the clock, not by the wake-ups. Finished loads are freed here, since the
  // dispatcher may already be gone (destruction) or busy.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    std::size_t left = 0;
    {
      TJobList freed;
      std::lock_guard lock(fThreadCS);
      CleanUp(freed);
      left = fThreadPoolIO.size();
    }  // the lock is let go before freed is destroyed
    const auto now = std::chrono::steady_clock::now();
    if (left == 0 || now >= deadline) break;
    using std::chrono::milliseconds;
    fJobDone.WaitFor(std::min(milliseconds(100), std::chrono::ceil<milliseconds>(deadline - now)));
  }
}

void TSWImageLoader::RequestRepaint() {
  if (!fTerminating.load() && fView.OnInvalidate) fView.OnInvalidate(&fView, -1);
}

}  // namespace sw
