#pragma once
// Helpers of the bitmap tests: a private temporary folder for the temp-file settings, and a
// look at the process's open descriptors.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bitmap/sw_globals.h"

namespace sw::test {

// Points TempPath at a fresh folder for the lifetime of the object.
class ScopedTempPath {
 public:
  ScopedTempPath() {
    char pattern[] = "/tmp/swbitmap-test-XXXXXX";
    fPath = mkdtemp(pattern);
    fSaved = SWGlobalSettings().TempPath();
    SWGlobalSettings().SetTempPath(fPath);
  }
  ~ScopedTempPath() {
    SWGlobalSettings().SetTempPath(fSaved);
    rmdir(fPath.c_str());
  }
  const std::string& Path() const { return fPath; }
  // Names left in the folder (temporary files are unlinked at once, so normally none).
  int EntryCount() const {
    int n = 0;
    if (DIR* d = opendir(fPath.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
      closedir(d);
    }
    return n;
  }
  // Open descriptors of this process that point at deleted files of this folder.
  int OpenDeletedFiles() const {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (dirent* e = readdir(d)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        const std::string t(target, static_cast<std::size_t>(len));
        if (t.rfind(fPath + "/", 0) == 0 && t.find(" (deleted)") != std::string::npos) ++n;
      }
      closedir(d);
    }
    return n;
  }

 private:
  std::string fPath;
  std::string fSaved;
};

}  // namespace sw::test
