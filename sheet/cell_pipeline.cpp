#include "sheet/cell_pipeline.h"

#include <algorithm>

namespace sw {

namespace {

// An estimate that cannot be made counts as none.
std::int64_t BytesOf(TSheetImageSource& source, int idx, bool streamRows) {
  try {
    return std::max<std::int64_t>(source.PreparationBytes(idx, streamRows), 0);
  } catch (...) {
    return 0;
  }
}

}  // namespace

TCellPipeline::TCellPipeline(TSheetImageSource& source, const TCellLayout& layout,
                             std::vector<TCellJob> cells, int threads, std::function<bool()> stop,
                             std::int64_t budget)
    : fSource(source), fStop(std::move(stop)), fBudget(budget) {
  // No more threads than the budget holds pictures like the first one: each thread keeps the
  // memory of its last picture for the next.
  const std::int64_t first =
      cells.empty() ? 0 : BytesOf(fSource, cells[0].Index, layout.StreamRows);
  if (first > 0) threads = static_cast<int>(std::min<std::int64_t>(threads, fBudget / first));
  const int count = std::clamp(threads, 1, std::max(1, static_cast<int>(cells.size())));
  fKeepBytes = fBudget / count;
  Append(layout, std::move(cells));
  fThreads.reserve(count);
  for (int i = 0; i < count; ++i) fThreads.emplace_back([this] { Work(); });
}

TCellPipeline::~TCellPipeline() {
  {
    std::lock_guard lock(fLock);
    fStopping = true;
  }
  fRoom.notify_all();
  fMore.notify_all();
  for (std::thread& t : fThreads) t.join();
}

int TCellPipeline::Append(const TCellLayout& layout, std::vector<TCellJob> cells) {
  auto shared = std::make_shared<const TCellLayout>(layout);
  int first = 0;
  {
    std::lock_guard lock(fLock);
    first = static_cast<int>(fCells.size());
    for (const TCellJob& job : cells) {
      fCells.push_back({job, shared});
      fPlans.emplace_back();
    }
  }
  fMore.notify_all();
  return first;
}

TCellPlan TCellPipeline::Take(int k) {
  std::unique_lock lock(fLock);
  std::optional<TCellPlan>& slot = fPlans[static_cast<std::size_t>(k)];
  fReady.wait(lock, [&] { return slot.has_value(); });
  TCellPlan plan = std::move(*slot);
  slot.reset();
  return plan;
}

void TCellPipeline::Work() {
  TCellScratch scratch;
  for (;;) {
    std::size_t k = 0;
    TQueued cell;
    {
      std::unique_lock lock(fLock);
      fMore.wait(lock, [&] { return fStopping || fNext < fCells.size(); });
      if (fStopping) return;
      k = fNext++;
      cell = fCells[k];
    }
    TCellPlan plan;
    if (fStop && fStop()) {
      // The page stops after the cell being drawn; what is left is not needed. The plan is
      // still filled so that nobody waits for it.
      plan.Index = cell.Job.Index;
      plan.Skipped = true;
    } else {
      const TCellLayout& layout = *cell.Layout;
      const std::int64_t bytes = BytesOf(fSource, cell.Job.Index, layout.StreamRows);
      AcquireBytes(bytes);
      plan = PrepareCellAhead(fSource, layout, cell.Job.Index, cell.Job.Origin, scratch);
      // A picture larger than this thread's share of the budget is not kept for the next.
      if (bytes == 0 || bytes > fKeepBytes) scratch.Free();
      ReleaseBytes(bytes);
    }
    {
      std::lock_guard lock(fLock);
      fPlans[k] = std::move(plan);
    }
    fReady.notify_all();
  }
}

void TCellPipeline::AcquireBytes(std::int64_t bytes) {
  std::unique_lock lock(fLock);
  fRoom.wait(lock, [&] { return fStopping || fBytesInUse == 0 || fBytesInUse + bytes <= fBudget; });
  fBytesInUse += bytes;
}

void TCellPipeline::ReleaseBytes(std::int64_t bytes) {
  {
    std::lock_guard lock(fLock);
    fBytesInUse -= bytes;
  }
  fRoom.notify_all();
}

int TJobReaders::Page(TSheetImageSource& source, const TCellLayout& layout,
                      std::vector<TCellJob> cells, std::vector<TCellJob> next, int threads,
                      std::function<bool()> stop) {
  int first = 0;
  if (!fPipeline) {
    fPipeline =
        std::make_unique<TCellPipeline>(source, layout, std::move(cells), threads, std::move(stop));
  } else if (fAhead && fAhead->Layout == layout && fAhead->Cells == cells) {
    first = fAhead->First;
  } else {
    first = fPipeline->Append(layout, std::move(cells));
  }
  fAhead.reset();
  if (!next.empty()) {
    const int ahead = fPipeline->Append(layout, next);
    fAhead = TAhead{layout, std::move(next), ahead};
  }
  return first;
}

}  // namespace sw
