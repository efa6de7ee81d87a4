#pragma once
// Temporary folders for tests: a fresh folder removed with its content at the end, and a
// scope that points the library's TempPath at such a folder.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/sw_globals.h"

namespace sw::test {

class TTempDir {
 public:
  explicit TTempDir(const std::string& prefix = "sw-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    fPath = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  std::string File(const std::string& name) const { return (fPath / name).string(); }
  const std::filesystem::path& Path() const { return fPath; }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The names of the files in the folder, in name order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(fPath)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path fPath;
};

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

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace sw::test
