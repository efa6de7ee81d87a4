#pragma once
// What sheetwright-cli watches while the composer runs: the pages started and the cells drawn
// (for the progress bar and the list of written pages), and Ctrl-C, which stops the job after
// the page being drawn as the window's Abort does.

#include <string>
#include <vector>

#include "cli/progress_bar.h"

namespace sw {
class TImageMIO;
}

namespace sw::cli {

class TSheetTracker {
 public:
  // firstPage counts from 0; cellsPerPage and totalImages describe what the job draws.
  TSheetTracker(TImageMIO& mio, TProgressBar& bar, int firstPage, int cellsPerPage,
                int totalImages);

  // The composer's events, as the window's handlers receive them.
  void OnPrintPage(int index);
  void OnProgress(int per);

  // Pages written so far, from the first page of the job: a page counts once the next one was
  // started or, when the job ended normally, once the job returned.
  int PagesWritten(bool jobSucceeded) const;
  bool Interrupted() const;

 private:
  TImageMIO& fMIO;
  TProgressBar& fBar;
  int fFirstPage;
  int fCellsPerPage;
  int fTotalImages;
  int fPagesStarted = 0;
  int fCellsDrawn = 0;
  bool fDrawing = false;
};

// Ctrl-C asks the running job to stop after its page; a second Ctrl-C ends the program.
class TInterruptGuard {
 public:
  TInterruptGuard();
  ~TInterruptGuard();
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;
  static bool Requested();
};

}  // namespace sw::cli
