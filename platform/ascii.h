#pragma once
// Case rules for file names, extensions and masks: ASCII letters only, whatever the locale, so
// that a name sorts and matches the same on every machine and UTF-8 bytes are left alone.

#include <algorithm>
#include <string>
#include <string_view>

namespace sw {

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string LowerCaseAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

inline std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), UpperAscii);
  return out;
}

constexpr bool SameLetterAscii(char a, char b) {
  return LowerAscii(a) == LowerAscii(b);
}

constexpr bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetterAscii);
}

// Whether a file name matches a mask of '*' and '?' wildcards, ignoring ASCII case as the
// desktop's file dialogs do; every other character stands for itself, and "*.*" matches every
// name, with or without a dot.
bool MatchesFileMask(std::string_view name, std::string_view mask);

}  // namespace sw
