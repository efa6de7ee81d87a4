#include "cli/sheet_job.h"

#include <algorithm>
#include <atomic>
#include <csignal>

#include "imagelist/image_mio.h"

namespace sw::cli {

namespace {

// Written by the signal handler, read by the progress handler on the composer's thread.
std::atomic<bool> gInterruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction gPreviousAction {};

extern "C" void HandleInterrupt(int) {
  gInterruptRequested.store(true);
}

}  // namespace

TSheetTracker::TSheetTracker(TImageMIO& mio, TProgressBar& bar, int firstPage, int cellsPerPage,
                             int totalImages)
    : fMIO(mio),
      fBar(bar),
      fFirstPage(firstPage),
      fCellsPerPage(cellsPerPage),
      fTotalImages(totalImages) {}

void TSheetTracker::OnPrintPage(int index) {
  (void)index;
  ++fPagesStarted;
  fCellsDrawn = 0;
  fDrawing = true;
}

void TSheetTracker::OnProgress(int per) {
  // As the window copies its abort flag at every progress report.
  if (gInterruptRequested.load()) fMIO.SetAborting(true);
  if (!fDrawing) return;
  // A render reports after each of its cells with less than 100, then 100 when the page is done.
  if (per < 100) {
    ++fCellsDrawn;
  } else {
    fDrawing = false;
  }
  if (fPagesStarted == 0) return;
  const int done = std::min(fTotalImages, (fPagesStarted - 1) * fCellsPerPage + fCellsDrawn);
  fBar.Update(done, fFirstPage + fPagesStarted);
}

int TSheetTracker::PagesWritten(bool jobSucceeded) const {
  return jobSucceeded ? fPagesStarted : std::max(fPagesStarted - 1, 0);
}

bool TSheetTracker::Interrupted() const {
  return gInterruptRequested.load();
}

TInterruptGuard::TInterruptGuard() {
  gInterruptRequested.store(false);
  struct sigaction action {};
  action.sa_handler = HandleInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second Ctrl-C ends the program
  sigaction(SIGINT, &action, &gPreviousAction);
}

TInterruptGuard::~TInterruptGuard() {
  sigaction(SIGINT, &gPreviousAction, nullptr);
}

bool TInterruptGuard::Requested() {
  return gInterruptRequested.load();
}

}  // namespace sw::cli
