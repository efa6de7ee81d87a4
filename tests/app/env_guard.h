#pragma once
// Test helpers: an environment variable set or unset for the life of a scope, and (from the
// shared support) a temporary folder removed with everything in it.

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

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

}  // namespace sw::test
