#pragma once
// A one-line progress bar for a terminal: images done of the total, the page being drawn and
// the time elapsed, redrawn in place at most ten times a second.

#include <chrono>
#include <cstdio>
#include <string>

namespace sw::cli {

// The line for a terminal of the given width (without the carriage return).
std::string FormatProgressLine(int imagesDone, int totalImages, int page, int totalPages,
                               std::chrono::seconds elapsed, int width);

class TProgressBar {
 public:
  // Draws on out only when enabled; out is left as it was once the bar is cleared.
  TProgressBar(std::FILE* out, bool enabled, int totalImages, int totalPages);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  // page counts from 1.
  void Update(int imagesDone, int page);
  // Erases the line, so that messages that follow start on a clean line.
  void Clear();

  // Whether out is a terminal.
  static bool IsTerminal(std::FILE* out);

 private:
  int TerminalWidth() const;

  std::FILE* fOut;
  bool fEnabled;
  int fTotalImages;
  int fTotalPages;
  bool fShown = false;
  std::chrono::steady_clock::time_point fStart;
  std::chrono::steady_clock::time_point fLastDraw;
};

}  // namespace sw::cli
