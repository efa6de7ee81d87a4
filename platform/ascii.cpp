/*
 * Matches byte by byte, so a UTF-8 character of several bytes needs as many '?'.
 */
#include "platform/ascii.h"

namespace sw {

namespace {

// Classic wildcard match with one backtracking point for the last '*'.
bool Match(std::string_view name, std::string_view mask) {
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t starMask = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    // A '*' in the mask is kept out of the letter comparison; otherwise a '*' in the name would
    // use it up as a plain character.
    if (m < mask.size() &&
        (mask[m] == '?' || (mask[m] != '*' && SameLetterAscii(mask[m], name[n])))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  return Match(name, mask);
}

}  // namespace sw
