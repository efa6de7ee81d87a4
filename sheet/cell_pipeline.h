#pragma once
// Reader threads that prepare the cells of a page ahead of the drawing, in drawing order, with
// the bytes of the images being prepared at once kept within a budget.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sheet/cell_plan.h"

namespace sw {

struct TCellJob {
  int Index = -1;
  TPagePoint Origin;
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

  // The plan of cell k (counted in drawing order), once it is ready. Each is taken once.
  TCellPlan Take(int k);

 private:
  void Work();
  void AcquireBytes(std::int64_t bytes);
  void ReleaseBytes(std::int64_t bytes);

  TSheetImageSource& fSource;
  const TCellLayout fLayout;
  const std::vector<TCellJob> fCells;
  const std::function<bool()> fStop;
  const std::int64_t fBudget;
  std::mutex fLock;
  std::condition_variable fReady;
  std::condition_variable fRoom;
  std::vector<std::optional<TCellPlan>> fPlans;
  std::size_t fNext = 0;
  std::int64_t fBytesInUse = 0;
  std::int64_t fKeepBytes = 0;
  bool fStopping = false;
  std::vector<std::thread> fThreads;
};

}  // namespace sw
