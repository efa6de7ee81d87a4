#pragma once
// The contact sheets of samples/ as the job wrote them before its settings became one record,
// with the names in Noto Sans laid out by Pango since the text moved to it: the command line and
// the window must keep writing exactly these pages (1920 x 1080, JPEG quality 80, every other
// setting the job's default).

#include <string>

#include "tests/support/python.h"

namespace sw::test {

inline constexpr const char* kSamplePage1Sha256 =
    "63ed74f423caea939cf52a72ed28fbfa32d5a264f2a570a21af1591867aa4b92";
inline constexpr const char* kSamplePage2Sha256 =
    "9a985325b76ab653ac9e3bfbc87759153f6c55a1aebbe15e281713dc45cede51";

// The SHA-256 of a file in hex, as sha256sum prints it; empty when it cannot be read.
inline std::string Sha256OfFile(const std::string& file) {
  int status = 0;
  std::string out = ReadCommand("sha256sum -b '" + file + "' 2>/dev/null", status);
  if (status != 0 || out.size() < 64) return {};
  return out.substr(0, 64);
}

}  // namespace sw::test
