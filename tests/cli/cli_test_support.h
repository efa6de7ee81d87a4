#pragma once
// Running the built sheetwright-cli and Pillow from tests, in a temporary folder of their own.

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace sw::cli::test {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The shared temporary folder, where dir / "name" is the path of a file in it.
class TTempDir : public sw::test::TTempDir {
 public:
  TTempDir() : sw::test::TTempDir("sw-cli") {}
  std::string operator/(const std::string& name) const { return File(name); }
};

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs a shell command line with standard output and error captured in files of dir.
inline TRun RunShell(const std::string& commandLine, const TTempDir& dir) {
  const std::string out = dir / ".stdout", err = dir / ".stderr";
  const std::string full =
      commandLine + " </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  int raw = std::system(full.c_str());
  TRun run;
  run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  return run;
}

inline std::string CliCommandLine(const std::vector<std::string>& args) {
  std::string line = ShellQuote(SW_CLI_BINARY);
  for (const std::string& arg : args) line += " " + ShellQuote(arg);
  return line;
}

inline TRun RunCli(const std::vector<std::string>& args, const TTempDir& dir) {
  return RunShell(CliCommandLine(args), dir);
}

// Runs a Python program with Debian's interpreter (which has Pillow) and answers its output.
inline TRun RunPython(const std::string& program, const TTempDir& dir) {
  const std::string script = dir / ".script.py";
  std::ofstream(script) << program;
  return RunShell("/usr/bin/python3 " + ShellQuote(script), dir);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace sw::cli::test
