#pragma once
// TSWImageLoader: the background loading of a thumbnail view. Each paint asks for the entries
// whose cells it shows; requests go into a queue that one dispatcher thread (TSWStarter) serves
// with up to ThreadPoolSize loads at once, each with a TImageIO of its own, read on one of up
// to ThreadPoolSize reader threads. Finished loads are stored into their entries under the
// loader lock and their cells repainted through the view's OnInvalidate. A finishing load also
// takes the next request, so that a place in the pool does not stay empty until the dispatcher
// wakes; the reader threads stay for the next loads, since starting a thread per load costs
// more than a thumbnail takes to decode.
//
// Threads and ownership. Requests, paints and cancelling run on the user-interface thread (a
// cancel also on any thread that loads an entry itself). The queue, the running loads and the
// look-ahead list live under the view's loader lock; the reading itself runs without it. A load
// touches the view only while the loader exists: the loader's destructor tells every load to
// stop and joins the reader threads before it frees anything, so a load that outlives the
// one-second wait of cancelling ends before the view goes away. Nothing waits for a reader
// while holding the loader lock, since a finishing reader needs it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "imagelist/image_loader_readers.h"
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

 private:
  friend class TSWStarter;
  struct TSWLoadJob;
  struct TSWLaunch;
  using TJobList = std::vector<std::unique_ptr<TSWLoadJob>>;

  // --- dispatcher side (under the loader lock unless said otherwise) -----------------------
  // One round of the dispatcher; answers whether a repaint is due (the last loads were
  // cleaned up while a paint still waits for them).
  bool DispatchRound(TJobList& freed, std::vector<TSWLaunch>& launches);
  bool LastLoadCleanedUp() const;
  // Takes queued requests while the pool has room and prepares their loads; the caller starts
  // them with Launch after letting the lock go.
  std::vector<TSWLaunch> PrepareStarts();
  int LoadsInPool() const;
  void PrepareOne(std::vector<TSWLaunch>& launches);
  int ChooseRequest() const;
  std::optional<TSWLaunch> PrepareJob(TSWLoadJob& job, int idx);
  // Hands the prepared loads to the reader threads (without the loader lock).
  void Launch(std::vector<TSWLaunch>& launches);
  void Read(const TSWLaunch& launch);
  void CleanUp(TJobList& freed);
  void Prune();
  void SyncCounts();
  bool Wanted(int idx) const;
  void Abandon(TSWLoadJob& job);

  // --- reader side -----------------------------------------------------------------------
  // Runs once per load, on the reader's thread (or on the dispatcher's when a start failed).
  void Completion(TSWLoadJob& job);
  int StorePixels(TSWLoadJob& job, const TSWBitmap& result, TSWSourceType kind,
                  const TSWIOError& reason, bool failed);
  int KeepDisplayCopy(TSWLoadJob& job, const TSWBitmap& displayCopy, const TSWIOError& reason);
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
  bool fStarting = false;

  std::atomic<int> fJobsRunning{0};
  std::atomic<int> fJobsWaiting{0};
  std::atomic<bool> fTerminating{false};
  // Set by every completion; CancelAll waits on it.
  TAutoResetEvent fJobDone;
  TSWReaderThreads fReaders;
  std::unique_ptr<TSWStarter> fThreadStarter;
};

}  // namespace sw
