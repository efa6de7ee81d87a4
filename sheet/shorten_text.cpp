#include "sheet/shorten_text.h"

#include <string_view>
#include <vector>

namespace sw {

namespace {

constexpr std::string_view kDots = "...";

// Byte offsets of the code points of s, plus s.size() at the end. Continuation bytes never
// start a character, so a malformed sequence is kept whole rather than split.
std::vector<std::size_t> CharacterStarts(const std::string& s) {
  std::vector<std::size_t> starts;
  if (s.empty()) return {0};
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  starts.push_back(s.size());
  return starts;
}

// Blanks as the toolkit's trimming counts them: spaces and control characters.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimRight(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

std::string TrimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

std::string ShortenText(TCanvas& canvas, const std::string& text, TSWMTextTruncSide side,
                        int width) {
  const std::vector<std::size_t> starts = CharacterStarts(text);
  const long long length = static_cast<long long>(starts.size()) - 1;
  std::string result = text;
  long long resultLength = length;
  for (long long n = 1;;) {
    if (resultLength < 2 || canvas.TextWidth(result) <= width) return result;
    ++n;
    std::string part;
    if (side == swmtsLeft) {
      const long long keep = length - n;
      if (keep > 0) part = TrimRight(text.substr(0, starts[keep]));
    } else if (n <= length) {
      // From character n (counted from 1) to the end.
      part = TrimLeft(text.substr(starts[n - 1]));
    }
    if (part.empty()) return result;
    result = side == swmtsLeft ? part + std::string(kDots) : std::string(kDots) + part;
    resultLength = static_cast<long long>(CharacterStarts(result).size()) - 1;
  }
}

}  // namespace sw
