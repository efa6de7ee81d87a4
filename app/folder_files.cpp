/*
 * Counts by stepping through the directory with error codes instead of exceptions; an error midway
 * ends the loop and keeps the count so far.
 */
#include "app/folder_files.h"

#include <filesystem>
#include <system_error>

#include "app/screen.h"
#include "platform/ascii.h"

namespace sw {

int CountFolderFiles(std::string folder, const std::string& mask) {
  const THourGlassScope cursor;
  if (folder.empty() || folder.back() != '/') folder += '/';
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  int count = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!MatchesFileMask(it->path().filename().string(), mask)) continue;
    // Kept apart from ec, so that an entry whose status cannot be read, such as a dangling link,
    // counts as a file without ending the loop.
    std::error_code statError;
    if (!it->is_directory(statError)) ++count;
  }
  return count;
}

}  // namespace sw
