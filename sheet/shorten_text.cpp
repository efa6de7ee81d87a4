#include "sheet/shorten_text.h"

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
  std::string_view Text;
  std::vector<std::size_t> Starts;
};

// The first `keep` clusters without trailing blanks.
std::string HeadPart(const Clusters& c, long long keep) {
  while (keep > 0 && c.IsBlankAt(keep - 1)) --keep;
  return std::string(c.Text.substr(0, c.Starts[keep]));
}

// The clusters from index `from` to the end without leading blanks.
std::string TailPart(const Clusters& c, long long from) {
  while (from < c.Count() && c.IsBlankAt(from)) ++from;
  return std::string(c.Text.substr(c.Starts[from]));
}

}  // namespace

std::string ShortenText(TCanvas& canvas, const std::string& text, TSWMTextTruncSide side,
                        int width) {
  const Clusters clusters(text);
  const long long length = clusters.Count();
  std::string result = text;
  long long resultLength = length;
  for (long long n = 1;;) {
    if (resultLength < 2 || canvas.TextWidth(result) <= width) return result;
    ++n;
    std::string part;
    if (side == swmtsLeft) {
      if (length - n > 0) part = HeadPart(clusters, length - n);
    } else if (n <= length) {
      part = TailPart(clusters, n - 1);  // from cluster n (counted from 1) to the end
    }
    if (part.empty()) return result;
    result = side == swmtsLeft ? part + std::string(kDots) : std::string(kDots) + part;
    resultLength = Clusters(result).Count();
  }
}

}  // namespace sw
