#pragma once
// TSWImageLoader: the background loading of a thumbnail view. Each paint asks for the entries
// whose cells it shows; requests go into a queue that one dispatcher thread (TSWStarter) serves
// with up to ThreadPoolSize loads at once, each a TImageIO in asynchronous mode reading on a
// thread of its own. Finished loads are stored into their entries under the loader lock and
// their cells repainted through the view's OnInvalidate.
//
// Threads and ownership. Requests, paints and cancelling run on the user-interface thread (a
// cancel also on any thread that loads an entry itself). The queue, the running loads and the
// look-ahead list live under the view's loader lock. A running load touches the view only while
// the loader exists; the loader's destructor frees every load, and freeing a TImageIO waits for
// its reader thread, so a load that outlives the one-second wait of cancelling finishes (it
// was told to stop) before the view goes away. Readers are never freed under the loader lock:
// a finishing reader may need that lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "imagelist/image_mview.h"
#include "platform/object.h"
#include "platform/sync.h"

namespace sw {

class TImageIO;
class TSWBitmap;
class TSWImageLoader;

// The dispatcher: one thread per view, woken by resumeEvent after every request, every
// completion and at termination. It is the Sender of OnGetLoadFilename for background loads.
class TSWStarter : public TObject {
 public:
  TSWStarter(TSWCustomMView& view, TSWImageLoader& loader);
  // Terminates and waits for the thread.
  ~TSWStarter() override;
  TSWStarter(const TSWStarter&) = delete;
  TSWStarter& operator=(const TSWStarter&) = delete;

  // Tells the thread to end, wakes it and waits for it.
  void Terminate();
  bool Terminated() const { return fTerminated.load(); }

  TSWCustomMView& MView;
  TAutoResetEvent resumeEvent;

 private:
  void Execute();

  TSWImageLoader& fLoader;
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};

class TSWImageLoader : public TSWImageLoaderLink {
 public:
  // A request value at or above this mark is a deferred request for (value - mark).
  static constexpr int DeferredMark = 1000000000;

  explicit TSWImageLoader(TSWCustomMView& view);
  // Stops the dispatcher, abandons every load and waits for the readers to end.
  ~TSWImageLoader() override;
  TSWImageLoader(const TSWImageLoader&) = delete;
  TSWImageLoader& operator=(const TSWImageLoader&) = delete;

  // --- TSWImageLoaderLink ------------------------------------------------------------------
  void CancelImage(int idx) override;
  void CancelAll() override;
  void Paint(const TSWPaintRequest& request) override;
  int JobsRunning() const override { return fJobsRunning.load(); }
  int JobsWaiting() const override { return fJobsWaiting.load(); }
  void Terminate() override;

  // Asks for entry idx at queue position p (-1: deferred, at the end). True when the entry
  // has pixels, is queued or being loaded, or has been queued; false when the caller has to
  // load it itself.
  bool RequestLoad(int idx, int p);
  // The indexes queued by the last paint as look-ahead.
  std::vector<int> LookAheadList() const;
  // The request queue as it is now (deferred requests carry DeferredMark).
  std::vector<int> ThreadRequests() const;

 private:
  friend class TSWStarter;
  struct TSWLoadJob;
  using TJobList = std::vector<std::unique_ptr<TSWLoadJob>>;

  // --- dispatcher side (under the loader lock unless said otherwise) -----------------------
  // One round of the dispatcher; answers whether a repaint is due (the last loads were
  // cleaned up while a paint still waits for them).
  bool DispatchRound(TJobList& freed);
  void StartOne();
  int ChooseRequest() const;
  void StartJob(TSWLoadJob& job, int idx);
  void CleanUp(TJobList& freed);
  void Prune();
  void SyncCounts();
  bool Wanted(int idx) const;
  void Abandon(TSWLoadJob& job);

  // --- reader side -----------------------------------------------------------------------
  // Runs once per load, on the reader's thread (or on the dispatcher's when a start failed).
  void Completion(TSWLoadJob& job);
  // The entry a load belongs to now (indexes shift when entries are deleted); -1 when gone.
  int EntryOfJob(int tag, std::uint64_t serial) const;

  // --- paint side --------------------------------------------------------------------------
  void SetShown(const TSWPaintRequest& request);
  void QueueLookAhead(int mark);
  void DropFarPixels(int first, int mark);
  void RaiseAllDisplayed(bool complete, bool loadedInPaint);
  void EnsureStarter();
  void RequestRepaint();

  TSWCustomMView& fView;
  std::recursive_mutex& fThreadCS;

  // Under fThreadCS.
  std::vector<int> fThreadRequests;
  TJobList fThreadPoolIO;
  std::vector<int> fLookAheadList;
  std::vector<int> fShown;  // indexes of the cells of the last paint, sorted

  std::atomic<int> fJobsRunning{0};
  std::atomic<int> fJobsWaiting{0};
  std::atomic<bool> fTerminating{false};
  // Set by every completion; CancelAll waits on it.
  TAutoResetEvent fJobDone;
  std::unique_ptr<TSWStarter> fThreadStarter;
};

}  // namespace sw
