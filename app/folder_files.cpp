#include "app/folder_files.h"

#include <filesystem>
#include <system_error>

#include "app/screen.h"
#include "platform/ascii.h"

namespace sw {

namespace {

// Classic wildcard match with one backtracking point for the last '*'.
bool Match(const std::string& name, const std::string& mask) {
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t starMask = std::string::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() &&
        (mask[m] == '?' || (mask[m] != '*' && SameLetterAscii(mask[m], name[n])))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string::npos) {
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

bool MatchesFileMask(const std::string& name, const std::string& mask) {
  if (mask == "*.*") return true;
  return Match(name, mask);
}

int CountFolderFiles(std::string folder, const std::string& mask) {
  const THourGlassScope cursor;
  if (folder.empty() || folder.back() != '/') folder += '/';
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  int count = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!MatchesFileMask(it->path().filename().string(), mask)) continue;
    std::error_code statError;
    if (!it->is_directory(statError)) ++count;
  }
  return count;
}

}  // namespace sw
