#pragma once
// Loading a page's images ahead of the drawing on a pool of reader threads. Each load decodes
// with a reader of its own outside the view's loader lock and stores the result in the view
// under the lock, as a synchronous load of the entry would have stored it; the drawing then
// finds the images loaded. Loads the pool cannot do (host-supplied images, frames of
// multi-frame files, reduced store types, failures) are left to the synchronous load, so the
// pages come out the same as without the pool.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sw {

class TImageMIO;
class TSWCustomMView;

class TSheetPrefetch {
 public:
  TSheetPrefetch(TSWCustomMView& view, TImageMIO& mio, int threads, bool fullResolution);
  // Drops what has not started and waits for the running loads.
  ~TSheetPrefetch();
  TSheetPrefetch(const TSheetPrefetch&) = delete;
  TSheetPrefetch& operator=(const TSheetPrefetch&) = delete;

  // Queues the loads of a page, in drawing order.
  void Begin(std::span<const int> indexes);
  // Returns once the load of idx is over (at once when it was not queued). A load still waiting
  // in the queue runs on the calling thread rather than behind the others.
  void WaitFor(int idx);
  // Drops the loads not started and waits for the running ones.
  void End();

  // Decodes entry idx outside the loader lock and stores it; false when it was left alone.
  static bool LoadAhead(TSWCustomMView& view, TImageMIO& mio, int idx, bool fullResolution);

 private:
  enum State { kQueued, kRunning, kDone };

  void Work();
  void Run(int idx);

  TSWCustomMView& fView;
  TImageMIO& fMIO;
  const int fThreadCount;
  const bool fFullResolution;
  std::mutex fLock;
  std::condition_variable fWake;
  std::condition_variable fFinished;
  std::deque<int> fQueue;
  std::unordered_map<int, State> fStates;
  std::vector<std::thread> fThreads;
  bool fStopping = false;
};

}  // namespace sw
