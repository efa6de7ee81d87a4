#include "sheet/shorten_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/text_layout.h"

namespace sw {

namespace {

constexpr std::string_view kDots = "...";

// Blanks as the toolkit's trimming counts them: spaces and control characters.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// The text cut at grapheme boundaries: starts[i] .. starts[i + 1] is one user-perceived character.
struct Clusters {
  explicit Clusters(std::string_view s) : Text(s), Starts(GraphemeStarts(s)) {}
  long long Count() const { return static_cast<long long>(Starts.size()) - 1; }
  // A cluster of blanks only (CR LF is one cluster); a blank carrying combining marks stays.
  bool IsBlankAt(long long i) const {
    for (std::size_t k = Starts[i]; k < Starts[i + 1]; ++k)
      if (!IsBlank(Text[k])) return false;
    return true;
  }
  std::string Part(long long from, long long to) const {
    return std::string(Text.substr(Starts[from], Starts[to] - Starts[from]));
  }
  std::string_view Text;
  std::vector<std::size_t> Starts;
};

// Widths of the candidates as the full line lays them out. Measuring each candidate on its own
// is what the rule asks, but a long name has dozens of candidates; those whose estimate is over
// the width by more than a line height (far beyond what kerning or joining at one cut can take
// back) cannot fit and are not measured.
class CandidateEstimate {
 public:
  CandidateEstimate(TCanvas& canvas, const std::string& text)
      : fAdvances(GraphemeAdvances(canvas.Font, text)),
        fDots(canvas.TextWidth(std::string(kDots))),
        fMargin(canvas.TextHeight(text)) {
    fPrefix.push_back(0);
    for (int a : fAdvances) fPrefix.push_back(fPrefix.back() + a);
  }
  // Whether clusters from .. to - 1 with the dots surely do not fit width.
  bool SurelyTooWide(long long from, long long to, int width) const {
    if (fAdvances.empty()) return false;
    return fPrefix[std::size_t(to)] - fPrefix[std::size_t(from)] + fDots > width + fMargin;
  }

 private:
  std::vector<int> fAdvances;
  std::vector<long long> fPrefix;
  int fDots;
  int fMargin;
};

}  // namespace

std::string ShortenText(TCanvas& canvas, const std::string& text, TSWMTextTruncSide side,
                        int width) {
  const Clusters clusters(text);
  const long long length = clusters.Count();
  if (length < 2 || canvas.TextWidth(text) <= width) return text;
  const CandidateEstimate estimate(canvas, text);
  std::string result = text;
  for (long long n = 2;; ++n) {
    long long from = 0, to = 0;
    if (side == swmtsLeft) {
      to = length - n;
      while (to > 0 && clusters.IsBlankAt(to - 1)) --to;
    } else {
      from = std::min(n - 1, length);  // from cluster n (counted from 1) to the end
      to = length;
      while (from < to && clusters.IsBlankAt(from)) ++from;
    }
    if (from >= to) return result;
    const std::string part = clusters.Part(from, to);
    result = side == swmtsLeft ? part + std::string(kDots) : std::string(kDots) + part;
    // A candidate has at least the dots and one character, so the length test stays passed.
    if (!estimate.SurelyTooWide(from, to, width) && canvas.TextWidth(result) <= width)
      return result;
  }
}

}  // namespace sw
