#pragma once
// Reader threads that prepare the cells of a page ahead of the drawing, in drawing order, with
// the bytes of the images being prepared at once kept within a budget.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sheet/cell_plan.h"

namespace sw {

struct TCellJob {
  int Index = -1;
  TPagePoint Origin;

  friend bool operator==(const TCellJob&, const TCellJob&) = default;
};

class TCellPipeline {
 public:
  // Images being prepared at once take at most about this many bytes (one image alone may take
  // more).
  static constexpr std::int64_t DefaultBudget = std::int64_t{640} << 20;

  // Starts preparing cells on up to threads threads; stop is asked before each cell is taken.
  TCellPipeline(TSheetImageSource& source, const TCellLayout& layout, std::vector<TCellJob> cells,
                int threads, std::function<bool()> stop, std::int64_t budget = DefaultBudget);
  // Leaves the cells not started and waits for those being prepared.
  ~TCellPipeline();
  TCellPipeline(const TCellPipeline&) = delete;
  TCellPipeline& operator=(const TCellPipeline&) = delete;

  // Adds cells to be prepared with layout after those added before; answers the number of the
  // first of them for Take.
  int Append(const TCellLayout& layout, std::vector<TCellJob> cells);
  // The plan of cell k (counted in the order the cells were added), once it is ready. Each is
  // taken once.
  TCellPlan Take(int k);

 private:
  struct TQueued {
    TCellJob Job;
    std::shared_ptr<const TCellLayout> Layout;
  };
  void Work();
  void AcquireBytes(std::int64_t bytes);
  void ReleaseBytes(std::int64_t bytes);

  TSheetImageSource& fSource;
  const std::function<bool()> fStop;
  const std::int64_t fBudget;
  std::mutex fLock;
  std::condition_variable fReady;
  std::condition_variable fRoom;
  std::condition_variable fMore;
  std::deque<TQueued> fCells;
  std::deque<std::optional<TCellPlan>> fPlans;
  std::size_t fNext = 0;
  std::int64_t fBytesInUse = 0;
  std::int64_t fKeepBytes = 0;
  bool fStopping = false;
  std::vector<std::thread> fThreads;
};

// The reader threads of a job of several pages, kept from page to page: while a page is drawn,
// the cells of the next one are prepared with this page's layout, and the next page takes them
// when its own layout turns out the same (otherwise they are prepared again).
class TJobReaders {
 public:
  // The number for Take of the first of cells, the cells of a page drawn with layout; next are
  // those of the page after it (empty on the last page).
  int Page(TSheetImageSource& source, const TCellLayout& layout, std::vector<TCellJob> cells,
           std::vector<TCellJob> next, int threads, std::function<bool()> stop);
  TCellPlan Take(int k) { return fPipeline->Take(k); }

 private:
  struct TAhead {
    TCellLayout Layout;
    std::vector<TCellJob> Cells;
    int First = 0;
  };
  std::unique_ptr<TCellPipeline> fPipeline;
  std::optional<TAhead> fAhead;
};

}  // namespace sw
