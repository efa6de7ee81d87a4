#pragma once
// The contact sheets of samples/ as the job wrote them before its settings became one record:
// the command line and the window must keep writing exactly these pages (1920 x 1080, JPEG
// quality 80, every other setting the job's default).

#include <string>

#include "tests/support/python.h"

namespace sw::test {

inline constexpr const char* kSamplePage1Sha256 =
    "cf07b71d786781b466e22790631ecf3b8463d5485ea4ffff167c7ce302f6ca5d";
inline constexpr const char* kSamplePage2Sha256 =
    "0d9f4e4f24feb7f903e9df0539a57daee2a745e940e4fa4af6b40b036d645fbc";

// The SHA-256 of a file in hex, as sha256sum prints it; empty when it cannot be read.
inline std::string Sha256OfFile(const std::string& file) {
  int status = 0;
  std::string out = ReadCommand("sha256sum -b '" + file + "' 2>/dev/null", status);
  if (status != 0 || out.size() < 64) return {};
  return out.substr(0, 64);
}

}  // namespace sw::test
