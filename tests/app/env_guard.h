#pragma once
// Test helpers: an environment variable set or unset for the life of a scope, and a temporary
// folder removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace sw::test {

class TScopedEnv {
 public:
  // value none: the variable is unset.
  TScopedEnv(const char* name, const std::optional<std::string>& value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~TScopedEnv() {
    if (fOld) {
      ::setenv(fName.c_str(), fOld->c_str(), 1);
    } else {
      ::unsetenv(fName.c_str());
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string fName;
  std::optional<std::string> fOld;
};

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sw-app-XXXXXX").string();
    if (::mkdtemp(pattern.data())) fPath = pattern;
  }
  ~TTempDir() {
    std::error_code ignored;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

}  // namespace sw::test
