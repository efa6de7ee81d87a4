#pragma once
// Python scripts run from tests with Debian's python3 (where Pillow lives; another python3 may
// come first on PATH), and what they print.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace sw::test {

// Everything the shell command prints on its standard output; status gets its exit status
// (-1 when it could not be started).
inline std::string ReadCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

// Runs script with the arguments, each quoted for the shell; answers what it printed on its
// standard output and error, without the final line breaks.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("sw-python-" + std::to_string(::getpid()) + ".py"))
          .string();
  std::ofstream(path) << script;
  std::string command = "/usr/bin/python3 " + path;
  for (const std::string& a : args) command += " '" + a + "'";
  int status = 0;
  std::string out = ReadCommand(command + " 2>&1", status);
  std::filesystem::remove(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Runs script, saved as script.py in dir, with args as the shell reads them; answers its
// standard output and fails the test when it ends with another status than 0.
inline std::string RunPythonIn(const TTempDir& dir, const std::string& script,
                               const std::string& args = {}) {
  const std::string path = dir.File("script.py");
  std::ofstream(path, std::ios::binary) << script;
  const std::string command = "/usr/bin/python3 " + path + " " + args;
  int status = 0;
  std::string out = ReadCommand(command, status);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

// Lines "key=value" printed by a script.
inline std::map<std::string, std::string> ParseLines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// "FORMAT WxH MODE" as Pillow reads file, with " q80" for a JPEG whose tables are those Pillow
// writes at quality 80 (" other-tables" else).
inline std::string PillowInfo(const std::string& file) {
  static const char* const kScript = R"(
import io, sys
from PIL import Image
im = Image.open(sys.argv[1])
line = [im.format, '%dx%d' % im.size, im.mode]
if im.format == 'JPEG':
    ref = io.BytesIO()
    Image.new('RGB', (64, 64), (90, 120, 30)).save(ref, 'JPEG', quality=80)
    ref.seek(0)
    line.append('q80' if Image.open(ref).quantization == im.quantization else 'other-tables')
print(' '.join(line))
)";
  return RunPython(kScript, {file});
}

}  // namespace sw::test
