/*
 * Redraws one status line in place on a terminal. Update limits its own rate, has
 * FormatProgressLine build the text for the terminal's current width and overwrites the old line;
 * Clear erases it, and the destructor clears too. fShown records whether a line is on screen, so a
 * second Clear writes nothing.
 */
#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace sw::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kFallbackWidth = 80;
constexpr int kWidestBar = 40;

std::string Elapsed(std::chrono::seconds elapsed) {
  long long s = elapsed.count();
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

std::string FormatProgressLine(int imagesDone, int totalImages, int page, int totalPages,
                               std::chrono::seconds elapsed, int width) {
  char text[96];
  std::snprintf(text, sizeof text, " %d/%d images  page %d/%d  ", imagesDone, totalImages, page,
                totalPages);
  const std::string counts = text + Elapsed(elapsed);
  // The bar takes what is left of the line, within limits; a very narrow terminal gets the
  // counts alone.
  int barWidth = std::min(kWidestBar, width - 1 - static_cast<int>(counts.size()) - 2);
  // counts starts with the space that parts it from the bar; without a bar that space is dropped.
  if (barWidth < 10) return counts.substr(1);
  int filled = totalImages > 0
                   ? static_cast<int>(static_cast<long long>(barWidth) *
                                      std::clamp(imagesDone, 0, totalImages) / totalImages)
                   : 0;
  // At width 60 with 29 characters of counts the bar gets 60 - 1 - 29 - 2 = 28 cells, and 12 of 48
  // images fill 28 * 12 / 48 = 7. The line is then 59 wide, so the cursor does not wrap.
  std::string line = "[";
  line.append(filled, '#').append(barWidth - filled, '.').append("]").append(counts);
  return line;
}

TProgressBar::TProgressBar(std::FILE* out, bool enabled, int totalImages, int totalPages)
    : fOut(out),
      fEnabled(enabled),
      fTotalImages(totalImages),
      fTotalPages(totalPages),
      fStart(std::chrono::steady_clock::now()) {}

TProgressBar::~TProgressBar() {
  Clear();
}

bool TProgressBar::IsTerminal(std::FILE* out) {
  return isatty(fileno(out)) == 1;
}

int TProgressBar::TerminalWidth() const {
  winsize size{};
  if (ioctl(fileno(fOut), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackWidth;
}

void TProgressBar::Update(int imagesDone, int page) {
  if (!fEnabled) return;
  auto now = std::chrono::steady_clock::now();
  // The first draw and one that reaches the total skip the rate limit, so a quick job still shows
  // its final count.
  if (fShown && imagesDone < fTotalImages && now - fLastDraw < kRedrawInterval) return;
  fLastDraw = now;
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - fStart);
  std::string line =
      FormatProgressLine(imagesDone, fTotalImages, page, fTotalPages, elapsed, TerminalWidth());
  std::fprintf(fOut, "\r%s\033[K", line.c_str());
  std::fflush(fOut);
  fShown = true;
}

void TProgressBar::Clear() {
  if (!fShown) return;
  std::fputs("\r\033[K", fOut);
  std::fflush(fOut);
  fShown = false;
}

}  // namespace sw::cli
